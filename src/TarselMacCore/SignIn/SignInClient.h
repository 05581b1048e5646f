#pragma once

#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/ServerOrigin.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportRequest.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>

#include <memory>
#include <optional>

namespace TarselMacCore {

class TransportCore;

// The requests that run before a session exists: e-mail code, password and code sign-in, account
// creation, the browser sign-in exchange and the capabilities read, and what follows every sign-in.
// Stateless: every operation is static and takes the origin text as the user typed it.
class SignInClient {
public:
    enum class SignInMode { signIn, signUp, emailCode, provider };

    // The sentence for a provider exchange refused because the account has too many devices.
    static const QString deviceLimitMessage;

    // Asks the server to e-mail a sign-in code. Without a session, a private one serves this call only.
    static QCoro::Task<> requestSignInCode(QString originText, QString email,
                                           std::shared_ptr<HttpSession> session = nullptr);
    // Signs in by password, creates the account, or signs in with an e-mailed code (carried in
    // `password`), proves the new session, and registers this Mac when an install id is given.
    static QCoro::Task<ZerezuvAccount> signIn(QString originText, QString email, QString password,
                                              SignInMode mode, std::shared_ptr<HttpSession> session = nullptr,
                                              std::optional<QString> deviceInstallID = std::nullopt);
    // Completes a browser sign-in with the callback's one-time code.
    static QCoro::Task<ZerezuvAccount>
    exchangeProviderSignIn(NativeProviderHandoff handoff, QString code,
                           std::shared_ptr<HttpSession> session = nullptr,
                           std::optional<QString> deviceInstallID = std::nullopt);
    static TransportRequest providerExchangeRequest(const NativeProviderHandoff &handoff, const QString &code,
                                                    const std::optional<QString> &deviceInstallID);
    // `server(409, deviceLimitMessage)` for the server's device-limit refusal, else no value.
    static std::optional<TarselTransportError> deviceLimitRefusal(std::optional<int> status,
                                                                  const QByteArray &data);
    // Which sign-in methods the server offers; no value for any failure.
    static QCoro::Task<std::optional<NativeAuthCapabilities>>
    authCapabilities(QString originText, std::shared_ptr<HttpSession> session = nullptr);

private:
    static QCoro::Task<ZerezuvAccount> adoptSessionCookie(QList<QPair<QByteArray, QByteArray>> headers,
                                                          ServerOrigin origin, QString originText,
                                                          std::shared_ptr<HttpSession> session,
                                                          std::optional<QString> deviceInstallID);
    static QCoro::Task<> registerSignedInDevice(TransportCore core, QString deviceInstallID);
};

} // namespace TarselMacCore
