// The pairing invitation link: its complete format, each refusal, and the cleaning of its name.
#include "ZuzodozizOrir/CompanionLink/PairingInvite.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

const QString pin = QStringLiteral("0123456789abcdef").repeated(4);
// The prefix has 9 characters, so the whole token is 52 long. The refusal with 52 "x" has the
// right length and fails only for lack of the prefix.
const QString token = QStringLiteral("zuv_pair_") + QString(43, u'A');
// 43 characters that end in "-", which is allowed here. The refusals cut the last one off or turn
// it into "+".
const QString proof = QString(42, u'b') + u'-';
const QString challenge = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Builds a complete link without a name. The extra text goes at the very end, so it can add a
// parameter, a stray "&" or a fragment; the prefix replaces everything before the query. The pin
// appears twice, as fingerprint and as hostId.
QString link(const QString &extra = {}, const QString &prefix = QStringLiteral("tarsel://pair?"))
{
    return prefix + QStringLiteral("address=https://192.168.1.20:8810&fingerprint=") + pin +
           QStringLiteral("&token=") + token + QStringLiteral("&code=ABCD&hostId=") + pin +
           QStringLiteral("&challengeId=") + challenge + QStringLiteral("&hostProof=") + proof +
           QStringLiteral("&access=full") + extra;
}

} // namespace

TEST(PairingInvite, ReadsTheLink)
{
    // "%27" is read as an apostrophe and "+" as a space.
    const std::optional<PairingInvite> invite =
        PairingInvite::parse(link(QStringLiteral("&name=Ada%27s+Mac")));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->connection.host, "192.168.1.20");
    EXPECT_EQ(invite->connection.port, 8810);
    EXPECT_EQ(invite->connection.scheme, ConnectionScheme::https);
    EXPECT_EQ(invite->connection.tlsFingerprint, pin);
    EXPECT_EQ(invite->connection.name, "Ada's Mac");
    EXPECT_EQ(invite->credential, token);
    EXPECT_EQ(invite->hostId, pin);
    EXPECT_EQ(invite->challengeId, challenge);
    EXPECT_EQ(invite->hostProof, proof);
    EXPECT_EQ(invite->access, "full");

    // Upper-case scheme and host, and a "/" path.
    EXPECT_TRUE(PairingInvite::parse(link({}, QStringLiteral("TARSEL://PAIR/?"))));
    // A name of blanks keeps the host; an upper-case challenge id is kept as received.
    const auto blank = PairingInvite::parse(link(QStringLiteral("&name=+%20+")));
    // The name decodes to three spaces and is cleaned to nothing, so the host takes its place.
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->connection.name, "192.168.1.20");
    QString upperChallenge = link();
    upperChallenge.replace(challenge, challenge.toUpper());
    ASSERT_TRUE(PairingInvite::parse(upperChallenge));
    EXPECT_EQ(PairingInvite::parse(upperChallenge)->challengeId, challenge.toUpper());
}

TEST(PairingInvite, Refusals)
{
    // Each call starts from a new valid link, so a case differs from it in one respect only.
    // replace() changes every occurrence, which is why the hostId case includes the key in its
    // search text: the fingerprint must stay valid. If the search text were not found, the link
    // would stay valid and the test would fail.
    auto replaced = [](const QString &from, const QString &to) { return link().replace(from, to); };
    const QString cases[] = {
        link(QStringLiteral("&")),                                             // trailing "&"
        link(QStringLiteral("&other=1")),                                      // unknown key
        link(QStringLiteral("&access=full")),                                  // repeated key
        link(QStringLiteral("&name=a&name=b")),                                // repeated name
        link({}, QStringLiteral("tarsel://pair:99?")),                         // a port
        link({}, QStringLiteral("tarsel://me@pair?")),                         // a user
        link(QStringLiteral("#x")),                                            // a fragment
        link({}, QStringLiteral("tarsel://pair/x?")),                          // a path
        link({}, QStringLiteral("other://pair?")),                             // scheme
        link({}, QStringLiteral("tarsel://pairing?")),                         // host
        QStringLiteral("tarsel://pair"),                                       // no query
        replaced(QStringLiteral("https://192"), QStringLiteral("http://192")), // not https
        replaced(QStringLiteral("address=https://192.168.1.20:8810&"), {}),    // no address
        replaced(QStringLiteral("&hostId=") + pin, QStringLiteral("&hostId=") + pin.toUpper()),
        replaced(challenge, QStringLiteral("not-a-uuid")),
        replaced(proof, proof.left(42)),
        replaced(proof, proof.left(42) + u'+'),
        replaced(QStringLiteral("access=full"), QStringLiteral("access=admin")),
        replaced(token, QStringLiteral("zuv_pair_short")),
        replaced(QStringLiteral("&token=") + token, {}), // "code" alone is not enough
        replaced(QStringLiteral("&token=") + token, QStringLiteral("&token=") + QString(52, u'x')),
        link(QStringLiteral("&name=%zz")), // a broken escape
        link(QStringLiteral("&name=%ff")), // not UTF-8
        link(QStringLiteral("&=x")),       // an empty key
        link(QStringLiteral("&name")),     // no "="
    };
    // There is no partial result: one bad, repeated or unknown parameter refuses the whole link,
    // even when it is only the optional name.
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(PairingInvite::parse(text));
    }
}

TEST(PairingInvite, NameCleaning)
{
    // Line breaks and control characters are dropped without leaving a space, so "Ada" and "Mac"
    // join, while the ordinary space before "x" stays. Blanks at both ends are trimmed.
    EXPECT_EQ(PairingInvite::cleanedName(QStringLiteral("  Ada\r\nMac\u2028 \u0007x\u007f ")), "AdaMac x");
    // Accents are left as they are, including a combining mark after a letter that already has
    // one.
    EXPECT_EQ(PairingInvite::cleanedName(QStringLiteral("\u00e9\u0301 caf\u00e9")), "\u00e9\u0301 caf\u00e9");
    EXPECT_EQ(PairingInvite::cleanedName(QStringLiteral(" \n ")), "");
    // 80 user-perceived characters, a combining pair counting once.
    const QString long90 = QString(79, u'a') + QStringLiteral("e\u0301") + QString(10, u'z');
    // The input has 90 characters in 91 UTF-16 units. The cut falls after the 80th character, so
    // 81 units remain and the accent is not torn from its "e".
    EXPECT_EQ(PairingInvite::cleanedName(long90), QString(79, u'a') + QStringLiteral("e\u0301"));
}
