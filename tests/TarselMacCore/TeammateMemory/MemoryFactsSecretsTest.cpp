/*
 * Checks which texts MemoryFacts::secretReason() takes for a secret and which phrase it gives,
 * with nullopt for ordinary text. Most rules are tested on both sides of their limit, so that a
 * rule made looser or stricter fails a case. Key-like samples are built by token(), while cards,
 * identity numbers and credentials come from a table. The last checks cover refusal(), which puts
 * the phrase into the sentence shown to the user.
 */
#include "TarselMacCore/TeammateMemory/MemoryFacts.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Tokens are put together at run time from a prefix and a body, so that no whole credential-shaped text
// sits in the source.
QString token(const char *prefix, qsizetype length, const char *alphabet = "aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0z")
{
    QString body;
    const QString letters = QString::fromLatin1(alphabet);
    // Cycles through the alphabet to reach the length. The default alphabet has 31 different
    // characters, so a body of 32 starts over with "a".
    for (qsizetype i = 0; i < length; ++i)
        body += letters[i % letters.size()];
    return QString::fromLatin1(prefix) + body;
}

std::optional<QString> reason(const QString &text)
{
    return MemoryFacts::secretReason(text);
}

} // namespace

TEST(MemoryFactsSecrets, VendorPrefixesWithTheirMinimums)
{
    // The minimum counts the body without its prefix: "ghp_" with 30 letters is a token, with 29
    // it is not.
    const struct {
        const char *prefix;
        qsizetype minimum;
        const char *phrase;
    } rules[] = {{"AKIA", 16, "an AWS access key"},
                 {"ASIA", 16, "an AWS access key"},
                 {"sk-", 20, "an API key"},
                 {"sk_live_", 16, "a Stripe key"},
                 {"rk_live_", 16, "a Stripe key"},
                 {"ghp_", 30, "a GitHub token"},
                 {"gho_", 30, "a GitHub token"},
                 {"ghs_", 30, "a GitHub token"},
                 {"github_pat_", 30, "a GitHub token"},
                 {"glpat-", 20, "a GitLab token"},
                 {"xoxb-", 20, "a Slack token"},
                 {"xoxp-", 20, "a Slack token"},
                 {"AIza", 35, "a Google API key"},
                 {"hf_", 30, "a Hugging Face token"},
                 {"npm_", 30, "an npm token"}};
    for (const auto &rule : rules) {
        // A short body that cannot look random on its own (one repeated letter).
        EXPECT_EQ(reason(u"key " + token(rule.prefix, rule.minimum, "q") + u"."),
                  QString::fromLatin1(rule.phrase))
            << rule.prefix;
        EXPECT_EQ(reason(token(rule.prefix, rule.minimum - 1, "q")), std::nullopt) << rule.prefix;
        // The whole word has to fit the pattern, so one foreign character at its end is enough to
        // rule it out.
        EXPECT_EQ(reason(token(rule.prefix, rule.minimum, "q") + u"!"), std::nullopt)
            << rule.prefix << " with a character outside the token alphabet";
    }
    // Punctuation: trailing full stops and colons are dropped; a comma or a bracket is a word boundary.
    EXPECT_EQ(reason(u"(" + token("ghp_", 30, "q") + u"):"), u"a GitHub token");
    EXPECT_EQ(reason(u"\"" + token("npm_", 30, "q") + u"\","), u"an npm token");
}

TEST(MemoryFactsSecrets, PrivateKeysJwtsAndRandomWords)
{
    EXPECT_EQ(reason(QStringLiteral("-----") + u"BEGIN RSA " + u"PRIVATE KEY-----\nabc"), u"a private key");
    EXPECT_EQ(reason(QStringLiteral("-----") + u"BEGIN PUBLIC KEY-----"), std::nullopt);

    const QString header = QStringLiteral("eyJ") + u"hbGciOiJI";
    // Three parts joined by dots, the first starting with "eyJ". A fourth part or a part that is
    // too short breaks the match.
    const QString jwt = header + u"." + u"payload_part1" + u"." + u"signature-9";
    EXPECT_EQ(reason(jwt), u"a JWT");
    EXPECT_EQ(reason(jwt + u".fourthpart"), std::nullopt);
    EXPECT_EQ(reason(header + u".1234567.signature-9"), std::nullopt) << "a part of 7 characters";

    // 32 characters is the shortest random-looking word that counts. It also needs variety, which
    // forty times "a" lacks, and must not be part of a web address.
    const QString random32 = token("", 32);
    EXPECT_EQ(reason(random32), u"a high-entropy token");
    EXPECT_EQ(reason(token("", 31)), std::nullopt);
    EXPECT_EQ(reason(QString(40, u'a')), std::nullopt);
    EXPECT_EQ(reason(u"https://" + random32), std::nullopt);
    // This has 26 different letters in 32 characters, so neither length nor variety is missing,
    // only the mix of character kinds.
    EXPECT_EQ(reason(token("", 32, "abcdefghijklmnopqrstuvwxyzabcdef")), std::nullopt) << "only lower case";
}

TEST(MemoryFactsSecrets, CardsIdentityNumbersAndCredentials)
{
    // Card digits may be grouped by one space or hyphen, not by two spaces, and no letter may
    // stand directly before them, though letters may follow. In the Luhn sum 4111 1111 1111 1111
    // gives 8 + 14 + 8 = 30, a multiple of 10; ending in 2 it gives 31. A credential needs a value
    // after its name: "password is." has none, and the plural "passwords" does not count as a
    // name.
    const struct {
        const char *text;
        std::optional<const char *> phrase;
    } cases[] = {
        {"card 4111 1111 1111 1111", "a payment card number"},
        {"card 4111-1111-1111-1111 expires", "a payment card number"},
        {"4111111111111111abc", "a payment card number"},
        {"card 4111  1111  1111  1111", std::nullopt},
        {"x4111111111111111", std::nullopt},
        {"4111 1111 1111 1112", std::nullopt}, // fails the Luhn check
        {"order 123456789012", std::nullopt},  // twelve digits
        {"ssn 123-45-6789.", "a social security number"},
        {"a123-45-6789", std::nullopt},
        {"123-45-67890", std::nullopt},
        {"The password is stored in a vault", std::nullopt},
        {"the PIN is not set", std::nullopt},
        {"password is hunter2", "a password or credential"},
        {"Password: hunter2", "a password or credential"},
        {"pin: 4455", "a password or credential"},
        {"api_key=abc", "a password or credential"},
        {"passwords: rotated monthly", std::nullopt},
        {"passwords: hunter2", std::nullopt},
        {"password is.", std::nullopt},
        {"Likes tea", std::nullopt},
        // Order: the card number comes before the password.
        {"password is hunter2, card 4111 1111 1111 1111", "a payment card number"},
    };
    for (const auto &c : cases) {
        // Turns the C string into the QString type that reason() returns, keeping an absent phrase
        // as nullopt.
        const std::optional<QString> expected =
            c.phrase ? std::optional(QString::fromLatin1(*c.phrase)) : std::nullopt;
        EXPECT_EQ(reason(QString::fromLatin1(c.text)), expected) << c.text;
    }
    EXPECT_EQ(MemoryFacts::refusal(u"card 4111 1111 1111 1111"_qs),
              u"Not saved: this looks like a secret or ID number (a payment card number).");
    // Ordinary text gives no sentence at all, not an empty one, so a caller can test for a value.
    EXPECT_EQ(MemoryFacts::refusal(u"Likes tea"_qs), std::nullopt);
}
