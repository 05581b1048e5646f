#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QFlags>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {
class LiveSessionModel;
class SessionRoot;
} // namespace TarselMacCore

namespace TarselMac {

// What the Settings window reads of the signed-in session and asks of it: the account and the connection,
// with a notice when either changes, the account's clients while it is signed in, and the end of the
// session. The tabs know the session only through this, so they can be shown over an account set by hand;
// `of` builds it over the live session where the application makes its Settings window.
class SettingsSessionLinks : public QObject {
    Q_OBJECT
public:
    enum Change : quint32 {
        StateChanged = 1u << 0,
        AccountChanged = 1u << 1,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    using QObject::QObject;

    // Follows the session; once it is gone, reads as signed out and ends nothing.
    static std::unique_ptr<SettingsSessionLinks> of(TarselMacCore::LiveSessionModel *live);

    virtual std::optional<TarselMacCore::ZerezuvAccount> account() const = 0;
    virtual TarselMacCore::ConnectionState state() const = 0;
    // The signed-in account's clients; null while signed out.
    virtual std::shared_ptr<TarselMacCore::SessionRoot> sessionRoot() const = 0;
    // Ends the session, as signing out does (the account was deleted).
    virtual void endSession() = 0;

Q_SIGNALS:
    void changed(TarselMac::SettingsSessionLinks::Changes changes);
};

// The signed-in account and its clients, as a tab that follows the session is handed them.
struct SettingsSignedIn {
    TarselMacCore::ZerezuvAccount account;
    std::shared_ptr<TarselMacCore::SessionRoot> root;
};

// The session's signed-in account and its clients; none while signed out, or without a session.
std::optional<SettingsSignedIn> signedIn(const SettingsSessionLinks *session);
// Calls `apply` with `signedIn(session)` whenever the session changes account or connection, for as long
// as `receiver` lives.
void whenSignInChanges(SettingsSessionLinks *session, QObject *receiver,
                       std::function<void(const std::optional<SettingsSignedIn> &)> apply);

} // namespace TarselMac

Q_DECLARE_OPERATORS_FOR_FLAGS(TarselMac::SettingsSessionLinks::Changes)
