#pragma once

#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/SignIn/SignInClient.h"

#include <QString>

#include <optional>

namespace TarselMacCore {

// What a sign-in form hands the coordinator: the server address (trimmed of spaces and tabs, not of line
// breaks), the e-mail, the secret of the mode (password, e-mailed code or the browser's one-time code), the
// mode, and for a browser sign-in its hand-off, whose verifier the exchange sends. Compared field by field.
struct SignInInputs {
    QString origin;
    QString email;
    QString password;
    SignInClient::SignInMode mode = SignInClient::SignInMode::signIn;
    std::optional<NativeProviderHandoff> providerHandoff;

    SignInInputs() = default;
    SignInInputs(const QString &origin, QString email, QString password, SignInClient::SignInMode mode,
                 std::optional<NativeProviderHandoff> providerHandoff = std::nullopt);

    bool operator==(const SignInInputs &) const = default;

    // A browser sign-in: the hand-off's origin text, no e-mail, the code, mode `provider`.
    static SignInInputs provider(const NativeProviderHandoff &handoff, const QString &code);

    // Provider: origin and code present and a hand-off attached; otherwise origin, e-mail and password
    // present. A field of spaces counts as present.
    bool isComplete() const;
};

} // namespace TarselMacCore
