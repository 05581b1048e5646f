// The recovery code: round trips, the current form's refusals and the legacy form's checksum rules.
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"

#include "AssistantTestKeys.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Kind = AssistantRecoveryCodeError::Kind;

namespace {

// Gives the kind of refusal, or nullopt when the code decodes, so a test can compare success and
// failure as one value. Only AssistantRecoveryCodeError is caught: an exception of another type
// escapes and fails the test.
std::optional<Kind> decodeFailure(const QString &code, bool legacy = false)
{
    try {
        legacy ? AssistantRecoveryCode::decodeLegacyTRS1(code) : AssistantRecoveryCode::decode(code);
    } catch (const AssistantRecoveryCodeError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// Random keys check that encode and decode agree with each other; the fixed key after them pins
// the exact text, which a matching change to both would otherwise slip past.
TEST(AssistantRecoveryCodeTest, EncodesAndDecodesEveryKey)
{
    for (int i = 0; i < 20; ++i) {
        const AssistantRecoveryKey key = AssistantRecoveryKey::generate();
        const QString code = AssistantRecoveryCode::encode(key);
        // 7 characters of prefix and 43 of unpadded base64url: 32 bytes are 256 bits, so 42
        // characters carry 252 and one more the last 4.
        ASSERT_EQ(code.size(), 50);
        EXPECT_TRUE(code.startsWith(u"TRSLK1."));
        EXPECT_EQ(AssistantRecoveryCode::decode(code).copyRawRepresentation().view(),
                  key.copyRawRepresentation().view());
    }
    const QString code = AssistantRecoveryCode::encode(AssistantTestKeys::recoveryKey());
    EXPECT_EQ(code, "TRSLK1.AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    // Whitespace is dropped at the ends only; the next test refuses it inside the code.
    for (const QString &spaced : QStringList{u' ' + code, code + u'\t', u'\n' + code + u"\r\n"})
        EXPECT_EQ(AssistantRecoveryCode::decode(spaced).copyRawRepresentation().view(),
                  AssistantTestKeys::counting(0, 32));
}

TEST(AssistantRecoveryCodeTest, CurrentFormRefusesEveryOtherSpelling)
{
    const QString code = QStringLiteral("TRSLK1.AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    const QString body = code.mid(7);
    // The '+' and '/' entries replace a character rather than insert one, so the length stays 50
    // and the alphabet alone must refuse them.
    QStringList refused = {
        code.left(20) + u' ' + code.mid(20),
        code.left(20) + u'\n' + code.mid(20),
        QStringLiteral("TRSLK1.") + body.left(11) + u'-' + body.mid(11),
        QStringLiteral("trslk1.") + body,
        code + u'=',
        QStringLiteral("TRSLK1.") + body.left(5) + u'+' + body.mid(6),
        QStringLiteral("TRSLK1.") + body.left(5) + u'/' + body.mid(6),
        code.chopped(1),
        code + u'A',
        QStringLiteral("TRS1.") + body + QStringLiteral(".5bdf099081"),
    };
    // The last of 43 characters holds 4 bits: only A E I M Q U Y c g k o s w 0 4 8 are canonical.
    for (const QChar last : QStringLiteral("BFJNRVZdhlptx159-_"))
        refused.append(code.chopped(1) + last);
    for (const QString &text : refused)
        EXPECT_EQ(decodeFailure(text), Kind::invalidFormat) << text.toStdString();
    // The fixed code ends in 8, yet all 16 endings decode: this form has no checksum, so A in its
    // place gives a last byte of 0x10 instead of 0x1f.
    for (const QChar last : QStringLiteral("AEIMQUYcgkosw048"))
        EXPECT_FALSE(decodeFailure(code.chopped(1) + last)) << last.toLatin1();
}

TEST(AssistantRecoveryCodeTest, LegacyFormAndItsChecksum)
{
    const QString body = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    // Python's cryptography and Node's crypto gave this checksum independently.
    const QString legacy = QStringLiteral("TRS1.") + body + QStringLiteral(".5bdf099081");
    EXPECT_EQ(AssistantRecoveryCode::decodeLegacyTRS1(legacy).copyRawRepresentation().view(),
              AssistantTestKeys::counting(0, 32));

    struct Case {
        QString code;
        std::optional<Kind> expected;
    };
    // Inner whitespace and uppercase hex pass here, unlike in the current form. A mismatch is
    // reported only for ten well-formed hex digits of the wrong value. The body ending in B has a
    // wrong checksum too, but its stray low bits make it invalidFormat, so format must be judged
    // first.
    const QList<Case> cases = {
        {QStringLiteral("  TRS1.") + body.left(11) + u' ' + body.mid(11, 11) + u'\n' + body.mid(22) +
             QStringLiteral(".5BDF099081\n"),
         std::nullopt},
        {QStringLiteral("TRS1.") + body + QStringLiteral(".5bdf09908"), Kind::invalidFormat},
        {QStringLiteral("TRS1.") + body + QStringLiteral(".5bdf0990811"), Kind::invalidFormat},
        {QStringLiteral("TRS1.") + body + QStringLiteral(".5bdf09908g"), Kind::invalidFormat},
        {QStringLiteral("TRS1.") + body + QStringLiteral(".5bdf099080"), Kind::checksumMismatch},
        {legacy + QStringLiteral(".x"), Kind::invalidFormat},
        {QStringLiteral("TRS2.") + body + QStringLiteral(".5bdf099081"), Kind::invalidFormat},
        {QStringLiteral("TRS1.") + body.chopped(1) + QStringLiteral("B.5bdf099081"), Kind::invalidFormat},
        {QStringLiteral("TRSLK1.") + body, Kind::invalidFormat},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeFailure(c.code, true), c.expected) << c.code.toStdString();
}

} // namespace
