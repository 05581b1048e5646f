#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;
class SessionRoot;

// Tells once per turn of the event loop in which anything of the session changed, right after that turn's
// keyed notices, whether the signed-in session is another one than at the turn before: a sign-in, a
// sign-out, another account or a new session root. For the few followers that keep memories of an account
// that must not leak into the next one (read-aloud's memory of who was busy). The new session is told in
// the same call as the turn, so a follower forgets before it looks at what the new session shows.
class SessionTurns : public QObject {
    Q_OBJECT
public:
    // Starts from the session as it is now; tells nothing once the session is gone.
    explicit SessionTurns(LiveSessionModel *live, QObject *parent = nullptr);

Q_SIGNALS:
    void turn(bool newSession);

private:
    void changed();
    void remember();

    QPointer<LiveSessionModel> m_live;
    // Compared by owner, so a root made where a freed one lived still counts as new.
    std::weak_ptr<SessionRoot> m_root;
    bool m_hadRoot = false;
    std::optional<ZerezuvAccount> m_account;
};

} // namespace TarselMacCore
