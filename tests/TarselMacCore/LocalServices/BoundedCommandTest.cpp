/*
 * Runs real programs through BoundedCommand to pin down when their output counts: absolute path,
 * exit 0, within the time limit, and valid UTF-8 after the byte cap. The login shell probe is then
 * tested in layers: the exact script text, the parser for the marker lines that script prints, the
 * storing of one result for later callers, and finally bash and zsh with real start-up files. The
 * parser tests need no shell, so a failure there is separate from one in the shells.
 */
#include "TarselMacCore/LocalServices/BoundedCommand.h"
#include "TarselMacCore/LocalServices/LoginShellProbe.h"
#include "TarselMacCore/LocalServices/ProviderEnvironmentKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Outside programs asked short questions: the bounds of one run, and the login shell's view of node, PATH
// and the provider key variables.

namespace {

using namespace TarselMacCore;

// Each row ends in the whole kept text or in nothing; a failed run gives no partial text.
TEST(BoundedCommand, keepsOnlyWhatAWellBehavedProgramPrintsWithinItsBounds)
{
    const QMap<QString, QString> plain = BoundedCommand::minimalEnvironment(std::nullopt, u"/root"_qs);
    struct Case {
        const char *name;
        QString executable;
        QStringList arguments;
        qsizetype cap;
        std::optional<QString> expected;
    };
    const QString sh = u"/bin/sh"_qs;
    // The UTF-8 check comes after the cap. printf writes the three bytes 61 C3 A9 for "aé": a cap
    // of 2 leaves 61 C3, half a character, and the whole answer is dropped, while a cap of 3 keeps
    // it. Byte FF from \377 can never occur in UTF-8. In the last row cat ends at once because the
    // null device has no data; an open pipe would hold it until the limit.
    const Case cases[] = {
        {"a relative path starts nothing", u"sh"_qs, {u"-c"_qs, u"echo ran"_qs}, 128, std::nullopt},
        {"a missing program", u"/nowhere/node"_qs, {}, 128, std::nullopt},
        {"output is kept whole", sh, {u"-c"_qs, u"echo v22.3.0"_qs}, 128, u"v22.3.0\n"_qs},
        {"the cap keeps the first bytes",
         sh,
         {u"-c"_qs, u"head -c 1000 /dev/zero | tr '\\000' a"_qs},
         128,
         QString(128, u'a')},
        {"a version printed before exit 1", sh, {u"-c"_qs, u"echo v20.0.0; exit 1"_qs}, 128, std::nullopt},
        {"a character cut by the cap", sh, {u"-c"_qs, u"printf 'a\\303\\251'"_qs}, 2, std::nullopt},
        {"the same character whole", sh, {u"-c"_qs, u"printf 'a\\303\\251'"_qs}, 3, u"aé"_qs},
        {"invalid UTF-8", sh, {u"-c"_qs, u"printf 'a\\377b'"_qs}, 128, std::nullopt},
        {"error output is not kept", sh, {u"-c"_qs, u"echo out; echo err >&2"_qs}, 128, u"out\n"_qs},
        {"input is the null device", sh, {u"-c"_qs, u"cat; echo end"_qs}, 128, u"end\n"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoundedCommand::run(c.executable, c.arguments, plain, 2.0, c.cap), c.expected) << c.name;
}

TEST(BoundedCommand, theChildSeesExactlyTheGivenEnvironment)
{
    const QMap<QString, QString> environment{{u"ONLY"_qs, u"this"_qs}, {u"AND"_qs, u"that one"_qs}};
    // env is run directly because a shell may add variables of its own, such as PWD, which would
    // blur what was passed in.
    const std::optional<QString> output = BoundedCommand::run(u"/usr/bin/env"_qs, {}, environment, 2.0, 4096);
    ASSERT_TRUE(output.has_value());
    QStringList lines = output->split(u'\n', Qt::SkipEmptyParts);
    // The order in which env prints its variables is not part of the rule, so the lines are sorted
    // before comparing.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{u"AND=that one"_qs, u"ONLY=this"_qs}));
}

TEST(BoundedCommand, aProgramThatIgnoresTerminationIsKilledHalfASecondAfterItsLimit)
{
    const QMap<QString, QString> plain = BoundedCommand::minimalEnvironment(std::nullopt, u"/root"_qs);
    QElapsedTimer elapsed;
    elapsed.start();
    // An ignored signal stays ignored across exec, so sleep inherits the trap. exec also keeps the
    // same process id, leaving no second process behind the shell to hold the output open.
    const auto stubborn = BoundedCommand::run(
        u"/bin/sh"_qs, {u"-c"_qs, u"trap '' TERM; echo partial; exec sleep 30"_qs}, plain, 0.4, 128);
    const qint64 stubbornMs = elapsed.elapsed();
    EXPECT_EQ(stubborn, std::nullopt) << "partial output is discarded";
    // 400 ms limit plus 500 ms of grace gives about 900 ms. The lower bound leaves 50 ms for timer
    // slack, the upper one room for a busy machine.
    EXPECT_GE(stubbornMs, 850);
    EXPECT_LT(stubbornMs, 1800);

    elapsed.restart();
    const auto polite = BoundedCommand::run(u"/bin/sh"_qs, {u"-c"_qs, u"exec sleep 30"_qs}, plain, 0.4, 128);
    EXPECT_EQ(polite, std::nullopt);
    // 850 is also the lower bound of the stubborn case, so the two runs cannot be mistaken for
    // each other.
    EXPECT_LT(elapsed.elapsed(), 850) << "a program that honours SIGTERM is not waited for further";
}

TEST(BoundedCommand, theMinimalEnvironmentHasFourEntries)
{
    const QString base = u"/usr/bin:/bin:/usr/sbin:/sbin"_qs;
    struct Case {
        std::optional<QString> folder;
        QString path;
    };
    // A folder goes in front of the base path if it is absolute; a relative one would be looked up
    // from whatever the current directory is, so it is left out like a missing one.
    const Case cases[] = {
        {u"/opt/homebrew/bin"_qs, u"/opt/homebrew/bin:"_qs + base},
        {u"relative/bin"_qs, base},
        {std::nullopt, base},
    };
    for (const Case &c : cases) {
        const QMap<QString, QString> expected{{u"PATH"_qs, c.path},
                                              {u"HOME"_qs, u"/home/a"_qs},
                                              {u"LANG"_qs, u"en_US.UTF-8"_qs},
                                              {u"NO_COLOR"_qs, u"1"_qs}};
        EXPECT_EQ(BoundedCommand::minimalEnvironment(c.folder, u"/home/a"_qs), expected)
            << c.folder.value_or(u"(none)"_qs).toStdString();
    }
}

TEST(LoginShellProbe, theScriptIsPinned)
{
    // The first printf starts with a line break so that its marker begins a line even after an
    // unfinished greeting. For each name, eval turns the text into a test such as [ -n
    // "${GROQ_API_KEY-}" ], so an unset or empty variable prints nothing and a set one prints its
    // name, not its value. The closing true makes the exit status 0 even when the last test fails.
    EXPECT_EQ(LoginShellProbe::script(),
              u"printf '\\n__TARSEL_NODE__%s\\n' \"$(command -v node 2>/dev/null)\"; printf "
              "'__TARSEL_PATH__%s\\n' \"$PATH\"; for v in ANTHROPIC_API_KEY OPENAI_API_KEY GEMINI_API_KEY "
              "GOOGLE_API_KEY XAI_API_KEY OPENROUTER_API_KEY GROQ_API_KEY MISTRAL_API_KEY DEEPSEEK_API_KEY "
              "TOGETHER_API_KEY FIREWORKS_API_KEY COHERE_API_KEY OPENCODE_API_KEY; do eval \"[ -n "
              "\\\"\\${$v-}\\\" ]\" && printf '__TARSEL_ENV__%s\\n' \"$v\"; done; true"_qs);
    // A listed name gives its provider's label; an unlisted one is shown as it is.
    EXPECT_EQ(ProviderEnvironmentKeys::providerLabel(u"GOOGLE_API_KEY"_qs), u"Google Gemini"_qs);
    EXPECT_EQ(ProviderEnvironmentKeys::providerLabel(u"MY_OWN_KEY"_qs), u"MY_OWN_KEY"_qs);
}

// Lines without a marker are skipped, and a carriage return or U+2028 ends a line just as a line
// feed does.
TEST(LoginShellProbe, parsesOnlyItsMarkers)
{
    using Result = LoginShellProbe::Result;
    struct Case {
        const char *name;
        QString output;
        Result expected;
    };
    // Repeated markers follow different rules. A node line that is not an absolute path leaves the
    // earlier answer alone, so /a/node, /b/node, relative ends on /b/node. A later PATH line
    // replaces the earlier list even when no piece of it is usable. Key names collect in the order
    // they first appear.
    const Case cases[] = {
        {"nothing", QString(), Result{}},
        {"a greeting without a line break before the markers",
         u"Welcome!\n__TARSEL_NODE__/home/a/.nvm/versions/node/v22.3.0/bin/node\n__TARSEL_PATH__/usr/bin:/bin\n"_qs,
         Result{u"/home/a/.nvm/versions/node/v22.3.0/bin/node"_qs, {u"/usr/bin"_qs, u"/bin"_qs}, {}}},
        {"an alias instead of a path", u"__TARSEL_NODE__alias node='nvm exec node'\n"_qs, Result{}},
        {"an empty node answer keeps none", u"__TARSEL_NODE__\n"_qs, Result{}},
        {"spaces and tabs around the node path", u"__TARSEL_NODE__ \t/usr/bin/node \r\n"_qs,
         Result{u"/usr/bin/node"_qs, {}, {}}},
        {"a later node line replaces an earlier one",
         u"__TARSEL_NODE__/a/node\r__TARSEL_NODE__/b/node\r__TARSEL_NODE__relative\n"_qs,
         Result{u"/b/node"_qs, {}, {}}},
        {"relative and empty PATH pieces dropped", u"__TARSEL_PATH__/opt/homebrew/bin::relative/bin\n"_qs,
         Result{std::nullopt, {u"/opt/homebrew/bin"_qs}, {}}},
        {"a later PATH line replaces, also with nothing",
         u"__TARSEL_PATH__/opt/bin\n__TARSEL_PATH__relative\n"_qs, Result{}},
        {"names outside the list ignored, repeats listed once",
         u"__TARSEL_ENV__OPENAI_API_KEY\n__TARSEL_ENV__MY_KEY\n__TARSEL_ENV__OPENAI_API_KEY\u2028"
         "__TARSEL_ENV__GROQ_API_KEY\n__TARSEL_ENV__ GROQ_API_KEY\n"_qs,
         Result{std::nullopt, {}, {u"OPENAI_API_KEY"_qs, u"GROQ_API_KEY"_qs}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoginShellProbe::parse(c.output), c.expected) << c.name;
}

TEST(LoginShellProbe, runsOnceAndEveryCallerGetsTheFirstStoredResult)
{
    std::atomic<int> runs{0};
    LoginShellProbe probe([&runs](const QString &) -> std::optional<QString> {
        // Each run answers with its own number in the path, so two callers that received different
        // runs would compare unequal.
        const int run = ++runs;
        // The pause makes it likely that the second thread asks while the first run is still under
        // way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return u"__TARSEL_NODE__/run/"_qs + QString::number(run) + u"/node\n"_qs;
    });
    LoginShellProbe::Result first;
    LoginShellProbe::Result second;
    std::thread a([&] { first = probe.result(); });
    std::thread b([&] { second = probe.result(); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    ASSERT_TRUE(first.nodePath.has_value());
    // The count is compared with itself and not with 1: the test allows two callers that arrive
    // together to start a run each, but a call after a result is stored must start none.
    const int ranBefore = runs;
    EXPECT_EQ(probe.result(), first);
    EXPECT_EQ(runs, ranBefore) << "a stored result is never refreshed";

    LoginShellProbe failing([](const QString &) { return std::nullopt; });
    EXPECT_EQ(failing.result(), LoginShellProbe::Result{}) << "a failed probe is the empty result";
}

// A temporary home whose start-up file greets without a final line break, exports a key (and an empty one)
// and puts its own folder, holding a "node", first on PATH: what bash and zsh report of it.
TEST(LoginShellProbe, readsWhatTheStartUpFilesOfBashAndZshLeave)
{
    struct Shell {
        const char *name;
        const char *startUpFile;
    };
    // bash reads .bash_profile as a login shell and zsh reads .zshrc as an interactive one, so the
    // probe must start its shell in a way that satisfies both.
    const Shell shells[] = {{"bash", ".bash_profile"}, {"zsh", ".zshrc"}};
    for (const Shell &shell : shells) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(shell.name));
        if (path.isEmpty()) {
            ADD_FAILURE() << shell.name << " is not installed (scripts/install-deps installs it)";
            // A missing shell fails the test but does not end it, so the other shell is still
            // tried.
            continue;
        }
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString tools = home.filePath(u"tools"_qs);
        ASSERT_TRUE(QDir().mkpath(tools));
        QFile node(tools + u"/node"_qs);
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        node.write("#!/bin/sh\necho v22.3.0\n");
        // Closing flushes the script to disk before a shell looks for it.
        node.close();
        // The search for a command along PATH looks for executable files, so without this bit the
        // fake node would not be reported.
        node.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile profile(home.filePath(QLatin1String(shell.startUpFile)));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("printf 'Good morning'\n"
                      "export OPENAI_API_KEY=sk-never-read\n"
                      "export GROQ_API_KEY=\n"
                      "MY_OWN_API_KEY=mine; export MY_OWN_API_KEY\n"
                      "export PATH=\"$HOME/tools:$PATH\"\n");
        profile.close();

        const std::optional<QString> output =
            LoginShellProbe::runShell(path, home.path(), LoginShellProbe::script());
        ASSERT_TRUE(output.has_value()) << shell.name;
        EXPECT_FALSE(output->contains(u"sk-never-read"_qs)) << "values are never printed";
        const LoginShellProbe::Result result = LoginShellProbe::parse(*output);
        EXPECT_EQ(result.nodePath, tools + u"/node"_qs) << shell.name << ": " << output->toStdString();
        // Asserted and not merely expected, because first() on an empty list is invalid.
        ASSERT_FALSE(result.pathEntries.isEmpty()) << shell.name;
        EXPECT_EQ(result.pathEntries.first(), tools) << shell.name;
        // GROQ_API_KEY is exported but empty, and MY_OWN_API_KEY is set but not among the names
        // the script asks about, so one name remains.
        EXPECT_EQ(result.environmentNames, QStringList{u"OPENAI_API_KEY"_qs}) << shell.name;
    }
}

} // namespace
