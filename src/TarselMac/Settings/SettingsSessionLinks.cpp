/*
 * Gives Settings a narrow view of a live session. The private class forwards reads to the session
 * model and turns its change signal into the smaller set of flags that Settings knows. signedIn()
 * joins the account and its clients into one value, and whenSignInChanges() hands that value, read
 * afresh, to a callback at each change passed on.
 */
#include "TarselMac/Settings/SettingsSessionLinks.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include <QPointer>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// The links over a live session: it passes on only the changes of the account and the connection, the
// only parts of the session that Settings reads.
class LiveSettingsSessionLinks final : public SettingsSessionLinks {
public:
    explicit LiveSettingsSessionLinks(LiveSessionModel *live)
        : m_live(live)
    {
        if (!live)
            return;
        connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            // A change with StateChanged and some unrelated flag goes on as StateChanged alone;
            // one with neither flag leaves this empty and emits nothing.
            Changes passed;
            if (changes & LiveSessionModel::StateChanged)
                passed |= StateChanged;
            if (changes & LiveSessionModel::AccountChanged)
                passed |= AccountChanged;
            if (passed)
                Q_EMIT this->changed(passed);
        });
    }

    std::optional<ZerezuvAccount> account() const override
    {
        return m_live ? m_live->account() : std::nullopt;
    }
    ConnectionState state() const override { return m_live ? m_live->state() : ConnectionState{}; }
    std::shared_ptr<SessionRoot> sessionRoot() const override
    {
        return m_live ? m_live->sessionRoot() : nullptr;
    }
    void endSession() override
    {
        if (m_live)
            m_live->disconnect();
    }

private:
    // Becomes null when the model is destroyed, which the null checks above rely on.
    QPointer<LiveSessionModel> m_live;
};

} // namespace

std::unique_ptr<SettingsSessionLinks> SettingsSessionLinks::of(LiveSessionModel *live)
{
    return std::make_unique<LiveSettingsSessionLinks>(live);
}

std::optional<SettingsSignedIn> signedIn(const SettingsSessionLinks *session)
{
    const std::optional<ZerezuvAccount> account = session ? session->account() : std::nullopt;
    std::shared_ptr<SessionRoot> root = session ? session->sessionRoot() : nullptr;
    // Both are required: an account with a null root counts as signed out.
    if (!account || !root)
        return std::nullopt;
    return SettingsSignedIn{*account, std::move(root)};
}

void whenSignInChanges(SettingsSessionLinks *session, QObject *receiver,
                       std::function<void(const std::optional<SettingsSignedIn> &)> apply)
{
    if (!session)
        return;
    // This does not call apply at once, so a caller that needs the present value must read it
    // separately.
    QObject::connect(session, &SettingsSessionLinks::changed, receiver,
                     [session = QPointer(session), apply = std::move(apply)] { apply(signedIn(session)); });
}

} // namespace TarselMac

#include "moc_SettingsSessionLinks.cpp"
