#pragma once

#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"
#include "TarselMacCore/SignIn/SignInInputs.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace TarselMacCore {

class LocalServices;

// Keeps a sign-in from speaking to the local server's address while Tarsel's own local server is not
// what answers there: while it starts, after it failed (the user sees its sentence instead of a sentence
// about an unreachable server), and above all while another program holds the port, which must never
// receive a password or a code meant for Tarsel. Another copy of the Tarsel server may be spoken to.
class LocalServerGate {
public:
    using LoadCapabilities = std::function<QCoro::Task<std::optional<NativeAuthCapabilities>>(QString)>;
    using RequestCode = std::function<QCoro::Task<>(QString, QString)>;
    using Authenticate = std::function<QCoro::Task<ZerezuvAccount>(SignInInputs)>;

    explicit LocalServerGate(LocalServices *services);

    // Whether the address text names a loopback host on one of `ports` over http.
    static bool namesLocalServer(const QString &origin, const QList<int> &ports);
    // The sentence to show instead of speaking to `origin`, or none when it may be spoken to.
    std::optional<QString> refusal(const QString &origin) const;
    // The address of this application's own local server when `origin` names one of its ports but the
    // server runs on another (its first port was held, by another copy of Tarsel or another program);
    // none otherwise. The sign-in moves there instead of offering nothing at an address it may not use.
    std::optional<QString> ownServerInstead(const QString &origin) const;

    // For a request's URL: none when it does not name one of the local server's ports, else the port
    // this application's own server runs on, or why there is none (its phase's sentence).
    std::optional<OwnServerRoute::Route> route(const QUrl &url) const;
    // Makes `route` the one every request of this process follows (until OwnServerRoute::uninstall()).
    void installAsOwnServerRoute() const;

    // The sign-in's server calls behind the gate: a refused capability load gives nothing, a refused code
    // request or sign-in throws a server error carrying the sentence.
    LoadCapabilities guard(LoadCapabilities inner) const;
    RequestCode guard(RequestCode inner) const;
    Authenticate guard(Authenticate inner) const;

private:
    QPointer<LocalServices> m_services;
};

} // namespace TarselMacCore
