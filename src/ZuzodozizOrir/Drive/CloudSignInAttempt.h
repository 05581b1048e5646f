#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace ZuzodozizOrir {

// The phone side's browser sign-in to the hosted account, with a proof key for the code exchange (PKCE,
// S256): at most one attempt at a time. It makes the attempt's state and verifier, judges every address
// that arrives on the app's scheme against them, hands the one-time code out exactly once, and ends or
// cancels the attempt. The verifier leaves it only in the proof and in the exchange, so a code caught on
// its way back is worthless to anyone else. A plain value: its owner calls it from one thread.
class CloudSignInAttempt {
public:
    // The version of the code exchange a callback must name ("v").
    static constexpr int exchangeVersion = 1;

    struct Proof {
        QUuid id;
        QString state;    // 43 base64url characters
        QString verifier; // 43 base64url characters; a secret

        bool operator==(const Proof &) const = default;
        QString challenge() const;
        // "state", "code_challenge", "code_challenge_method" ("S256"), in this order.
        QList<std::pair<QString, QString>> queryItems() const;
    };

    // What the caller redeems with the server.
    struct Exchange {
        QUuid attemptID;
        QString code;
        QString verifier;

        bool operator==(const Exchange &) const = default;
    };

    // The verdicts on an incoming address. Unrelated: not a sign-in callback at all. Rejected: a sign-in
    // callback that is malformed, forged, stale, or carries another code than the one already claimed.
    // Duplicate: the accepted callback again.
    struct Unrelated {
        bool operator==(const Unrelated &) const = default;
    };
    struct Rejected {
        bool operator==(const Rejected &) const = default;
    };
    struct Duplicate {
        bool operator==(const Duplicate &) const = default;
    };
    using Callback = std::variant<Exchange, Unrelated, Rejected, Duplicate>;

    // `count` bytes from a secure random source; throws when it has none.
    using RandomSource = std::function<QByteArray(qsizetype count)>;
    static QByteArray secureRandomBytes(qsizetype count);

    // Starts afresh, dropping any earlier attempt (whose late callback is then rejected by its state).
    // A random source that fails throws and leaves the value as it was.
    Proof begin(const RandomSource &random = secureRandomBytes);
    // Judges an address exactly as received, never through a parser that would normalise it first.
    Callback claim(const QString &url);
    // Ends the attempt whose code this exchange redeemed; false (and nothing changes) for any other.
    bool finish(const Exchange &exchange);
    // No id: ends any attempt. An id: only that attempt.
    bool cancel(const std::optional<QUuid> &id);

    std::optional<QUuid> activeID() const;
    bool isExchanging() const;

    // The S256 challenge: base64url without padding of the SHA-256 of the verifier's UTF-8 bytes.
    static QString challenge(const QString &verifier);

private:
    struct Active {
        Proof proof;
        std::optional<QString> code;
    };
    std::optional<Active> m_active;
};

} // namespace ZuzodozizOrir
