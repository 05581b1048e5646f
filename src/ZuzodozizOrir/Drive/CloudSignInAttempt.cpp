/*
 * Runs one browser sign-in attempt at a time, from its random state and verifier to the code that
 * comes back. begin() creates the proof and makes it the active attempt, claim() checks a returned
 * address against it and hands out an exchange once, and finish() or cancel() ends it. All of them
 * work on m_active, whose code stays empty until a callback is accepted.
 */
#include "ZuzodozizOrir/Drive/CloudSignInAttempt.h"

#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QHash>
#include <QStringDecoder>

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace ZuzodozizOrir {

namespace {

constexpr qsizetype tokenBytes = 32;
constexpr qsizetype longestFragment = 2048;
// The same length as 32 bytes in unpadded base64url: 256 bits at 6 bits a character need 43
// characters.
constexpr qsizetype codeLength = 43;

QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isBase64URLCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters a URL may hold as text (RFC 3986's reserved and unreserved characters) and a "%" that
// begins a complete escape. Anything else (spaces, quotes, braces, non-ASCII) makes the text no URL.
bool isURLText(const QByteArray &text)
{
    static const QByteArray allowed = QByteArrayLiteral(":/?#[]@!$&'()*+,;=-._~");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the "%" is at index 1 and 1 + 2
            // reaches the size 3, so the escape is incomplete.
            if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
                return false;
            i += 2;
            continue;
        }
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alphanumeric && !allowed.contains(c))
            return false;
    }
    return true;
}

// Percent-decodes one name or value ("+" stays "+"); the bytes must be UTF-8.
std::optional<QString> decoded(QByteArrayView encoded)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toByteArray());
    // Stateless makes a sequence cut off at the end an error at once, instead of holding it back
    // for a further call.
    QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16.decode(bytes);
    if (toUtf16.hasError())
        return std::nullopt;
    return text;
}

// The fragment of a "tarsel://oauth/finish" address, or nothing when the text is not one (another
// scheme, host or path; a user, password or port; a query, even an empty one; text that is no URL).
// Scheme and host are compared without regard to letter case, the path exactly.
std::optional<std::optional<QByteArray>> signInFragment(const QByteArray &url)
{
    if (!isURLText(url))
        return std::nullopt;
    const qsizetype hash = url.indexOf('#');
    const QByteArray beforeFragment = hash < 0 ? url : url.left(hash);
    // The inner optional keeps a missing fragment apart from an empty one: without "#" it stays
    // unset, while a trailing "#" gives empty bytes.
    std::optional<QByteArray> fragment;
    if (hash >= 0) {
        fragment = url.mid(hash + 1);
        if (fragment->contains('#'))
            return std::nullopt;
    }
    const qsizetype colon = beforeFragment.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    if (beforeFragment.left(colon).toLower() != "tarsel")
        return std::nullopt;
    const QByteArray rest = beforeFragment.mid(colon + 1);
    if (!rest.startsWith("//"))
        return std::nullopt;
    const QByteArray afterSlashes = rest.mid(2);
    qsizetype authorityEnd = afterSlashes.size();
    // The authority ends at the first "/" or "?", whichever comes earlier, or at the end of the
    // text.
    for (char stop : {'/', '?'}) {
        const qsizetype at = afterSlashes.indexOf(stop);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    // A user, password or port would show as "@" or ":" here: such an authority is never "oauth".
    if (afterSlashes.left(authorityEnd).toLower() != "oauth")
        return std::nullopt;
    // The remainder still includes any query, so "/finish?" and "/finish?a=b" fail this exact
    // comparison.
    if (afterSlashes.mid(authorityEnd) != "/finish")
        return std::nullopt;
    return fragment;
}

} // namespace

QString CloudSignInAttempt::Proof::challenge() const
{
    return CloudSignInAttempt::challenge(verifier);
}

QList<std::pair<QString, QString>> CloudSignInAttempt::Proof::queryItems() const
{
    return {{QStringLiteral("state"), state},
            {QStringLiteral("code_challenge"), challenge()},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
}

QByteArray CloudSignInAttempt::secureRandomBytes(qsizetype count)
{
    // RAND_bytes takes an int length, so the upper bound keeps the cast below from changing the
    // count.
    if (count < 1 || count > INT_MAX)
        throw std::runtime_error("no random bytes of that length");
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        throw std::runtime_error("the secure random source failed");
    return bytes;
}

CloudSignInAttempt::Proof CloudSignInAttempt::begin(const RandomSource &random)
{
    // A source that returns the wrong number of bytes throws before m_active is assigned, so a
    // failed begin() leaves an earlier attempt in place.
    const auto token = [&random] {
        const QByteArray bytes = random(tokenBytes);
        if (bytes.size() != tokenBytes)
            throw std::runtime_error("the secure random source gave the wrong number of bytes");
        return base64url(bytes);
    };
    Proof proof;
    proof.id = QUuid::createUuid();
    proof.state = token();
    proof.verifier = token();
    // Replaces any earlier attempt; callbacks carrying the old state are then rejected, and its
    // exchange can no longer be finished.
    m_active = Active{proof, std::nullopt};
    return proof;
}

CloudSignInAttempt::Callback CloudSignInAttempt::claim(const QString &url)
{
    // Unrelated means the address is not a sign-in callback at all; from here on, a bad callback
    // is Rejected and leaves the active attempt unchanged.
    const std::optional<std::optional<QByteArray>> fragment = signInFragment(url.toUtf8());
    if (!fragment)
        return Unrelated{};
    if (!m_active)
        return Rejected{};
    if (!*fragment || (*fragment)->size() > longestFragment)
        return Rejected{};

    QHash<QString, QString> parameters;
    // An empty fragment splits into one empty piece, so it is rejected here, as is a stray "&" at
    // either end.
    for (const QByteArray &piece : (*fragment)->split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (piece.isEmpty() || equals < 0)
            return Rejected{};
        const std::optional<QString> name = decoded(piece.left(equals));
        const std::optional<QString> value = decoded(piece.mid(equals + 1));
        // Names are compared after decoding, so "state=a&st%61te=b" counts as a repeated name and
        // is rejected rather than letting one value win.
        if (!name || !value || parameters.contains(*name))
            return Rejected{};
        parameters.insert(*name, *value);
    }

    const auto state = parameters.constFind(QStringLiteral("state"));
    // The state ties the callback to this attempt, and the comparison's running time is meant not
    // to reveal how much of it matched.
    if (state == parameters.cend() ||
        !assistantConstantTimeEqual(state->toUtf8(), m_active->proof.state.toUtf8()))
        return Rejected{};
    if (parameters.value(QStringLiteral("v")) != QString::number(exchangeVersion))
        return Rejected{};
    const auto code = parameters.constFind(QStringLiteral("code"));
    if (code == parameters.cend())
        return Rejected{};
    const QByteArray codeBytes = code->toUtf8();
    if (codeBytes.size() != codeLength ||
        !std::all_of(codeBytes.cbegin(), codeBytes.cend(), isBase64URLCharacter))
        return Rejected{};

    // The first accepted code stays fixed for the attempt. The same callback delivered again is a
    // Duplicate and starts no second exchange; a different code is Rejected.
    if (m_active->code)
        return *m_active->code == *code ? Callback(Duplicate{}) : Callback(Rejected{});
    m_active->code = *code;
    return Exchange{m_active->proof.id, *code, m_active->proof.verifier};
}

bool CloudSignInAttempt::finish(const Exchange &exchange)
{
    // The id, code and verifier must all match, so a late result from a replaced attempt cannot
    // end the newer one. Before a code is claimed, the empty optional equals no exchange code, so
    // this fails too.
    if (!m_active || m_active->proof.id != exchange.attemptID || m_active->code != exchange.code ||
        m_active->proof.verifier != exchange.verifier)
        return false;
    m_active.reset();
    return true;
}

bool CloudSignInAttempt::cancel(const std::optional<QUuid> &id)
{
    // Without an id, whichever attempt is active is cancelled; with one, only the attempt it
    // names.
    if (!m_active || (id && *id != m_active->proof.id))
        return false;
    m_active.reset();
    return true;
}

std::optional<QUuid> CloudSignInAttempt::activeID() const
{
    return m_active ? std::optional(m_active->proof.id) : std::nullopt;
}

bool CloudSignInAttempt::isExchanging() const
{
    return m_active && m_active->code.has_value();
}

QString CloudSignInAttempt::challenge(const QString &verifier)
{
    // The hash covers the verifier's 43 text characters, not the 32 random bytes behind them, as
    // the S256 method requires.
    return base64url(AssistantCrypto::sha256(verifier.toUtf8()));
}

} // namespace ZuzodozizOrir
