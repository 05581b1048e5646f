// The scan of this computer over a substitute system (folders, the login shell consulted once, versions,
// sign-in traces, key variables, the summary) and over the real one with fake engine scripts found on
// PATH and through a login shell whose profile adds their folder.
#include "TarselMacCore/Engines/MachineProviderDetector.h"
#include "TarselMacCore/LocalServices/ProviderEnvironmentKeys.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Kind = DetectedCLIEngine::Kind;

namespace {

// A computer made of a set of executables, a set of other files and a scripted login shell.
struct FakeComputer {
    // These paths also answer true to fileExists, so an engine need not be listed in `files` as
    // well.
    QSet<QString> executables;
    QSet<QString> files;
    // A path without an entry answers with no version at all, which is different from an empty
    // one.
    QMap<QString, QString> versions;
    QSet<QString> keychain;
    LoginShellProbe::Result shell;
    // Shows whether the login shell was asked more than once during a scan.
    int shellCalls = 0;
    // Paths whose version was asked for, in order, including those that gave no answer.
    QStringList versionRuns;

    // The lambdas capture `this`, so the computer must outlive every detector built from it, and
    // changes made to its sets later are seen by those detectors.
    MachineProviderDetector::System system()
    {
        MachineProviderDetector::System s;
        s.fileExists = [this](const QString &path) {
            return files.contains(path) || executables.contains(path);
        };
        s.isExecutable = [this](const QString &path) { return executables.contains(path); };
        s.version = [this](const QString &path) -> std::optional<QString> {
            versionRuns << path;
            if (!versions.contains(path))
                return std::nullopt;
            return versions.value(path);
        };
        s.keychainItemExists = [this](const QString &service) { return keychain.contains(service); };
        s.loginShell = [this] {
            ++shellCalls;
            return shell;
        };
        return s;
    }
};

// Takes the computer by reference because the detector keeps using it after this returns.
MachineProviderDetector detector(FakeComputer &computer, const QString &path, const QString &home = "/home/u")
{
    QMap<QString, QString> environment;
    // A null string leaves PATH out of the environment, while "" is empty but not null and sets
    // PATH to nothing. Tests use both.
    if (!path.isNull())
        environment.insert("PATH", path);
    return MachineProviderDetector(environment, home, computer.system());
}

} // namespace

TEST(MachineProviderDetector, SearchFoldersKeepPathOrderThenHomeFoldersThenTheSystemFolder)
{
    FakeComputer computer;
    // PATH splits into /usr/bin, an empty entry, relative/bin and /usr/bin again. The empty and
    // relative entries are dropped and the repeat is kept once, leaving /usr/bin ahead of the
    // eight home folders and the system folder.
    EXPECT_EQ(detector(computer, "/usr/bin::relative/bin:/usr/bin").searchDirectories(),
              (QStringList{"/usr/bin", "/home/u/.local/bin", "/home/u/.claude/local", "/home/u/.opencode/bin",
                           "/home/u/.npm-global/bin", "/home/u/.bun/bin", "/home/u/.volta/bin",
                           "/home/u/.asdf/shims", "/home/u/bin", "/usr/local/bin"}));
    // No PATH and a home that is not absolute: only the system folder.
    EXPECT_EQ(detector(computer, QString(), "home").searchDirectories(), QStringList{"/usr/local/bin"});
}

TEST(MachineProviderDetector, PathFolderWinsAndTheLoginShellIsAskedOnceForTheMissingEngines)
{
    FakeComputer computer;
    // claude exists twice, and the copy in the PATH folder must win over the one in
    // /usr/local/bin. codex and grok exist only in a folder that the login shell reports.
    computer.executables = {"/opt/a/claude", "/usr/local/bin/claude", "/shell/codex", "/shell/grok"};
    computer.shell.pathEntries = {"/opt/a", "/shell"};
    // Blank lines, padding and a second line show that the answer is reduced to its first line
    // with text, "2.0.1 (Claude Code)".
    computer.versions.insert("/opt/a/claude", "\n\n   2.0.1 (Claude Code)  \nmore");
    computer.versions.insert("/shell/codex", "codex-cli 0.5");
    const QList<DetectedCLIEngine> engines = detector(computer, "/opt/a").detectEngines();

    // An assertion, because the lines below index into the list.
    ASSERT_EQ(engines.size(), 3);
    EXPECT_EQ(engines[0], (DetectedCLIEngine{Kind::claude, "/opt/a/claude", "2.0.1 (Claude Code)", false}));
    // The first kind missing from the search folders, so this is the one that makes the detector
    // ask the login shell.
    EXPECT_EQ(engines[1], (DetectedCLIEngine{Kind::codex, "/shell/codex", "codex-cli 0.5", false}));
    // Found in the shell's folders by a later kind without asking again; no version answered.
    EXPECT_EQ(engines[2], (DetectedCLIEngine{Kind::grok, "/shell/grok", std::nullopt, false}));
    EXPECT_EQ(computer.shellCalls, 1);
    // Only the chosen path of each engine is run; /usr/local/bin/claude is never started.
    EXPECT_EQ(computer.versionRuns, (QStringList{"/opt/a/claude", "/shell/codex", "/shell/grok"}));
}

TEST(MachineProviderDetector, FirstLineOfAVersionAnswer)
{
    // Each row pins one rule: blank lines are skipped, the line is trimmed, 100 characters are cut
    // to 80, control characters are removed, and the Unicode line and paragraph separators end a
    // line like a newline. Output with no text gives no value, not an empty string.
    const struct {
        QString output;
        std::optional<QString> line;
    } cases[] = {
        {"\n\n  1.2.3  \n", "1.2.3"},
        {"\r\n\r\nv9\r\n", "v9"},
        {QString(100, u'x'), QString(80, u'x')},
        {"\n \n\t\n", std::nullopt},
        {"", std::nullopt},
        {QStringLiteral("a\u0001b\u007Fc"), "abc"},
        {QStringLiteral("\u2028first\u2029second"), "first"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MachineProviderDetector::firstLine(c.output), c.line) << c.output.toStdString();
}

TEST(MachineProviderDetector, SignInTracesAreFilesUnderAnAbsoluteHomeOrAKeychainItem)
{
    FakeComputer computer;
    computer.files = {"/home/u/.grok/user-settings.json"};
    EXPECT_TRUE(detector(computer, "").appearsSignedIn(Kind::grok));
    EXPECT_FALSE(detector(computer, "").appearsSignedIn(Kind::claude));
    // With a home that is not absolute, the file in /home/u does not count.
    EXPECT_FALSE(detector(computer, "", "home").appearsSignedIn(Kind::grok));
    // The keychain lookup does not depend on the home folder, so claude counts as signed in even
    // with the relative home below.
    computer.keychain = {"Claude Code-credentials"};
    EXPECT_TRUE(detector(computer, "", "home").appearsSignedIn(Kind::claude));
    // This platform keeps no engine sign-in in a keychain item.
    EXPECT_FALSE(MachineProviderDetector::keychainGenericPasswordExists("Claude Code-credentials"));
}

TEST(MachineProviderDetector, KeyVariablesFromTheEnvironmentAndTheLoginShellInListOrder)
{
    FakeComputer computer;
    // The shell reports names without values. The second name is not in the list of provider keys
    // and must be filtered out.
    computer.shell.environmentNames = {"ANTHROPIC_API_KEY", "NOT_A_PROVIDER_KEY"};
    // OPENAI_API_KEY is present but empty, which counts as not set.
    QMap<QString, QString> environment{{"GROQ_API_KEY", "g"}, {"OPENAI_API_KEY", ""}};
    const MachineProviderDetector scan(environment, "/home/u", computer.system());
    // ANTHROPIC_API_KEY comes from the shell and GROQ_API_KEY from the environment, yet the
    // shell's name is first: the order is that of the key list, not of the sources.
    EXPECT_EQ(scan.detectEnvironmentKeys(true),
              (QList<DetectedEnvironmentKey>{{"ANTHROPIC_API_KEY"}, {"GROQ_API_KEY"}}));
    // With false the login shell's names are left out, so only the environment's own key remains.
    EXPECT_EQ(scan.detectEnvironmentKeys(false), (QList<DetectedEnvironmentKey>{{"GROQ_API_KEY"}}));
    EXPECT_EQ(DetectedEnvironmentKey{"ANTHROPIC_API_KEY"}.providerLabel(),
              ProviderEnvironmentKeys::providerLabel("ANTHROPIC_API_KEY"));
}

TEST(MachineProviderDetector, SummaryNamesEveryFinding)
{
    EXPECT_EQ(MachineProviderScan{}.summary(), "nothing");
    EXPECT_TRUE(MachineProviderScan{}.isEmpty());
    // One finding of each sort, to fix the order in the sentence: engines, then local servers,
    // then key variables.
    const MachineProviderScan scan{{{Kind::codex, "/b/codex", std::nullopt, true}},
                                   {{LocalModelServer::Kind::ollama, "http://127.0.0.1:11434/v1", {"m"}}},
                                   {{"XAI_API_KEY"}}};
    EXPECT_EQ(scan.summary(), "Codex (signed in), Ollama (1 models), XAI_API_KEY");
}

TEST(MachineProviderDetector, ScanWithoutLocalDetectorRunsTheEngineHalf)
{
    FakeComputer computer;
    computer.executables = {"/usr/local/bin/opencode"};
    // The sign-in trace for opencode, which is why the expected engine ends in true.
    computer.files = {"/home/u/.local/share/opencode/auth.json"};
    // PATH is empty here, so the engine is found through the fixed system folder. Passing no local
    // detector leaves the server list empty.
    const MachineProviderScan scan = TestSupport::runTask(detector(computer, "").scan(std::nullopt));
    EXPECT_EQ(scan.engines,
              (QList<DetectedCLIEngine>{{Kind::opencode, "/usr/local/bin/opencode", std::nullopt, true}}));
    EXPECT_TRUE(scan.localServers.isEmpty());
}

// ---- the real computer, with fake engines ----

namespace {

// Returns void because ASSERT_TRUE can only be used in such a function.
void writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // The execute permission is what makes the detector accept the file as an engine.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Five executables named after the engines, each answering "--version" with its own line.
QString fakeEngines(const QTemporaryDir &dir)
{
    // The folder lies inside the caller's temporary directory, so it disappears with it; `dir`
    // must stay alive for the whole scan.
    const QString folder = dir.filePath("engines");
    QDir().mkpath(folder);
    for (const Kind kind : DetectedCLIEngine::allKinds()) {
        const QString name = DetectedCLIEngine::rawValue(kind);
        // For claude this writes a script that prints "claude 1.0.0", so each version shows which
        // file was run.
        writeScript(folder + '/' + name, "#!/bin/sh\necho \"" + name.toUtf8() + " 1.0.0\"\n");
    }
    return folder;
}

// Keeps the order of the scan, so comparing with allKinds() checks the order as well as the
// presence of each kind.
QList<Kind> kindsOf(const QList<DetectedCLIEngine> &engines)
{
    QList<Kind> kinds;
    for (const DetectedCLIEngine &engine : engines)
        kinds << engine.kind;
    return kinds;
}

} // namespace

TEST(MachineProviderDetectorLive, FindsFakeEnginesOnPathWithTheirVersions)
{
    QTemporaryDir dir;
    const QString folder = fakeEngines(dir);
    const QString home = dir.filePath("home");
    QDir().mkpath(home + "/.codex");
    // Opening for writing creates an empty file, which is enough: the sign-in trace is its
    // existence, not its content.
    QFile(home + "/.codex/auth.json").open(QIODevice::WriteOnly);
    auto system = MachineProviderDetector::System::live();
    // Everything else is the real system. The login shell is replaced so that the profile of
    // whoever runs the test has no influence.
    system.loginShell = [] { return LoginShellProbe::Result{}; };
    const MachineProviderDetector scan({{"PATH", folder}}, home, system);
    const QList<DetectedCLIEngine> engines = scan.detectEngines();
    EXPECT_EQ(kindsOf(engines), DetectedCLIEngine::allKinds());
    // Guards the indexing below and must change if an engine kind is added.
    ASSERT_EQ(engines.size(), 5);
    EXPECT_EQ(engines[0].path, folder + "/claude");
    EXPECT_EQ(engines[0].version, "claude 1.0.0");
    EXPECT_FALSE(engines[0].appearsSignedIn);
    // Index 1 is codex, the only engine with a sign-in file in this home.
    EXPECT_TRUE(engines[1].appearsSignedIn);
}

TEST(MachineProviderDetectorLive, FindsFakeEnginesThroughALoginShellProfile)
{
    // Each shell is paired with a file it reads when started as a login shell.
    const struct {
        const char *shell;
        const char *profile;
    } shells[] = {{"bash", ".bash_profile"}, {"zsh", ".zprofile"}};
    for (const auto &shell : shells) {
        const QString program = QStandardPaths::findExecutable(shell.shell);
        if (program.isEmpty()) {
            // A missing shell fails the test instead of skipping it, but the loop still tries the
            // other one.
            ADD_FAILURE() << shell.shell << " is not installed";
            continue;
        }
        QTemporaryDir dir;
        const QString folder = fakeEngines(dir);
        const QString home = dir.filePath("home");
        QDir().mkpath(home);
        QFile profile(home + '/' + shell.profile);
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // $PATH is written as it stands and expanded by the shell at startup, which puts the
        // engines' folder ahead of what was there.
        profile.write("export PATH=\"" + folder.toUtf8() + ":$PATH\"\n");
        profile.close();

        auto system = MachineProviderDetector::System::live();
        // The program and home are captured by value, so the lambda does not depend on this
        // iteration's variables.
        system.loginShell = [program, home] {
            // Runs the real shell with the temporary home, so it reads the profile written above.
            // No output becomes an empty result, and the scan then finds no engines there.
            const std::optional<QString> output =
                LoginShellProbe::runShell(program, home, LoginShellProbe::script());
            return output ? LoginShellProbe::parse(*output) : LoginShellProbe::Result{};
        };
        // PATH cleared: only the login shell can lead to them.
        const MachineProviderDetector scan({}, home, system);
        const QList<DetectedCLIEngine> engines = scan.detectEngines();
        EXPECT_EQ(kindsOf(engines), DetectedCLIEngine::allKinds()) << shell.shell;
        // The check above does not stop the test, so front() needs its own guard against an empty
        // list.
        if (!engines.isEmpty())
            EXPECT_EQ(engines.front().path, folder + "/claude") << shell.shell;
    }
}
