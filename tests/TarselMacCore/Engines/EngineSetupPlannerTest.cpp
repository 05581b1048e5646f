// The next set-up step of each engine row on this client's platform ("linux"), the one-line rule of
// commands handed to the terminal, and the rows as decoded from the server's reply.
#include "TarselMacCore/Engines/EngineSetupRow.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Step = EngineSetupStep;

namespace {

// Goes through the same `fromJson` that the decoding test checks, so a malformed literal throws
// here and fails the test that uses it.
EngineSetupRow row(const char *json)
{
    return EngineSetupRow::fromJson(nlohmann::json::parse(json));
}

} // namespace

// Each case decodes a row and compares the whole step, payload included, so a right kind of step
// with a wrong sentence or command fails too.
TEST(EngineSetupPlanner, StepsOfRowsOnThisPlatform)
{
    const QString installSentence =
        QStringLiteral("Install it on the machine that runs Tarsel\u2019s server.");
    const QString signInSentence = QStringLiteral("Sign in on the machine that runs Tarsel\u2019s server.");
    // The cases fix which rule wins. An available engine is ready unless `authenticated` is false.
    // A missing one is installed only with a one-line Linux command, a matching or absent
    // `hostPlatform`, and the server here. The command "a\nb" fails the one-line rule, so the step
    // falls back to the docs link, whose HTTPS scheme counts in capitals too; an ftp link does not
    // count, and the row's reason "Why" is shown instead.
    const struct {
        const char *name;
        const char *row;
        // Whether the server runs on this computer. With false, the same install or sign-in row
        // yields `OnServer` instead of a command to run.
        bool here;
        Step step;
    } cases[] = {
        {"available, no authenticated field",
         R"({"instanceId":"a","snapshot":{"state":"available"},
            "install":{"command":{"linux":"npm i -g a"}}})",
         true,
         {Step::Ready{}}},
        {"available not signed in, no install record, reason",
         R"({"instanceId":"a",
            "snapshot":{"state":"available","authenticated":false,"reason":"R"}})",
         true,
         {Step::Nothing{"R"}}},
        {"no install record, no reason",
         R"({"instanceId":"a","snapshot":{"state":"missing"}})",
         true,
         {Step::Nothing{"This engine needs no install; add its key under Model providers."}}},
        {"install here, platform absent",
         R"({"instanceId":"a","snapshot":{"state":"missing"},
            "install":{"command":{"linux":"npm install -g x","darwin":"brew x"},"needsNode":true}})",
         true,
         {Step::Install{"npm install -g x", true}}},
        {"install, server on another platform",
         R"({"instanceId":"a","snapshot":{"state":"missing"},
            "hostPlatform":"darwin","install":{"command":{"linux":"npm i"}}})",
         true,
         {Step::OnServer{installSentence}}},
        {"install, server elsewhere",
         R"({"instanceId":"a","snapshot":{"state":"missing"},
            "hostPlatform":"linux","install":{"command":{"linux":"npm i"}}})",
         false,
         {Step::OnServer{installSentence}}},
        {"only a macOS command",
         R"({"instanceId":"a","snapshot":{"state":"missing"},
            "install":{"command":{"darwin":"brew x"}}})",
         true,
         {Step::Nothing{"No install steps for Linux."}}},
        {"two-line command, docs in capitals",
         R"({"instanceId":"a","snapshot":{"state":"missing"},
            "install":{"command":{"linux":"a\nb"},"docsUrl":"HTTPS://example.com/x"}})",
         true,
         {Step::Docs{QUrl("HTTPS://example.com/x")}}},
        {"ftp docs with a reason",
         R"({"instanceId":"a","snapshot":{"state":"missing","reason":"Why"},
            "install":{"docsUrl":"ftp://example.com/x"}})",
         true,
         {Step::Nothing{"Why"}}},
        {"sign in here",
         R"({"instanceId":"a","snapshot":{"state":"available","authenticated":false},
            "install":{"signInCommand":"claude"}})",
         true,
         {Step::SignIn{"claude"}}},
        {"sign in elsewhere",
         R"({"instanceId":"a","snapshot":{"state":"available","authenticated":false},
            "install":{"signInCommand":"claude"}})",
         false,
         {Step::OnServer{signInSentence}}},
        {"sign in without a command uses the id",
         R"({"instanceId":"eng","snapshot":{"state":"available",
            "authenticated":false},"install":{"command":{"linux":"x"}}})",
         true,
         {Step::Nothing{"Sign in to eng where it runs."}}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(EngineSetupPlanner::step(row(c.row), c.here), c.step) << c.name;
}

// The steps carry empty payloads because the words depend on the kind of step alone here.
// `Install` and `Docs` share "Not installed": in both the engine is absent, and only the way to
// get it differs.
TEST(EngineSetupPlanner, StatusWords)
{
    EXPECT_EQ((Step{Step::Install{}}).status(), "Not installed");
    EXPECT_EQ((Step{Step::SignIn{}}).status(), QStringLiteral("Installed \u00B7 needs sign-in"));
    EXPECT_EQ((Step{Step::Docs{}}).status(), "Not installed");
    EXPECT_EQ((Step{Step::OnServer{}}).status(), "Runs on the server");
    EXPECT_EQ((Step{Step::Nothing{}}).status(), "Not available");
    EXPECT_EQ((Step{Step::Ready{}}).status(), "Ready");
}

TEST(EngineSetupPlanner, OneLineCommands)
{
    // The limit is 400 characters without the blanks around them: the third command is 405 long
    // with its spaces and tabs and still passes, while 401 solid characters do not. A final line
    // break is refused although trailing spaces are not, so it must not be trimmed away before the
    // check. U+2028 is Unicode's line separator and counts as a break; the NUL is added as a QChar
    // because a C string literal would end there.
    const struct {
        QString command;
        bool oneLine;
    } cases[] = {
        {QString(400, u'x'), true},
        {QString(401, u'x'), false},
        {"  \t" + QString(400, u'x') + "\t ", true},
        {"npm install -g x\n", false},
        {"npm install -g x   ", true},
        {"   ", false},
        {QStringLiteral("a\u2028b"), false},
        {QString("a") + QChar(0) + "b", false},
    };
    // The length is printed instead of the text, which may hold control characters; the last three
    // commands all print 3.
    for (const auto &c : cases)
        EXPECT_EQ(EngineSetupPlanner::isOneLine(c.command), c.oneLine) << c.command.size();
    // A step carries the command exactly as the server sent it, trailing spaces included.
    const EngineSetupRow spaced = row(R"({"instanceId":"a","snapshot":{"state":"missing"},
        "install":{"command":{"linux":"npm i -g a  "}}})");
    // An absent `needsNode` becomes false in the step. The extra parentheses keep the macro from
    // splitting the braces at their comma.
    EXPECT_EQ(EngineSetupPlanner::step(spaced, true), (Step{Step::Install{"npm i -g a  ", false}}));
}

TEST(EngineSetupRow, DecodesFullAndMinimalRowsAndRefusesBrokenOnes)
{
    // The row also holds `billing` and `models`, which nothing below compares; they only must not
    // make decoding fail.
    const EngineSetupRow full =
        row(R"({"instanceId":"claude","displayName":"Claude Code","hostPlatform":"linux",
        "snapshot":{"state":"unavailable","reason":"R","authenticated":true,"billing":"metered"},
        "install":{"command":{"linux":"npm install -g @anthropic-ai/claude-code"},"docsUrl":"https://d",
                   "signInCommand":"claude","needsNode":true}, "models":{"default":"default","options":[]}})");
    EXPECT_EQ(full.name(), "Claude Code");
    EXPECT_EQ(full.snapshot, (EngineSetupRow::Snapshot{"unavailable", "R", true}));
    // ASSERT, because the next lines dereference the install record.
    ASSERT_TRUE(full.install);
    EXPECT_EQ(full.install->command->value("linux"), "npm install -g @anthropic-ai/claude-code");
    EXPECT_EQ(full.install->needsNode, true);
    const EngineSetupRow minimal = row(R"({"instanceId":"x","snapshot":{"state":"available"}})");
    // Without a `displayName` the instance id serves as the name.
    EXPECT_EQ(minimal.name(), "x");
    EXPECT_FALSE(minimal.install);
    // The snapshot is required, unlike the install record that the minimal row leaves out.
    EXPECT_THROW(row(R"({"instanceId":"x"})"), ZuzodozizOrir::DecodingError);
    // A command that is a number makes the whole row fail; it is not dropped with the rest of the
    // row kept.
    EXPECT_THROW(row(R"({"instanceId":"x","snapshot":{"state":"a"},"install":{"command":{"linux":1}}})"),
                 ZuzodozizOrir::DecodingError);
}
