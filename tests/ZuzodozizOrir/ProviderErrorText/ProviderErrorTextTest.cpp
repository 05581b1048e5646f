/*
 * Exercises ProviderErrorText::friendly, which turns the raw text of a failed provider call into
 * one sentence for the user, or into nullopt when the text does not look like such a failure. The
 * accepted shape is an optional error prefix, an optional head with a label and an HTTP status,
 * and a JSON object that runs to the end. Signs of missing credit come first, then the provider's
 * own message, then a fixed sentence chosen by status. The constants below supply the expected
 * sentences and sample bodies that the parameter table combines; the length limit has its own
 * test.
 */
#include "ZuzodozizOrir/ProviderErrorText/ProviderErrorText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Expected when the body is recognised but yields neither a message nor a usable status. A status
// without its own sentence, such as 418, gives this wording with "(HTTP 418)" added.
const QString genericSentence = QStringLiteral("The provider reported a problem with this turn.");
// Goes with status 401; the next sentences go with 403 for the refused turn, 404 for the model,
// 429 for the rate limit, and 500 or 503 for the server.
const QString credentialsSentence = QStringLiteral("The provider rejected the credentials for this turn. "
                                                   "Check the key in Settings → Providers, then try again.");
const QString refusedSentence = QStringLiteral("The provider refused this turn for this account.");
const QString modelSentence =
    QStringLiteral("The provider could not find the requested model. Pick a different model.");
const QString rateSentence = QStringLiteral("The provider is rate-limiting this account. Try again shortly.");
const QString serverSentence =
    QStringLiteral("The provider had a server problem during this turn. Trying again may help.");
// The credit sentence for text whose head carries no provider label. Its wording differs in both
// places where a name would stand, so creditFor cannot produce it.
const QString anonymousCredit = QStringLiteral("The provider needs credit on your account to use this model. "
                                               "Add credit with your provider, or pick a different model.");

// Puts the provider's name in twice: creditFor("OpenRouter") starts with "OpenRouter needs credit"
// and later says "Add credit with OpenRouter".
QString creditFor(const QString &name)
{
    return name + QStringLiteral(" needs credit on your account to use this model. Add credit with ") + name +
           QStringLiteral(", or pick a different model.");
}

struct Case {
    // Also becomes the last part of the test's name, so it has to be unique in the table and made
    // of letters and digits only, as GoogleTest requires.
    const char *name;
    QString raw;
    // Holding nullopt means that the text must not be taken for a provider error at all, which is
    // different from expecting the generic sentence.
    std::optional<QString> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Bodies shaped like the public error replies of the OpenAI-format and Anthropic-format APIs.
const QString openAiRateLimit = QStringLiteral(
    R"({"error":{"message":"Rate limit reached for gpt-4o in organization org-abc on tokens per min (TPM):\n  Limit 30000,   Used 30000.","type":"tokens","param":null,"code":"rate_limit_exceeded"}})");
// With the message empty and the code given as a word, only the status in front of the body can
// choose the sentence.
const QString openAiBadKey = QStringLiteral(
    R"({"error":{"message":"","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})");
// Carries two signs of missing credit, the words "more credits" and the numeric code 402, so the
// provider's long message must give way to the credit sentence.
const QString openRouterCredits = QStringLiteral(
    R"({"error":{"message":"This request requires more credits, or fewer max_tokens. You requested up to 8192 tokens, but can only afford 1203.","code":402}})");
const QString anthropicOverloaded =
    QStringLiteral(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
// Mentions credit, but in none of the wordings that trigger the credit sentence. With status 400
// in front, the message is passed on as it is.
const QString anthropicLowBalance = QStringLiteral(
    R"({"type":"error","error":{"type":"invalid_request_error","message":"Your credit balance is too low to access the Anthropic API."}})");
const QString anthropicEmpty =
    QStringLiteral(R"({"type":"error","error":{"type":"api_error","message":""}})");

class FriendlyText : public ::testing::TestWithParam<Case> {};

// Runs once for each row of the table below. Both sides are optionals, so a sentence where nullopt
// is expected fails as surely as a wrong sentence does.
TEST_P(FriendlyText, GivesTheSentence)
{
    EXPECT_EQ(ProviderErrorText::friendly(GetParam().raw), GetParam().expected);
}

// A top-level detail or message beats what the error object holds, and inside that object detail
// beats message. A body status must be a number with a whole value: 429.0 counts, but 429.5, "429"
// and true do not. The prefix "error" may have other case and spaces before its colon; "errors:"
// is no prefix, so it passes only as the label of an HTTP head. A reason phrase after the status,
// a status of 700, or text after the closing brace gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    ProviderReplies, FriendlyText,
    ::testing::Values(
        // The provider's own message, with its runs of spaces and line breaks reduced.
        Case{"OpenAiRateLimitMessage", QStringLiteral("HTTP 429: ") + openAiRateLimit,
             QStringLiteral(
                 "Rate limit reached for gpt-4o in organization org-abc on tokens per min (TPM): Limit "
                 "30000, Used 30000.")},
        Case{"AnthropicMessage", QStringLiteral("Error: Anthropic HTTP 529: ") + anthropicOverloaded,
             QStringLiteral("Overloaded")},
        Case{"MessageWithoutCreditWords", QStringLiteral("Anthropic HTTP 400: ") + anthropicLowBalance,
             QStringLiteral("Your credit balance is too low to access the Anthropic API.")},
        Case{"TopLevelDetailWins",
             QStringLiteral(R"({"detail":"Model gpt-9 does not exist","error":{"message":"ignored"}})"),
             QStringLiteral("Model gpt-9 does not exist")},
        Case{"TopLevelMessageBeforeErrorObject",
             QStringLiteral(R"({"message":"top","error":{"detail":"inner"}})"), QStringLiteral("top")},
        Case{"ErrorObjectDetailBeforeMessage",
             QStringLiteral(R"({"error":{"message":"second","detail":"first"}})"), QStringLiteral("first")},
        Case{"TitleNeverSuppliesTheMessage", QStringLiteral(R"({"title":"Bad things","type":"about:blank"})"),
             genericSentence},
        Case{"SurroundingLineBreaksTrimmed", QStringLiteral("\n  HTTP 429: ") + anthropicOverloaded + u'\n',
             QStringLiteral("Overloaded")},

        // Credit.
        Case{"CreditNamesTheProviderTwice",
             QStringLiteral("Error: OpenRouter (anthropic/claude-sonnet-4) HTTP 402: ") + openRouterCredits,
             creditFor(QStringLiteral("OpenRouter"))},
        Case{"CreditFromErrorCode", QStringLiteral(R"({"error":{"message":"Payment required","code":402}})"),
             anonymousCredit},
        Case{"CreditFromMessageAnyCase",
             QStringLiteral(R"(HTTP 400: {"error":{"message":"INSUFFICIENT Credit on this key"}})"),
             anonymousCredit},
        Case{"CreditFromMoreCreditsWithoutHead",
             QStringLiteral(R"({"type":"error","error":{"message":"Buy more credits"}})"), anonymousCredit},
        Case{"LabelStartingWithParenthesis",
             QStringLiteral(R"((OpenRouter) HTTP 402: {"error":{"message":"x"}})"),
             creditFor(QStringLiteral("OpenRouter)"))},

        // Fixed sentences by status when there is no message.
        Case{"OnlyStatus503", QStringLiteral(R"({"status":503})"), serverSentence},
        Case{"OnlyStatus418", QStringLiteral(R"({"status":418})"),
             QStringLiteral("The provider reported a problem with this turn (HTTP 418).")},
        Case{"EmptyDetailNoStatus", QStringLiteral(R"({"detail":""})"), genericSentence},
        Case{"BareStatusHead401", QStringLiteral("401: ") + openAiBadKey, credentialsSentence},
        Case{"SignedBareStatusHead", QStringLiteral(R"(+403 {"error":"Forbidden"})"), refusedSentence},
        Case{"HeadStatus404", QStringLiteral(R"(Groq HTTP 404: {"error":{"message":"  "}})"), modelSentence},
        Case{"ErrorObjectStatus", QStringLiteral(R"({"error":{"status":429}})"), rateSentence},
        Case{"IntegralFractionIsAStatus", QStringLiteral(R"({"status":429.0})"), rateSentence},
        Case{"FractionIsNoStatus", QStringLiteral(R"({"status":429.5})"), genericSentence},
        Case{"StringStatusIsNotUsed", QStringLiteral(R"({"status":"429"})"), genericSentence},
        Case{"BooleanIsNoStatus", QStringLiteral(R"({"status":true})"), genericSentence},
        Case{"HeadStatusBeatsBodyStatus", QStringLiteral("HTTP 500: ") + anthropicEmpty, serverSentence},
        Case{"ErrorStringCountsAsKey", QStringLiteral(R"(HTTP 401 {"error":"Unauthorized"})"),
             credentialsSentence},

        // The error prefix.
        Case{"ErrorPrefixWithSpaces", QStringLiteral("ERROR   : HTTP 429: ") + anthropicOverloaded,
             QStringLiteral("Overloaded")},
        Case{"ErrorsPrefixFailsHead", QStringLiteral(R"(errors: {"message":"x"})"), std::nullopt},
        Case{"ErrorsPrefixWithHttpHead", QStringLiteral(R"(errors: HTTP 500 {"message":"x"})"),
             QStringLiteral("x")},
        Case{"ErrorWordWithoutColonStaysInHead", QStringLiteral(R"(Error HTTP 418 {"status":1})"),
             QStringLiteral("The provider reported a problem with this turn (HTTP 418).")},

        // Not a provider error.
        Case{"Blank", QStringLiteral(" \n\t "), std::nullopt},
        Case{"PlainText", QStringLiteral("The build failed: see the log."), std::nullopt},
        Case{"StatusOutOfRange", QStringLiteral(R"(HTTP 700: {"message":"x"})"), std::nullopt},
        Case{"ReasonPhraseAfterStatus", QStringLiteral(R"(HTTP 429 Too Many Requests: {"message":"x"})"),
             std::nullopt},
        Case{"HeadWithoutStatus", QStringLiteral(R"(Upstream failed: {"message":"x"})"), std::nullopt},
        Case{"HttpWithoutSpace", QStringLiteral(R"(HTTP/1.1 500: {"message":"x"})"), std::nullopt},
        Case{"UnclosedBody", QStringLiteral(R"({"message":"x"} trailing)"), std::nullopt},
        Case{"InvalidJson", QStringLiteral(R"({"message":"x",})"), std::nullopt},
        Case{"UnrelatedKeys", QStringLiteral(R"({"code":500,"reason":"boom"})"), std::nullopt},
        Case{"EmptyObject", QStringLiteral("{}"), std::nullopt},
        Case{"ErrorPrefixOnPlainText", QStringLiteral("Error: something broke"), std::nullopt}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The length limit counts user-perceived characters, after trimming.
TEST(FriendlyTextLength, CountsUserPerceivedCharacters)
{
    // The length is that of the whole JSON text, not of the message: 4000 leaves room for 3986
    // units between the 12 opening and 2 closing characters. The unit must be one user-perceived
    // character for the sum to hold.
    const auto payloadOf = [](int characters, const QString &unit) -> QString {
        const QString frame = QStringLiteral(R"({"message":""})"); // 14 characters around the message
        return frame.left(12) + unit.repeated(characters - int(frame.size())) + frame.right(2);
    };
    EXPECT_EQ(payloadOf(4000, QStringLiteral("a")).size(), 4000);
    EXPECT_EQ(ProviderErrorText::friendly(payloadOf(4000, QStringLiteral("a"))), QString(4000 - 14, u'a'));
    // One character more is still valid JSON, so only the length can be the reason for nullopt;
    // the limit of 4000 itself is allowed.
    EXPECT_EQ(ProviderErrorText::friendly(payloadOf(4001, QStringLiteral("a"))), std::nullopt);
    // The raw text has 4003 characters here. It passes because the two line breaks and the space
    // are removed before counting.
    EXPECT_EQ(
        ProviderErrorText::friendly(QStringLiteral("\n\n") + payloadOf(4000, QStringLiteral("a")) + u' '),
        QString(4000 - 14, u'a'));
    // "e" with a combining acute is one character in two code units.
    const QString accented = payloadOf(4000, QStringLiteral("e\u0301"));
    // The text takes 14 + 2 × 3986 = 7986 code units, so a limit measured by QString::size() would
    // refuse it.
    EXPECT_GT(accented.size(), 4000);
    EXPECT_TRUE(ProviderErrorText::friendly(accented).has_value());
}

} // namespace
