// The rules every typed provider value passes and the one sentence for each failure.
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/TransferError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TarselMacCore;
namespace Rules = TarselMacCore::NativeModelProviderInput;
using Kind = NativeModelProviderInputError::Kind;

namespace {

// The kind a rule refused with, or no value when it accepted.
std::optional<Kind> refusal(const std::function<void()> &rule)
{
    // Only the input error is turned into a kind. Another exception passes through and fails the
    // test, so it cannot be taken for a refusal.
    try {
        rule();
    } catch (const NativeModelProviderInputError &error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(ModelProviderInput, ProviderIds)
{
    struct Case {
        QString id;
        bool accepted;
    };
    // An id has 1 to 64 characters, and the accepted ones show letters, a hyphen, an underscore
    // and a digit. Unlike a key, an id is not trimmed, so a leading space is a refusal.
    const Case cases[] = {
        {QString(64, u'a'), true},
        {QString(65, u'a'), false},
        {QStringLiteral("open-ai_2"), true},
        {QStringLiteral("open ai"), false},
        {QString(), false},
        {QStringLiteral(" openai"), false}, // untrimmed
        {QStringLiteral("a/b"), false},
        {QStringLiteral("é"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The inner check runs only when the rule returns, and then makes sure the id came back
        // unchanged. When the rule throws, it is skipped and the outer check compares the kind.
        EXPECT_EQ(refusal([&] { EXPECT_EQ(Rules::validatedProviderID(c.id), c.id); }),
                  c.accepted ? std::nullopt : std::optional(Kind::unknownProvider));
    }
}

TEST(ModelProviderInput, Keys)
{
    struct Case {
        QString key;
        std::optional<QString> cleaned; // no value: refused with `kind`
        // The default saves naming a kind in rows that are accepted, where it is not looked at.
        Kind kind = Kind::emptyKey;
    };
    // Trimming comes first, so a key of white space alone is empty and not malformed. What remains
    // may be 4096 characters long but may hold no space, tab, line break, control character or
    // no-break space.
    const Case cases[] = {
        {QStringLiteral("  sk-abc\n"), QStringLiteral("sk-abc")},
        {QString(4096, u'k'), QString(4096, u'k')},
        {QString(4097, u'k'), std::nullopt, Kind::malformedKey},
        {QStringLiteral(" \n\t "), std::nullopt, Kind::emptyKey},
        {QString(), std::nullopt, Kind::emptyKey},
        {QStringLiteral("sk abc"), std::nullopt, Kind::malformedKey},
        {QStringLiteral("sk\tabc"), std::nullopt, Kind::malformedKey},
        {QStringLiteral("sk\nabc"), std::nullopt, Kind::malformedKey},
        {QStringLiteral("sk\u0007abc"), std::nullopt, Kind::malformedKey},
        {QStringLiteral("sk\u00a0abc"), std::nullopt, Kind::malformedKey},
    };
    for (const Case &c : cases) {
        // Only the first 20 characters go into the trace, since some keys here are over 4000 long.
        SCOPED_TRACE(c.key.left(20).toStdString());
        std::optional<QString> cleaned;
        // The assignment is not reached when the rule throws, so cleaned keeps no value and the
        // two checks below cannot both pass for a half-accepted key.
        const auto refused = refusal([&] { cleaned = Rules::validatedKey(c.key); });
        EXPECT_EQ(cleaned, c.cleaned);
        EXPECT_EQ(refused, c.cleaned ? std::nullopt : std::optional(c.kind));
    }
}

TEST(ModelProviderInput, BaseUrls)
{
    const QString long300 = QStringLiteral("https://h.test/") + QString(300 - 15, u'p');
    struct Case {
        QString text;
        std::optional<QString> cleaned; // no value: invalidBaseURL
    };
    // Cleaning trims the ends and takes off a single slash, so "/v1//" becomes "/v1/". Upper and
    // lower case are kept as typed. A user name or password, a query, a fragment, a missing host
    // and a scheme other than http or https are refused.
    const Case cases[] = {
        {QStringLiteral(" HTTPS://Api.Example.test/V1/ \n"), QStringLiteral("HTTPS://Api.Example.test/V1")},
        {QStringLiteral("http://127.0.0.1:11434/v1//"), QStringLiteral("http://127.0.0.1:11434/v1/")},
        {QStringLiteral("http://h.test"), QStringLiteral("http://h.test")},
        {long300, long300},
        {long300 + u'p', std::nullopt},
        {QStringLiteral("ftp://h.test/v1"), std::nullopt},
        {QStringLiteral("h.test/v1"), std::nullopt},
        {QStringLiteral("https://user@h.test/v1"), std::nullopt},
        {QStringLiteral("https://:secret@h.test/v1"), std::nullopt},
        {QStringLiteral("https://h.test/v1?key=1"), std::nullopt},
        {QStringLiteral("https://h.test/v1#top"), std::nullopt},
        {QStringLiteral("https:///v1"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::optional<QString> cleaned;
        const auto refused = refusal([&] { cleaned = Rules::validatedBaseURL(c.text); });
        EXPECT_EQ(cleaned, c.cleaned);
        EXPECT_EQ(refused, c.cleaned ? std::nullopt : std::optional(Kind::invalidBaseURL));
    }
}

TEST(ModelProviderInput, ModelNames)
{
    QStringList sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour.append(QStringLiteral("m%1").arg(i));
    struct Case {
        const char *what;
        QStringList names;
        std::optional<QStringList> kept; // no value: refused with `kind`
        Kind kind = Kind::noModels;
    };
    // Names are trimmed, and empties and repeats are dropped, before they are counted: 64 names
    // plus a second "m0" are still 64, while a new "m64" is one too many. A name over 120 bytes
    // refuses the whole list with the same kind as too many names, where the server detector would
    // just skip such an id.
    const Case cases[] = {
        {"padded, repeated, empty",
         {QStringLiteral(" llama3 "), QStringLiteral("llama3"), QString(), QStringLiteral("qwen")},
         QStringList{QStringLiteral("llama3"), QStringLiteral("qwen")}},
        {"64 distinct", sixtyFour, sixtyFour},
        {"65 distinct", sixtyFour + QStringList{QStringLiteral("m64")}, std::nullopt, Kind::tooManyModels},
        {"65 with a repeat", sixtyFour + QStringList{QStringLiteral("m0")}, sixtyFour},
        {"a name of 121 bytes", {QStringLiteral("a"), QString(121, u'n')}, std::nullopt, Kind::tooManyModels},
        {"a name of 120 bytes", {QString(120, u'n')}, QStringList{QString(120, u'n')}},
        {"blanks only", {QStringLiteral(" "), QString()}, std::nullopt, Kind::noModels},
        {"none", {}, std::nullopt, Kind::noModels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QStringList> kept;
        const auto refused = refusal([&] { kept = Rules::models(c.names); });
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(refused, c.kept ? std::nullopt : std::optional(c.kind));
    }
}

TEST(ModelProviderInput, ModelsTextIsCutAtCommasAndLineBreaks)
{
    // The two functions are meant to be used together: the first cuts the text, the second trims "
    // b" and drops the empty piece between the two commas.
    EXPECT_EQ(Rules::models(Rules::modelsFromText(QStringLiteral("a, b\nc,,d"))),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(Rules::modelsFromText(QStringLiteral("a\rb\u2028c\u0085d\u000be\u000cf\u2029g")),
              (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
    // A semicolon does not separate names. The outer spaces are still there because trimming is
    // left to Rules::models.
    EXPECT_EQ(Rules::modelsFromText(QStringLiteral(" a ; b ")), QStringList{QStringLiteral(" a ; b ")});
}

TEST(ModelProviderInput, OneSentenceForEveryFailure)
{
    using E = TarselTransportError;
    const QString unreachable =
        QStringLiteral("Tarsel could not reach the server. Check that it is running, then try again.");
    const QString signIn = QStringLiteral("Your sign-in ended. Sign in again to manage model providers.");
    // The last letter takes two bytes in UTF-8, so this is 299 characters but 300 bytes. With one
    // more "x" it is 300 characters and 301 bytes, and is then refused, which shows that the limit
    // counts bytes.
    const QString s300 = QString(298, u'x') + QStringLiteral("é"); // 300 bytes
    struct Case {
        // Holding the errors as exception pointers lets unrelated types share one table.
        std::exception_ptr error;
        QString sentence;
    };
    // The 401, 403 and 429 replies get fixed sentences, whatever the server wrote. For the other
    // statuses here the server's own text is shown when it is 1 to 300 bytes long, and otherwise a
    // sentence with the status number. A failed sign-in, a refused connection and an exception of
    // an unrelated type all fall back to the sentence about not reaching the server.
    const Case cases[] = {
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::emptyKey)),
         QStringLiteral("Paste an API key first.")},
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::malformedKey)),
         QStringLiteral(
             "That key has spaces or line breaks inside it. Copy the key again and paste only the key.")},
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::unknownProvider)),
         QStringLiteral("This provider cannot be set up here.")},
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::emptyName)),
         QStringLiteral("Give the provider a name.")},
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::invalidBaseURL)),
         QStringLiteral("Enter the provider's base URL, starting with http:// or https://.")},
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::noModels)),
         QStringLiteral("Add at least one model name.")},
        {std::make_exception_ptr(NativeModelProviderInputError(Kind::tooManyModels)),
         QStringLiteral("A provider can list at most 64 models.")},
        {std::make_exception_ptr(DetectedEngineUseError::engineNotOnServer(QStringLiteral("Codex"))),
         QStringLiteral("This Tarsel server has no Codex engine.")},
        {std::make_exception_ptr(DetectedEngineUseError::notThisComputer()),
         QStringLiteral(
             "Engines found on this computer can be used only when your Tarsel server runs on this "
             "computer.")},
        {std::make_exception_ptr(E::server(401, QStringLiteral("Session expired"))), signIn},
        {std::make_exception_ptr(E::noSession()), signIn},
        {std::make_exception_ptr(E::server(403, QStringLiteral("Nope"))),
         QStringLiteral("Only this server's owner can change its model providers.")},
        {std::make_exception_ptr(E::server(429)),
         QStringLiteral("Too many attempts. Wait a minute and try again.")},
        {std::make_exception_ptr(E::server(500, QStringLiteral("Disk full"))), QStringLiteral("Disk full")},
        {std::make_exception_ptr(E::server(409, s300)), s300},
        {std::make_exception_ptr(E::server(500, s300 + u'x')),
         QStringLiteral("The server could not save this change (HTTP 500).")},
        {std::make_exception_ptr(E::server(500, QString())),
         QStringLiteral("The server could not save this change (HTTP 500).")},
        {std::make_exception_ptr(E::server(502)),
         QStringLiteral("The server could not save this change (HTTP 502).")},
        {std::make_exception_ptr(E::badOrigin()),
         QStringLiteral("The server address is not valid for provider setup.")},
        {std::make_exception_ptr(E::redirectRefused()),
         QStringLiteral("The server address is not valid for provider setup.")},
        {std::make_exception_ptr(E::unreadable()),
         QStringLiteral("The server sent an answer Tarsel could not read.")},
        {std::make_exception_ptr(E::signInFailed(401)), unreachable},
        {std::make_exception_ptr(
             ZuzodozizOrir::TransferError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"))),
         unreachable},
        {std::make_exception_ptr(std::runtime_error("other")), unreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sentence.left(60).toStdString());
        EXPECT_EQ(nativeModelProviderErrorMessage(c.error), c.sentence);
    }
}

} // namespace
