// The browser hand-off: random values, the PKCE challenge, the authorization address and the strict
// reading of the callback.
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/SignIn/NativeProviderCallbackError.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <gtest/gtest.h>

#include <optional>

using namespace TarselMacCore;
using Kind = NativeProviderCallbackError::Kind;

namespace {

// Has the length of a drawn state, 32 characters, because rows below cut it to 31 or add one to
// test the exact match.
const QString state32 = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345");
// Exactly 43 characters, with both "-" and "_", so the good rows also show that these two signs
// are accepted in a code.
const QString code43 = QStringLiteral("c0de-c0de_c0de-c0de_c0de-c0de_c0de-c0de_123");
// The array size includes the closing null, so 44 here means 43 characters. The rows for 42 and 44
// characters rely on this length.
static_assert(sizeof("c0de-c0de_c0de-c0de_c0de-c0de_c0de-c0de_123") == 44);

// Fills the fields directly instead of calling begin, so that state and verifier are known values.
// The validated origin is dereferenced without a check, so a caller must pass an address that
// validation accepts.
NativeProviderHandoff fixedHandoff(const QString &origin = QStringLiteral("https://tarsel.example"))
{
    return {origin, *ServerOrigin::validated(origin), NativeSignInProvider::google, state32,
            QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")};
}

// The callback reader's answer: the code, or the error's kind.
std::variant<QString, Kind> read(const QString &callback)
{
    // Only the callback error is turned into a value. An exception of another type leaves this
    // function and fails the test that called it.
    try {
        return fixedHandoff().code(callback);
    } catch (const NativeProviderCallbackError &error) {
        return error.kind();
    }
}

// Uses the default random source first and then a fixed one, since exact values can only be
// compared when the bytes are known.
TEST(NativeProviderHandoff, BeginTrimsValidatesAndDrawsFreshBase64urlValues)
{
    const NativeProviderHandoff handoff = NativeProviderHandoff::begin(
        QStringLiteral(" \thttp://127.0.0.1:8799\n"), NativeSignInProvider::apple);
    EXPECT_EQ(handoff.originText, QStringLiteral("http://127.0.0.1:8799"));
    EXPECT_EQ(handoff.origin.text, QStringLiteral("http://127.0.0.1:8799"));
    EXPECT_EQ(handoff.provider, NativeSignInProvider::apple);
    // Base64url turns 3 bytes into 4 characters, so 24 random bytes give 32 characters. The
    // verifier's 32 bytes give 43 once the padding is left off.
    EXPECT_EQ(handoff.state.size(), 32);
    EXPECT_EQ(handoff.verifier.size(), 43);
    for (const QString &value : {handoff.state, handoff.verifier}) {
        EXPECT_FALSE(value.contains(u'+') || value.contains(u'/') || value.contains(u'='))
            << value.toStdString();
    }
    const NativeProviderHandoff again =
        NativeProviderHandoff::begin(QStringLiteral("http://127.0.0.1:8799"), NativeSignInProvider::apple);
    // The same address and provider must still give new values, because the state is what ties a
    // callback to one hand-off.
    EXPECT_NE(again.state, handoff.state);
    EXPECT_NE(again.verifier, handoff.verifier);

    // Bytes 0xfb 0xff map to "-" and "_" in base64url; the draws are 24 then 32 bytes.
    QList<qsizetype> asked;
    // The source passed in records each requested size and returns that many equal bytes, which
    // makes both results predictable.
    const NativeProviderHandoff drawn = NativeProviderHandoff::begin(
        QStringLiteral("https://tarsel.example"), NativeSignInProvider::google, [&asked](qsizetype count) {
            asked.append(count);
            return QByteArray(count, char(0xfb));
        });
    EXPECT_EQ(asked, (QList<qsizetype>{24, 32}));
    // Three bytes of 0xfb split into the six-bit values 62, 63, 47 and 59, which are "-", "_", "v"
    // and "7". The 24 bytes hold eight such groups.
    EXPECT_EQ(drawn.state, QStringLiteral("-_v7").repeated(8));
    // 32 bytes are ten full groups and two bytes over. Those two give 62, 63 and 44, so the text
    // ends in "-_s" with no "=" after it.
    EXPECT_EQ(drawn.verifier, QStringLiteral("-_v7").repeated(10) + QStringLiteral("-_s"));
}

TEST(NativeProviderHandoff, BeginRefusesAnUnacceptableAddressAndAFailingRandomSource)
{
    for (const QString &origin :
         {QString(), QStringLiteral("http://tarsel.example"), QStringLiteral("https://tarsel.example/path"),
          QStringLiteral("tarsel.example")}) {
        try {
            NativeProviderHandoff::begin(origin, NativeSignInProvider::google);
            ADD_FAILURE() << "accepted " << origin.toStdString();
        } catch (const TarselTransportError &error) {
            EXPECT_EQ(error.kind(), TarselTransportError::Kind::badOrigin) << origin.toStdString();
        }
    }
    // The source returns 3 bytes whatever it is asked for. A short draw has to throw, or the state
    // and verifier would be easier to guess than their lengths suggest.
    EXPECT_THROW(NativeProviderHandoff::begin(QStringLiteral("https://tarsel.example"),
                                              NativeSignInProvider::google,
                                              [](qsizetype) { return QByteArray(3, 'x'); }),
                 std::runtime_error);
}

// Works on the verifier built into fixedHandoff. The SHA-256 digest is 32 bytes, so the challenge
// is 43 base64url characters without padding.
TEST(NativeProviderHandoff, ChallengeIsTheS256OfTheVerifier)
{
    // RFC 7636, Appendix B.
    EXPECT_EQ(fixedHandoff().codeChallenge(), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(NativeProviderHandoff, AuthorizationAddressCarriesExactlyTheFiveItemsInOrder)
{
    // The capital letter and the final slash show that the address is built from the validated
    // origin, not from the text as typed. The port must survive.
    NativeProviderHandoff handoff = fixedHandoff(QStringLiteral("https://Tarsel.example:8443/"));
    // Comparing the full encoded string fixes the order of the items and the escaping of the
    // redirect value, whose colon and slashes must not appear bare.
    EXPECT_EQ(handoff.authorizationURL().toString(QUrl::FullyEncoded),
              QStringLiteral("https://tarsel.example:8443/desktop-auth/start"
                             "?redirect=tarsel-native%3A%2F%2Foauth%2Ffinish&provider=google"
                             "&state=AbCdEfGhIjKlMnOpQrStUvWxYz012345"
                             "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                             "&code_challenge_method=S256"));
    // The address is built anew from the fields at each call, so changing the provider shows up in
    // the next one.
    handoff.provider = NativeSignInProvider::apple;
    EXPECT_TRUE(
        handoff.authorizationURL().query(QUrl::FullyEncoded).contains(QStringLiteral("&provider=apple&")));
    EXPECT_EQ(NativeProviderHandoff::callbackScheme, QStringLiteral("tarsel-native"));
    EXPECT_EQ(NativeProviderHandoff::callbackURL, QStringLiteral("tarsel-native://oauth/finish"));
}

// Each row changes one thing in a good callback. With neither state nor code in the fragment the
// answer is stateMismatch, and a bad version is reported ahead of a missing code.
TEST(NativeProviderHandoff, CallbackReading)
{
    // The code has to stay last here, because the row for 44 characters lengthens it by appending
    // one letter to this string.
    const QString good = QStringLiteral("state=") + state32 + QStringLiteral("&code=") + code43;
    const QString base = QStringLiteral("tarsel-native://oauth/finish");
    struct Case {
        const char *name;
        QString callback;
        std::variant<QString, Kind> expected;
    };
    // The bad codes ending in "+" or "=" replace the last character, so they keep the length of 43
    // and fail only for the character. Likewise the changed state swaps its final 5 for a 6 and
    // stays at 32.
    const QList<Case> cases = {
        {"fragment with state and code", base + u'#' + good, code43},
        {"version 1", base + u'#' + good + QStringLiteral("&v=1"), code43},
        {"scheme and host in capitals", QStringLiteral("TARSEL-NATIVE://OAuth/finish#") + good, code43},
        {"percent-encoded values",
         base + QStringLiteral("#state=") + state32 + QStringLiteral("&c%6Fde=") + code43, code43},
        {"a query part is ignored", base + QStringLiteral("?state=x#") + good, code43},
        {"first code wins", base + u'#' + good + QStringLiteral("&code=short"), code43},
        {"other scheme", QStringLiteral("tarsel://oauth/finish#") + good, Kind::wrongCallback},
        {"other host", QStringLiteral("tarsel-native://drive/finish#") + good, Kind::wrongCallback},
        {"path with capital F", QStringLiteral("tarsel-native://oauth/Finish#") + good, Kind::wrongCallback},
        {"path with a final slash", base + QStringLiteral("/#") + good, Kind::wrongCallback},
        {"user part", QStringLiteral("tarsel-native://me@oauth/finish#") + good, Kind::wrongCallback},
        {"port", QStringLiteral("tarsel-native://oauth:1/finish#") + good, Kind::wrongCallback},
        {"not a URL", QStringLiteral("tarsel-native://oauth/finish#state=a b"), Kind::wrongCallback},
        {"parameters only in the query", base + u'?' + good, Kind::stateMismatch},
        {"no state", base + QStringLiteral("#code=") + code43, Kind::stateMismatch},
        {"state without a value", base + QStringLiteral("#state&code=") + code43, Kind::stateMismatch},
        {"state differs in its last character",
         base + QStringLiteral("#state=") + state32.left(31) + u'6' + QStringLiteral("&code=") + code43,
         Kind::stateMismatch},
        {"state one character longer",
         base + QStringLiteral("#state=") + state32 + u'x' + QStringLiteral("&code=") + code43,
         Kind::stateMismatch},
        {"first state wrong, second right", base + QStringLiteral("#state=wrong&") + good,
         Kind::stateMismatch},
        {"version 2 with a valid code", base + u'#' + good + QStringLiteral("&v=2"),
         Kind::unsupportedVersion},
        {"empty version", base + u'#' + good + QStringLiteral("&v="), Kind::unsupportedVersion},
        {"version is checked before the code", base + QStringLiteral("#v=0&state=") + state32,
         Kind::unsupportedVersion},
        {"no code", base + QStringLiteral("#state=") + state32, Kind::missingCode},
        {"code of 42",
         base + QStringLiteral("#state=") + state32 + QStringLiteral("&code=") + code43.left(42),
         Kind::missingCode},
        {"code of 44", base + u'#' + good + u'x', Kind::missingCode},
        {"code with +",
         base + QStringLiteral("#state=") + state32 + QStringLiteral("&code=") + code43.left(42) + u'+',
         Kind::missingCode},
        {"code with =",
         base + QStringLiteral("#state=") + state32 + QStringLiteral("&code=") + code43.left(42) + u'=',
         Kind::missingCode},
        {"code with an encoded line break",
         base + QStringLiteral("#state=") + state32 + QStringLiteral("&code=") + code43 +
             QStringLiteral("%0A"),
         Kind::missingCode},
    };
    // Two variants are equal only when they hold the same alternative, so a returned code cannot
    // pass for an expected error.
    for (const Case &c : cases)
        EXPECT_EQ(read(c.callback), c.expected) << c.name;
}

TEST(NativeProviderHandoff, OwnsOnlyCallbacksWithItsOwnState)
{
    const NativeProviderHandoff handoff = fixedHandoff();
    // Ownership depends on the address and the state alone. The code "x" is far too short to be
    // read, yet the callback still belongs to this hand-off.
    EXPECT_TRUE(handoff.ownsCallback(QStringLiteral("tarsel-native://oauth/finish#code=x&state=") + state32));
    EXPECT_FALSE(
        handoff.ownsCallback(QStringLiteral("tarsel-native://oauth/finish#state=") + state32.left(31)));
    // As in the reader, a state in the query does not count; it has to stand in the fragment.
    EXPECT_FALSE(handoff.ownsCallback(QStringLiteral("tarsel-native://oauth/finish?state=") + state32));
    // Text that cannot be parsed gives false rather than an exception, so a caller can ask about
    // any string.
    EXPECT_FALSE(handoff.ownsCallback(QStringLiteral("not a url")));
}

} // namespace
