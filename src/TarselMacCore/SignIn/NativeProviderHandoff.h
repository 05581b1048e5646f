#pragma once

#include "TarselMacCore/SignIn/NativeSignInProvider.h"
#include "TarselMacCore/Transport/ServerOrigin.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace TarselMacCore {

// One browser sign-in attempt: the server address it was started for (as typed, trimmed), that
// address validated, the provider, the attempt's state and its PKCE code verifier (a secret).
//
// The state ties the browser's callback to this very hand-off (a callback meant for another window or an
// older press fails the state test); the verifier never leaves this program except in the exchange, so a
// code caught on the way back is worthless without it. Neither is ever logged or stored.
struct NativeProviderHandoff {
    QString originText;
    ServerOrigin origin;
    NativeSignInProvider provider = NativeSignInProvider::google;
    QString state;
    QString verifier;

    bool operator==(const NativeProviderHandoff &) const = default;

    static const QString callbackScheme; // "tarsel-native"
    static const QString callbackURL;    // "tarsel-native://oauth/finish"

    // `count` bytes from a secure random source; throws when the source fails.
    using RandomSource = std::function<QByteArray(qsizetype count)>;
    // The system's secure random source; throws std::runtime_error when it fails (without fresh values
    // the hand-off cannot be made at all).
    static QByteArray secureRandomBytes(qsizetype count);

    // A fresh hand-off: the address trimmed of white space and line breaks and validated by the origin
    // rule (else TarselTransportError::badOrigin), a 32-character state (24 random bytes) and a
    // 43-character verifier (32 random bytes), both base64url without padding.
    static NativeProviderHandoff begin(const QString &originText, NativeSignInProvider provider,
                                       const RandomSource &random = secureRandomBytes);

    // The PKCE "S256" challenge of the verifier: base64url of its SHA-256, without padding.
    QString codeChallenge() const;
    // Where the browser is sent: "/desktop-auth/start" on the origin with the callback address, the
    // provider, the state and the challenge.
    QUrl authorizationURL() const;

    // The one-time code of a genuine callback for this hand-off, judged on the text as received (QUrl
    // would lower-case the scheme and host and re-encode the fragment first). Throws
    // NativeProviderCallbackError: wrongCallback (not "tarsel-native://oauth/finish"), stateMismatch,
    // unsupportedVersion (a "v" other than "1") or missingCode (no 43-character base64url code).
    QString code(const QString &callback) const;

    // Whether the callback's "state" is this hand-off's (compared in constant time). A browser session
    // takes only a callback it owns, so two windows never take each other's.
    bool ownsCallback(const QString &callback) const;
};

} // namespace TarselMacCore
