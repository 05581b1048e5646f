/*
 * Pins down how a usable Node is found, from the list of places to the final report. FakeMachine
 * stands in for the disk, the version check and the login shell, and locator() joins it to an
 * environment, a home folder and the default requirement. The tests follow the search in its own
 * order: candidates() gives paths, versionDirectories() orders the folders of one root, and
 * locate() examines the paths and reports the choice with what it tried. Failure messages are
 * compared word for word, and parsing of versions, ranges and manifests is tested without a
 * machine.
 */
#include "TarselMacCore/LocalServices/NodeRuntime.h"

#include <gtest/gtest.h>

// Where Node is looked for, which one is chosen, and the sentence when none will do; against a fake file
// system whose executables answer the versions given.

namespace {

using namespace TarselMacCore;
using Source = NodeRuntime::Source;
using Outcome = NodeCandidateResult::Outcome;

// The closures from system() capture this machine, so it must outlive the locator built from it
// and stay at one address. They read the maps on each call, so later changes to the maps are seen.
struct FakeMachine {
    // Executable path -> what it prints for --version (empty: prints nothing).
    QMap<QString, QString> executables;
    // Folder path to the names inside it; a path that is not listed reads as an empty folder.
    QMap<QString, QStringList> folders;
    std::optional<QString> loginShellNode;
    // Counted because the login shell is the last resort, and the tests check that it is left
    // alone when another place was enough.
    int loginShellAsked = 0;

    NodeRuntimeLocator::System system()
    {
        NodeRuntimeLocator::System system;
        system.isExecutable = [this](const QString &path) { return executables.contains(path); };
        system.listDirectory = [this](const QString &path) { return folders.value(path); };
        system.nodeVersion = [this](const QString &path) -> std::optional<QString> {
            // An executable with empty text exists but yields no version, which is a different
            // case from a path that is absent.
            const QString text = executables.value(path);
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        };
        system.loginShellNode = [this] {
            ++loginShellAsked;
            return loginShellNode;
        };
        return system;
    }
};

// The environment is exactly what the test passes: with no PATH entry there are no PATH
// candidates, whatever the computer running the test has set.
NodeRuntimeLocator locator(FakeMachine &machine, QMap<QString, QString> environment,
                           std::optional<QString> bundled = std::nullopt, QString home = u"/h"_qs)
{
    return NodeRuntimeLocator{std::move(environment), std::move(home), std::move(bundled),
                              NodeRequirement::repositoryDefault(), machine.system()};
}

TEST(NodeRuntimeLocator, looksInEveryPlaceInOrderOnce)
{
    FakeMachine machine;
    // The names "lts" and "system" are not versions and are dropped, and the rest go newest first.
    // Sorting stays within one root: v22.3.0 from here still comes before v24.0.0 from the fnm
    // folder, because the places themselves have a fixed order.
    machine.folders[u"/h/.nvm/versions/node"_qs] = {u"v22.3.0"_qs, u"lts"_qs, u"v23.6.0"_qs, u"system"_qs};
    machine.folders[u"/h/.local/share/fnm/node-versions"_qs] = {u"v24.0.0"_qs};
    machine.folders[u"/h/.fnm/node-versions"_qs] = {u"23.4.0"_qs};
    machine.folders[u"/h/.local/share/mise/installs/node"_qs] = {u"23.5"_qs};
    const NodeRuntimeLocator search = locator(
        machine,
        {{u"TARSEL_NODE"_qs, u" /custom/node\n"_qs}, {u"PATH"_qs, u"/usr/bin:relative::/opt/bin/"_qs}},
        u"/app/share/tarsel/node/bin/node"_qs);
    // The explicit path loses its surrounding space and newline. Of the four PATH parts,
    // "relative" and the empty one are dropped, and "/opt/bin/" gives "/opt/bin/node" without a
    // doubled slash.
    const QList<std::pair<QString, Source>> expected{
        {u"/custom/node"_qs, Source::explicitPath},
        {u"/app/share/tarsel/node/bin/node"_qs, Source::bundled},
        {u"/usr/bin/node"_qs, Source::processPath},
        {u"/opt/bin/node"_qs, Source::processPath},
        {u"/h/.local/bin/node"_qs, Source::userInstall},
        {u"/h/.volta/bin/node"_qs, Source::userInstall},
        {u"/h/.nvm/versions/node/v23.6.0/bin/node"_qs, Source::userInstall},
        {u"/h/.nvm/versions/node/v22.3.0/bin/node"_qs, Source::userInstall},
        {u"/h/.local/share/fnm/node-versions/v24.0.0/installation/bin/node"_qs, Source::userInstall},
        {u"/h/.fnm/node-versions/23.4.0/installation/bin/node"_qs, Source::userInstall},
        {u"/h/.asdf/shims/node"_qs, Source::userInstall},
        {u"/h/.local/share/mise/installs/node/23.5/bin/node"_qs, Source::userInstall},
        {u"/usr/local/bin/node"_qs, Source::system},
        // "/usr/bin/node" came through PATH first and keeps that source.
    };
    // No executables were set on this machine, yet every path is listed: candidates() names places
    // to look, and whether something is there is decided later by locate().
    EXPECT_EQ(search.candidates(), expected);

    const NodeRuntimeLocator blank =
        locator(machine, {{u"TARSEL_NODE"_qs, u" \t\n"_qs}}, std::nullopt, u"relative"_qs);
    // With no PATH to claim it first, "/usr/bin/node" now appears under the system source, after
    // "/usr/local/bin/node".
    const QList<std::pair<QString, Source>> systemOnly{{u"/usr/local/bin/node"_qs, Source::system},
                                                       {u"/usr/bin/node"_qs, Source::system}};
    EXPECT_EQ(blank.candidates(), systemOnly) << "a blank TARSEL_NODE and a relative home add nothing";
}

TEST(NodeRuntimeLocator, keepsTheEightNewestVersionFoldersInListingOrderAmongEquals)
{
    FakeMachine machine;
    // Ten names: "latest" is no version, which leaves nine, and the limit of eight then cuts
    // v1.0.0 as the oldest. "v9.0.0" and "9.0.0" are the same version, so they keep the order in
    // which they were listed.
    machine.folders[u"/root"_qs] = {u"v1.0.0"_qs, u"v9.0.0"_qs, u"9.0.0"_qs,  u"v2.0.0"_qs, u"v3.0.0"_qs,
                                    u"v4.0.0"_qs, u"v5.0.0"_qs, u"v6.0.0"_qs, u"v7.0.0"_qs, u"latest"_qs};
    EXPECT_EQ(locator(machine, {}).versionDirectories(u"/root"_qs),
              (QStringList{u"v9.0.0"_qs, u"9.0.0"_qs, u"v7.0.0"_qs, u"v6.0.0"_qs, u"v5.0.0"_qs, u"v4.0.0"_qs,
                           u"v3.0.0"_qs, u"v2.0.0"_qs}));
}

TEST(NodeRuntimeLocator, choosesTheExplicitOneAtOnceAndOtherwiseTheNewest)
{
    struct Case {
        const char *name;
        QMap<QString, QString> environment;
        QMap<QString, QString> executables;
        QMap<QString, QStringList> folders;
        std::optional<QString> loginShell;
        // None when no candidate satisfies the requirement.
        std::optional<NodeRuntime> expected;
        // Compared in order. A place where no executable exists leaves no entry, with one
        // exception: an explicit path that cannot be used is recorded as missing, so the user's
        // own setting does not vanish from the report.
        QList<NodeCandidateResult> tried;
    };
    const QString nvm = u"/h/.nvm/versions/node"_qs;
    // An accepted explicit path ends the search, so in the first case the newer 24.1.0 is not even
    // examined. Otherwise every existing candidate is examined before choosing: 24.1.0 from the
    // system beats 23.6.0 from nvm although nvm is looked at earlier. With 23.4.0 in both /a and
    // /b, the earlier /a is kept, so a later candidate has to be strictly newer to win.
    const Case cases[] = {
        {"an explicit 23.5 beats a newer system Node",
         {{u"TARSEL_NODE"_qs, u"/custom/node"_qs}},
         {{u"/custom/node"_qs, u"v23.5.0\n"_qs}, {u"/usr/local/bin/node"_qs, u"v24.1.0"_qs}},
         {},
         std::nullopt,
         NodeRuntime{u"/custom/node"_qs, {23, 5, 0}, Source::explicitPath},
         {{u"/custom/node"_qs, Source::explicitPath, Outcome::accepted, {23, 5, 0}}}},
        {"the newest wins although nvm comes first",
         {},
         {{nvm + u"/v23.6.0/bin/node"_qs, u"v23.6.0"_qs}, {u"/usr/local/bin/node"_qs, u"v24.1.0"_qs}},
         {{nvm, {u"v23.6.0"_qs}}},
         std::nullopt,
         NodeRuntime{u"/usr/local/bin/node"_qs, {24, 1, 0}, Source::system},
         {{nvm + u"/v23.6.0/bin/node"_qs, Source::userInstall, Outcome::accepted, {23, 6, 0}},
          {u"/usr/local/bin/node"_qs, Source::system, Outcome::accepted, {24, 1, 0}}}},
        {"among equal versions the earlier one",
         {{u"PATH"_qs, u"/a:/b"_qs}},
         {{u"/a/node"_qs, u"v23.4.0"_qs}, {u"/b/node"_qs, u"23.4.0"_qs}},
         {},
         std::nullopt,
         NodeRuntime{u"/a/node"_qs, {23, 4, 0}, Source::processPath},
         {{u"/a/node"_qs, Source::processPath, Outcome::accepted, {23, 4, 0}},
          {u"/b/node"_qs, Source::processPath, Outcome::accepted, {23, 4, 0}}}},
        {"a relative or too old explicit one is reported and the search goes on",
         {{u"TARSEL_NODE"_qs, u"node"_qs}, {u"PATH"_qs, u"/a"_qs}},
         {{u"/a/node"_qs, u"v20.0.0"_qs}, {u"/usr/bin/node"_qs, u"v23.4.1"_qs}},
         {},
         std::nullopt,
         NodeRuntime{u"/usr/bin/node"_qs, {23, 4, 1}, Source::system},
         {{u"node"_qs, Source::explicitPath, Outcome::missing, {}},
          {u"/a/node"_qs, Source::processPath, Outcome::tooOld, {20, 0, 0}},
          {u"/usr/bin/node"_qs, Source::system, Outcome::accepted, {23, 4, 1}}}},
        {"found only through the login shell",
         {},
         {{u"/h/.cargo/bin/node"_qs, u"v23.4.0"_qs}},
         {},
         u"/h/.cargo/bin/node"_qs,
         NodeRuntime{u"/h/.cargo/bin/node"_qs, {23, 4, 0}, Source::loginShell},
         {{u"/h/.cargo/bin/node"_qs, Source::loginShell, Outcome::accepted, {23, 4, 0}}}},
        {"the login shell's answer already tried is not examined again",
         {},
         {{u"/usr/bin/node"_qs, u"v18.19.0"_qs}},
         {},
         u"/usr/bin/node"_qs,
         std::nullopt,
         {{u"/usr/bin/node"_qs, Source::system, Outcome::tooOld, {18, 19, 0}}}},
        {"a silent executable",
         {{u"PATH"_qs, u"/mute"_qs}},
         {{u"/mute/node"_qs, QString()}},
         {},
         std::nullopt,
         std::nullopt,
         {{u"/mute/node"_qs, Source::processPath, Outcome::versionUnreadable, {}}}},
    };
    for (const Case &c : cases) {
        FakeMachine machine;
        machine.executables = c.executables;
        machine.folders = c.folders;
        machine.loginShellNode = c.loginShell;
        const NodeRuntimeReport report = locator(machine, c.environment).locate();
        EXPECT_EQ(report.runtime, c.expected) << c.name;
        EXPECT_EQ(report.tried, c.tried) << c.name;
        // Expects 0 when another place supplied the runtime, and 1 when nothing did or the shell
        // itself did. In the 18.19.0 case the shell is asked once but names a path already tried,
        // so the count is 1 while tried still has one entry.
        EXPECT_EQ(machine.loginShellAsked, c.expected && c.expected->source != Source::loginShell ? 0 : 1)
            << c.name << ": the login shell is asked only when everything else failed";
    }
}

TEST(NodeRuntimeLocator, theFailureSentenceNamesWhatWasFoundOrWhereItLooked)
{
    // No executables, folders, environment or login shell answer, so the report is empty and the
    // message lists the places searched instead of the finds.
    FakeMachine nothing;
    const NodeRuntimeReport empty = locator(nothing, {}).locate();
    EXPECT_EQ(
        empty.failureMessage(),
        u"Tarsel could not find Node 23.4 or newer. No Node was found in TARSEL_NODE, the app's PATH, nvm, "
        "Volta, fnm, mise, asdf, ~/.local/bin, /usr/local/bin, /usr/bin or your login shell. Install Node "
        "23 or newer (for example `nvm install --lts`), or set TARSEL_NODE to the full path of a Node "
        "binary, then reopen Tarsel."_qs);

    FakeMachine old;
    for (const char *folder : {"/a", "/b", "/c", "/d", "/e"})
        old.executables[QLatin1String(folder) + u"/node"_qs] = u"v20.1.0"_qs;
    // Replaces the version set by the loop. Output that cannot be read as a version is worded like
    // no output at all: "did not report a version".
    old.executables[u"/c/node"_qs] = u"not a version"_qs;
    const NodeRuntimeReport five = locator(old, {{u"PATH"_qs, u"/a:/b:/c:/d:/e"_qs}}).locate();
    // Five candidates were found but the sentence stops after four, so /e/node is not mentioned.
    EXPECT_EQ(
        five.failureMessage(),
        u"Tarsel could not find Node 23.4 or newer. It found only: /a/node (v20.1.0, too old); /b/node "
        "(v20.1.0, too old); /c/node (did not report a version); /d/node (v20.1.0, too old). Install Node 23 "
        "or newer (for example `nvm install --lts`), or set TARSEL_NODE to the full path of a Node binary, "
        "then reopen Tarsel."_qs);
}

TEST(NodeVersion, readsVersionsAndRanges)
{
    struct VersionCase {
        QString text;
        std::optional<NodeVersion> expected;
    };
    // Space around the text, a leading v in either case and anything after "-", "+" or a space are
    // ignored, and parts left out count as 0, so "V22" is 22.0.0. Four parts, an empty part, a
    // seven-digit number, digits outside ASCII and text without a number give none instead of a
    // guess.
    const VersionCase versions[] = {
        {u" v22.11.0\n"_qs, NodeVersion{22, 11, 0}},
        {u"V22"_qs, NodeVersion{22, 0, 0}},
        {u"22.3"_qs, NodeVersion{22, 3, 0}},
        {u"22.3.0-nightly"_qs, NodeVersion{22, 3, 0}},
        {u"22.3.0+build"_qs, NodeVersion{22, 3, 0}},
        {u"22.3.0 extra"_qs, NodeVersion{22, 3, 0}},
        {u"1.2.3.4"_qs, std::nullopt},
        {u"22..1"_qs, std::nullopt},
        {u"1234567"_qs, std::nullopt},
        {u"２２"_qs, std::nullopt},
        {u"-1"_qs, std::nullopt},
        {u"lts"_qs, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const VersionCase &c : versions)
        EXPECT_EQ(NodeVersion::parse(c.text), c.expected) << c.text.toStdString();

    struct RangeCase {
        QString range;
        std::optional<NodeVersion> minimum;
    };
    // A range is reduced to its inclusive lower bound: ">=18.17.0 <21" gives 18.17.0, and "^20 ||
    // ^22" gives 20.0.0, the lower of its two alternatives. Ranges such as ">18", "<22", "18.x"
    // and "*" give no requirement at all, so a caller must handle none.
    const RangeCase ranges[] = {
        {u"^20 || ^22"_qs, NodeVersion{20, 0, 0}},
        {u">=18.17.0 <21"_qs, NodeVersion{18, 17, 0}},
        {u" >= 23.4 "_qs, NodeVersion{23, 4, 0}},
        {u"~22.1"_qs, NodeVersion{22, 1, 0}},
        {u"=20.3.1"_qs, NodeVersion{20, 3, 1}},
        {u">18"_qs, std::nullopt},
        {u"<22"_qs, std::nullopt},
        {u"18.x"_qs, std::nullopt},
        {u"*"_qs, std::nullopt},
    };
    for (const RangeCase &c : ranges) {
        const auto requirement = NodeRequirement::fromEnginesRange(c.range);
        // Unwraps the requirement first, so an unreadable range compares as none instead of being
        // dereferenced.
        EXPECT_EQ(requirement ? std::optional(requirement->minimum) : std::nullopt, c.minimum)
            << c.range.toStdString();
    }
    EXPECT_EQ(NodeRequirement::fromPackageJSON(R"({"engines":{"node":">=20"}})"),
              (NodeRequirement{NodeVersion{20, 0, 0}}));
    // A number instead of a string, engines that is not an object, a root that is not an object
    // and broken JSON all end as none, without an exception.
    for (const char *manifest : {R"({"engines":{"node":20}})", R"({"engines":">=20"})", "[1]", "{"})
        EXPECT_EQ(NodeRequirement::fromPackageJSON(manifest), std::nullopt) << manifest;
    // The description stops at the minor version, the same wording that the failure sentences
    // above begin with.
    EXPECT_EQ(NodeRequirement::repositoryDefault().description(), u"Node 23.4 or newer"_qs);
    EXPECT_EQ(NodeRuntime::label(Source::loginShell), u"your login shell"_qs);
    EXPECT_EQ(NodeRuntime::label(Source::system), u"system"_qs);
    // The name must match a source; an unknown one gives none and does not fall back to a default.
    EXPECT_EQ(NodeRuntime::fromString(u"userInstall"_qs), Source::userInstall);
    EXPECT_EQ(NodeRuntime::fromString(u"Explicit"_qs), std::nullopt);
}

} // namespace
