/*
 * Builds small folder trees in a temporary directory and runs the discovery over them with a
 * simulated Node probe, so no real Node is executed. The fixture's discover() supplies the folders
 * and HOME, and each test varies the environment, the saved data folder, the resource folder or
 * the map of known Node versions. The tests also pin which problem is reported first: an unusable
 * data folder ends the discovery before Node is looked for, and absent program files outrank an
 * absent Node.
 */
#include "TarselMacCore/LocalServices/LocalServiceLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Where the local programs and their data are found: the data folder's candidates in their order, an
// installed resource folder against a development checkout, and the Node requirement each of them sets.

namespace {

using namespace TarselMacCore;

void writeFile(const QString &path, const QByteArray &content)
{
    // The parent folders are created first because opening a file for writing does not create
    // them. A failed ASSERT below leaves only this helper, not the calling test, which then
    // continues without the file.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An installed resource folder with every file the programs need to start; `engines` is the server's range.
void writeInstalledTree(const QString &resources, const QByteArray &engines)
{
    // Empty entry files are enough, since discovery accepts this tree without running them. Only
    // the server's manifest needs real content, because the Node range is read from it.
    writeFile(resources + u"/server/index.js"_qs, "");
    writeFile(resources + u"/server/package.json"_qs,
              R"({"type":"module","engines":{"node":")" + engines + R"("}})");
    writeFile(resources + u"/companion/index.js"_qs, "");
    writeFile(resources + u"/package.json"_qs, R"({"type":"module"})");
    // The folder inside node_modules makes the tree resemble an installation; the tests that take
    // something away remove node_modules as a whole.
    QDir().mkpath(resources + u"/node_modules/better-sqlite3"_qs);
}

// Holds one temporary tree and one simulated system per test. The tests steer the Node search by
// changing `versions`, not by replacing the probe.
class LocalServiceDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        home = folder.filePath(u"home"_qs);
        share = folder.filePath(u"share"_qs);
        QDir().mkpath(home);
        // Both lambdas look into `versions` when they are called, so a test can change the map
        // between two discoveries without setting the probe again. A path counts as executable
        // exactly when it is a key of the map.
        system.isExecutable = [this](const QString &path) { return versions.contains(path); };
        system.nodeVersion = [this](const QString &path) { return std::optional(versions.value(path)); };
    }

    // Leaving out `saved` or `resources` means that no data folder was chosen and that nothing is
    // installed. HOME is always replaced, which keeps the default data folder inside the temporary
    // tree. PATH is not added, yet /usr/bin/node is expected to be found.
    LocalServiceDiscovery discover(QMap<QString, QString> environment, std::optional<QString> saved = {},
                                   std::optional<QString> resources = {})
    {
        environment.insert(u"HOME"_qs, home);
        return LocalServiceLayout::discoverWithReport(
            environment, LocalServiceLayout::Folders{home, share, std::move(resources), std::move(saved)},
            system);
    }

    QTemporaryDir folder;
    QString home;
    QString share;
    QMap<QString, QString> versions{{u"/usr/bin/node"_qs, u"v23.4.0"_qs}};
    NodeRuntimeLocator::System system;
};

TEST_F(LocalServiceDiscoveryTest, theFirstDataFolderCandidatePresentDecides)
{
    // The checkout holds a manifest and no build output. That is enough for a development layout,
    // so these cases depend on the data folder alone.
    const QString repo = folder.filePath(u"repo"_qs);
    writeFile(repo + u"/package.json"_qs, R"({"engines":{"node":">=20"}})");
    // The target of the link has to exist, because the linked case expects the resolved path and
    // not the name of the link.
    const QString real = folder.filePath(u"real-data"_qs);
    QDir().mkpath(real);
    QFile::link(real, folder.filePath(u"linked-data"_qs));
    const QString packagedDefault = share + u"/Tarsel/com.tarsel.app.native/server-data"_qs;

    // A case without a data root expects the discovery to stop. The first candidate that is set
    // decides, even when it is unusable: a saved "relative/data" fails a packaged run although
    // ZUV_DATA_DIR names a good folder, and nothing falls through to the next candidate.
    struct Case {
        const char *name;
        QMap<QString, QString> environment;
        std::optional<QString> saved;
        std::optional<QString> dataRoot; // none: unusable
    };
    const QString development = u"TARSEL_REPO_ROOT"_qs;
    // Packaged runs look at the saved folder, then ZUV_DATA_DIR, then the folder below `share`.
    // Development runs skip the saved one and end with ~/.tarsel. The two sources treat relative
    // paths differently: a saved one is refused, while "here-data" from the environment is
    // completed with the current folder.
    const Case cases[] = {
        {"development ignores a saved relative path",
         {{development, repo}, {u"ZUV_DATA_DIR"_qs, real}},
         u"relative/data"_qs,
         real},
        {"a saved relative path in a packaged run",
         {{u"ZUV_DATA_DIR"_qs, real}},
         u"relative/data"_qs,
         std::nullopt},
        {"a saved blank path", {{u"ZUV_DATA_DIR"_qs, real}}, u"  "_qs, std::nullopt},
        {"a saved absolute path",
         {{u"ZUV_DATA_DIR"_qs, real}},
         folder.filePath(u"chosen"_qs),
         folder.filePath(u"chosen"_qs)},
        {"development ignores the saved one and defaults to ~/.tarsel",
         {{development, repo}},
         folder.filePath(u"chosen"_qs),
         home + u"/.tarsel"_qs},
        {"a blank ZUV_DATA_DIR", {{u"ZUV_DATA_DIR"_qs, u" \n"_qs}}, std::nullopt, std::nullopt},
        {"a relative ZUV_DATA_DIR is taken in the current folder",
         {{u"ZUV_DATA_DIR"_qs, u"here-data"_qs}},
         std::nullopt,
         QDir::current().absoluteFilePath(u"here-data"_qs)},
        {"a linked folder by its resolved path",
         {{u"ZUV_DATA_DIR"_qs, folder.filePath(u"linked-data"_qs)}},
         std::nullopt,
         real},
        {"the packaged default", {}, std::nullopt, packagedDefault},
    };
    for (const Case &c : cases) {
        // No resources are passed in this first run, so a packaged case cannot yield a layout yet
        // and its data folder can be read only from the second run below.
        const LocalServiceDiscovery discovery = discover(c.environment, c.saved);
        if (!c.dataRoot) {
            ASSERT_TRUE(discovery.issue.has_value()) << c.name;
            EXPECT_TRUE(std::holds_alternative<LocalServiceDiscoveryIssue::DataRootUnavailable>(
                discovery.issue->kind))
                << c.name;
            EXPECT_FALSE(discovery.node.has_value()) << c.name << ": no Node search without a data folder";
            continue;
        }
        // Packaged runs without resources end with the missing files; the data folder was chosen first.
        const bool developmentRun = c.environment.contains(development);
        // Only a development case has a layout to inspect at this point, because its program files
        // come from the checkout.
        if (developmentRun) {
            ASSERT_TRUE(discovery.layout.has_value()) << c.name;
            EXPECT_EQ(discovery.layout->dataRoot, *c.dataRoot) << c.name;
        } else {
            ASSERT_TRUE(discovery.issue.has_value()) << c.name;
            EXPECT_TRUE(
                std::holds_alternative<LocalServiceDiscoveryIssue::ServerFilesMissing>(discovery.issue->kind))
                << c.name;
            // The hash of the case name gives each case its own resource folder, so no case
            // depends on a tree written by an earlier one.
            const QString resources =
                folder.filePath(u"res-"_qs) + QString::number(qHash(QLatin1String(c.name)));
            writeInstalledTree(resources, ">=20");
            const LocalServiceDiscovery packaged = discover(c.environment, c.saved, resources);
            ASSERT_TRUE(packaged.layout.has_value()) << c.name;
            EXPECT_EQ(packaged.layout->dataRoot, *c.dataRoot) << c.name;
        }
    }
    // Discovery creates these two folders itself as a side effect, unlike the data folder.
    EXPECT_TRUE(QDir(share + u"/Tarsel/com.tarsel.app.native/user-data"_qs).exists());
    EXPECT_TRUE(QDir(share + u"/Tarsel/com.tarsel.app.native/companion"_qs).exists());
    EXPECT_FALSE(QDir(packagedDefault).exists()) << "the data folder itself is not created";

    // Something already at the packaged folder is used in a packaged run, never in a development one.
    QDir().mkpath(packagedDefault);
    // The second argument tells a packaged run from a development one; the folder on disk is the
    // same for both calls.
    EXPECT_EQ(LocalServiceLayout::existingNativeBetaDataRoot(share, true), packagedDefault);
    EXPECT_EQ(LocalServiceLayout::existingNativeBetaDataRoot(share, false), std::nullopt);
}

TEST_F(LocalServiceDiscoveryTest, anInstalledResourceFolderWinsOverACheckout)
{
    const QString resources = folder.filePath(u"install/share/tarsel"_qs);
    // The installed server asks for more than the checkout: its manifest is the one read.
    writeInstalledTree(resources, ">=23.5");
    const QString repo = folder.filePath(u"repo"_qs);
    writeFile(repo + u"/package.json"_qs, R"({"engines":{"node":">=20"}})");

    // The only Node known here is v23.4.0. It would satisfy the checkout's ">=20" but not the
    // installed ">=23.5", so the failure shows which manifest was read.
    const LocalServiceDiscovery tooOld = discover({{u"TARSEL_REPO_ROOT"_qs, repo}}, std::nullopt, resources);
    ASSERT_TRUE(tooOld.issue.has_value());
    EXPECT_TRUE(std::holds_alternative<LocalServiceDiscoveryIssue::NodeNotFound>(tooOld.issue->kind));
    // A range without a patch number is completed with zero. The parentheses keep the commas of
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(tooOld.node->requirement.minimum, (NodeVersion{23, 5, 0}));

    // Its own Node is tried before PATH and is taken at once.
    versions.insert(resources + u"/node/bin/node"_qs, u"v23.5.1"_qs);
    // The system Node is made newer on purpose: 24.0.0 would win a search for the newest version,
    // so picking 23.5.1 shows that the bundled one is not compared with it.
    versions.insert(u"/usr/bin/node"_qs, u"v24.0.0"_qs);
    const LocalServiceDiscovery packaged =
        discover({{u"TARSEL_REPO_ROOT"_qs, repo}}, std::nullopt, resources);
    ASSERT_TRUE(packaged.layout.has_value());
    EXPECT_EQ(packaged.layout->serverEntry, resources + u"/server/index.js"_qs);
    // The tree has no "ui" folder, and the layout is still complete: the path is derived from the
    // resource folder and is not one of the required files.
    EXPECT_EQ(packaged.layout->staticDir, resources + u"/ui"_qs);
    EXPECT_EQ(packaged.layout->companionEntry, resources + u"/companion/index.js"_qs);
    // An installed run sets no working directory, whereas a development run uses the checkout.
    EXPECT_EQ(packaged.layout->workingDirectory, std::nullopt);
    EXPECT_EQ(packaged.layout->node, resources + u"/node/bin/node"_qs);
    EXPECT_EQ(packaged.layout->nodeRuntime->source, NodeRuntime::Source::bundled);

    // An empty TARSEL_REPO_ROOT is development mode without a checkout.
    const LocalServiceDiscovery noCheckout = discover({{u"TARSEL_REPO_ROOT"_qs, QString()}});
    ASSERT_TRUE(noCheckout.issue.has_value());
    EXPECT_TRUE(
        std::holds_alternative<LocalServiceDiscoveryIssue::ServerFilesMissing>(noCheckout.issue->kind));
    // Without a manifest to read, the built-in requirement applies, and it is reported even though
    // the discovery failed.
    EXPECT_EQ(noCheckout.node->requirement, NodeRequirement::repositoryDefault());
}

TEST_F(LocalServiceDiscoveryTest, missingProgramFilesAreNamedBeforeAnyNodeAdvice)
{
    // Each file an installed program needs, removed in turn: the issue names it, with or without a Node.
    const QString resources = folder.filePath(u"usr/share/tarsel"_qs);
    // The list mixes files and a folder, and each entry is relative to the resource folder. The
    // folder is removed with everything inside it.
    const char *const needed[] = {"server/index.js", "server/package.json", "companion/index.js",
                                  "package.json", "node_modules"};
    for (const char *relative : needed) {
        for (const bool withNode : {true, false}) {
            // The tree is rebuilt in every round, since the round before left one entry out and
            // discovery would otherwise have two to choose from.
            QDir(resources).removeRecursively();
            writeInstalledTree(resources, ">=20");
            const QString path = resources + u'/' + QLatin1String(relative);
            if (QFileInfo(path).isDir())
                ASSERT_TRUE(QDir(path).removeRecursively());
            else
                ASSERT_TRUE(QFile::remove(path));
            // A Node that meets the manifest's range and, where the manifest is missing, the default.
            versions.clear();
            if (withNode)
                versions.insert(u"/usr/bin/node"_qs, u"v23.5.0"_qs);
            const LocalServiceDiscovery discovery = discover({}, std::nullopt, resources);
            ASSERT_TRUE(discovery.issue.has_value()) << relative;
            // The pointer is null for any other kind of issue, so the assertion has to come before
            // the path is read through it.
            const auto *missing =
                std::get_if<LocalServiceDiscoveryIssue::ServerFilesMissing>(&discovery.issue->kind);
            ASSERT_NE(missing, nullptr) << relative << (withNode ? " with a Node" : " without a Node");
            EXPECT_EQ(missing->missingFile, path) << relative;
            const QString message = discovery.issue->message();
            EXPECT_TRUE(
                message.startsWith(u"This Tarsel installation is incomplete: "_qs + path + u" is missing"_qs))
                << message.toStdString();
            // Advice to install Node would mislead here, because a suitable Node would not bring
            // the file back. When one was found, the message says instead that it is fine.
            EXPECT_FALSE(message.contains(u"Install Node"_qs)) << message.toStdString();
            EXPECT_EQ(message.contains(u"Node v23.5.0 at /usr/bin/node is fine"_qs), withNode)
                << message.toStdString();
        }
    }

    // A build that was neither installed nor started from a checkout: the server files are what it lacks,
    // also when no Node is found.
    versions.clear();
    // With neither resources nor a checkout there is no path to name, so the message speaks of the
    // build as a whole and not of an incomplete installation.
    const LocalServiceDiscovery bare = discover({});
    ASSERT_TRUE(bare.issue.has_value());
    EXPECT_TRUE(std::holds_alternative<LocalServiceDiscoveryIssue::ServerFilesMissing>(bare.issue->kind));
    EXPECT_TRUE(bare.issue->message().startsWith(
        u"This Tarsel build does not include the local server files, so it cannot start the server or the "
        "companion. For a development build"_qs))
        << bare.issue->message().toStdString();

    // The complete tree runs on Node 20, as its manifest says.
    versions = {{u"/usr/bin/node"_qs, u"v20.1.0"_qs}};
    writeInstalledTree(resources, ">=20");
    const LocalServiceDiscovery complete = discover({}, std::nullopt, resources);
    // The issue is read only if there is one, since this text is also evaluated when the layout is
    // absent for another reason.
    ASSERT_TRUE(complete.layout.has_value())
        << (complete.issue ? complete.issue->message().toStdString() : "");
    EXPECT_EQ(complete.layout->serverEntry, resources + u"/server/index.js"_qs);
    EXPECT_EQ(complete.layout->node, u"/usr/bin/node"_qs);
}

} // namespace
