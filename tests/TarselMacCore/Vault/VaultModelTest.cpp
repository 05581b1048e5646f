// The vault section's store over a fake contract: load phases, the one-action guard, notices, and the
// sentence a refused account sees.
#include "TarselMacCore/Vault/VaultModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Vault/FakeVault.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace VaultTest;

namespace {

// Drives VaultModel over FakeVault and checks what the user would see: phase, files, notice and
// the text of the work in progress. The tests keep the fake's state in hand while the model uses
// it, so they can change answers, queue failures or add a delay between calls. The log of calls
// read here is the main evidence, since a reload shows up as "status" followed by "files". runTask
// runs a started operation to its end, and tests that need one still in progress hold its task in
// a variable and run it later.
QStringList operations(const FakeVault &fake)
{
    QStringList names;
    for (const auto &call : fake.state->calls->calls)
        names.append(call.operation);
    return names;
}

// Files the error under the operation's name. The name has to match the string the fake passes for
// that call, such as "restore", or the failure would never be met.
void failNext(FakeVault &fake, const QString &operation, TarselTransportError error)
{
    fake.state->calls->failures[operation].push_back(std::make_exception_ptr(error));
}

using Kind = VaultModel::Phase::Kind;
// The fallback sentence for failures that bring no message of their own.
const QString unreachable =
    QStringLiteral("Tarsel couldn’t reach the vault. Check that the server is running.");
// The space and the parentheses matter: the notice and the local path keep them, the name in the
// vault does not.
const QUrl aFile = QUrl::fromLocalFile(QStringLiteral("/home/me/Q3 report (final).pdf"));
const QUrl aFolder = QUrl::fromLocalFile(QStringLiteral("/home/me/out"));

} // namespace

TEST(VaultModelTest, LoadPhases)
{
    auto fake = std::make_shared<FakeVault>();
    VaultModel model(fake);
    // Constructing the model asks nothing of the vault. It waits in loading until load is called.
    EXPECT_EQ(model.phase().kind, Kind::loading);
    EXPECT_TRUE(fake->state->calls->calls.isEmpty());

    runTask(model.load());
    EXPECT_EQ(model.phase().kind, Kind::ready);
    EXPECT_EQ(model.files(), fake->state->files);
    // The status has to come first, because it decides whether the list is requested at all.
    EXPECT_EQ(operations(*fake), (QStringList{"status", "files"}));

    // Not paired: no list request, no files. Locked but paired: the list is still read.
    fake->state->status = {false, false, 0, std::nullopt};
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, Kind::ready);
    EXPECT_TRUE(model.files().isEmpty());
    // Two calls from the first load and one status call from this one.
    EXPECT_EQ(operations(*fake).size(), 3);
    fake->state->status = {true, false, 1, std::nullopt};
    runTask(model.load());
    EXPECT_EQ(model.files().size(), 1);
    EXPECT_EQ(operations(*fake).size(), 5);
}

TEST(VaultModelTest, LoadFailuresKeepWhatArrivedAndNameTheReason)
{
    auto fake = std::make_shared<FakeVault>();
    VaultModel model(fake);
    runTask(model.load());
    // A copy of the one file that loaded, to compare with after each failure.
    const QList<VaultFile> before = model.files();
    // Both answers now differ from the first load, so it shows which parts of a failed load the
    // model took over.
    fake->state->status = {true, true, 7, std::nullopt};
    fake->state->files = {};

    struct Case {
        QString operation;
        TarselTransportError error;
        Kind kind;
        QString message;
    };
    const QString owner = QStringLiteral("Only this server’s owner can use its vault.");
    const Case cases[] = {
        // The section asks only a server on this computer: a 403 there is this account being refused,
        // so the server's own sentence is what the user needs to read.
        {QStringLiteral("files"), TarselTransportError::server(403, owner), Kind::unavailable, owner},
        {QStringLiteral("status"), TarselTransportError::server(403), Kind::unavailable,
         QStringLiteral("The vault is available when Tarsel’s server runs on this computer.")},
        {QStringLiteral("status"), TarselTransportError::server(500, QStringLiteral("Pellury crashed.")),
         Kind::failed, QStringLiteral("Pellury crashed.")},
        {QStringLiteral("status"), TarselTransportError::server(500), Kind::failed, unreachable},
        {QStringLiteral("files"), TarselTransportError::unreadable(), Kind::failed, unreachable},
    };
    // The same model goes through all the failures in turn, so the old list has to survive each of
    // them, not just the first.
    for (const Case &c : cases) {
        failNext(*fake, c.operation, c.error);
        runTask(model.load());
        EXPECT_EQ(model.phase(), (VaultModel::Phase{c.kind, c.message}));
        EXPECT_EQ(model.files(), before);
    }
    EXPECT_EQ(model.status()->fileCount, 7); // the status that arrived before a failed list stays
}

TEST(VaultModelTest, ActionsReportTheirOutcomeAndReload)
{
    auto fake = std::make_shared<FakeVault>();
    VaultModel model(fake);
    runTask(model.backUp(aFile));
    EXPECT_EQ(model.notice(), QStringLiteral("Backed up Q3 report (final).pdf (1 part)."));
    EXPECT_EQ(model.working(), std::nullopt);
    // A success is followed by a reload, so that the new file and count appear. The ASSERT
    // protects the indexing below.
    ASSERT_EQ(operations(*fake), (QStringList{"backup", "status", "files"}));
    // For a backup the fake logs the local path as id and the name in the vault as body.
    EXPECT_EQ(fake->state->calls->calls[0].id, QStringLiteral("/home/me/Q3 report (final).pdf"));
    EXPECT_EQ(fake->state->calls->calls[0].body, "Q3_report__final_.pdf");
    EXPECT_EQ(model.phase().kind, Kind::ready);

    fake->state->backup.chunks = 3;
    runTask(model.backUp(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))));
    EXPECT_EQ(model.notice(), QStringLiteral("Backed up a.txt (3 parts)."));

    runTask(model.restore(fake->state->files[0], aFolder));
    EXPECT_EQ(model.notice(), QStringLiteral("Restored to /home/me/out/a.txt."));
    // The restore is third from the end, since its reload added status and files after it. The
    // reference is used up before the next action adds to the log.
    const auto &restoring = fake->state->calls->calls[fake->state->calls->calls.size() - 3];
    EXPECT_EQ(restoring.id, QStringLiteral("a.txt"));
    EXPECT_EQ(restoring.body, "/home/me/out");

    runTask(model.importTakeout(aFolder));
    EXPECT_EQ(model.notice(), QStringLiteral("Imported 4, 2 unchanged, 1 failed."));
    model.dismissNotice();
    EXPECT_EQ(model.notice(), std::nullopt);

    // A failed action: its sentence, no reload, the phase untouched.
    const qsizetype before = operations(*fake).size();
    failNext(*fake, QStringLiteral("restore"),
             TarselTransportError::server(403, QStringLiteral("Not yours.")));
    runTask(model.restore(fake->state->files[0], aFolder));
    EXPECT_EQ(model.notice(), QStringLiteral("Not yours."));
    // A 403 without a message gives the general sentence here, while the same error during a load
    // makes the section unavailable.
    failNext(*fake, QStringLiteral("takeout"), TarselTransportError::server(403));
    runTask(model.importTakeout(aFolder));
    EXPECT_EQ(model.notice(), unreachable);
    // One call for each failed action. A reload after either would have added two more.
    EXPECT_EQ(operations(*fake).size(), before + 2);
    EXPECT_EQ(model.phase().kind, Kind::ready);
    EXPECT_EQ(model.working(), std::nullopt);
}

TEST(VaultModelTest, OneActionAtATimeAndWebPlacesAreRefusedEvenMeanwhile)
{
    auto fake = std::make_shared<FakeVault>();
    VaultModel model(fake);
    model.dismissNotice();
    // Keeps the fake's answer back long enough for the other actions to arrive while the first is
    // waiting.
    fake->state->calls->delay = std::chrono::milliseconds(40);
    // A QCoro task starts running at once and goes on to its first wait, so working is already set
    // when this call returns.
    auto backingUp = model.backUp(aFile);
    EXPECT_EQ(model.working(), QStringLiteral("Backing up Q3 report (final).pdf…"));

    // Ends without a notice or a request, and leaves the first action's text alone.
    auto second = model.importTakeout(aFolder);
    runTask(std::move(second));
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(model.working(), QStringLiteral("Backing up Q3 report (final).pdf…"));

    // The place is checked before the one-action guard. In the other order this call would end
    // silently and the user would not learn why nothing happened.
    runTask(model.restore(fake->state->files[0], QUrl(QStringLiteral("https://example.com/out"))));
    EXPECT_EQ(model.notice(), QStringLiteral("Choose a folder on this computer."));
    runTask(model.backUp(QUrl(QStringLiteral("https://example.com/a.txt"))));
    EXPECT_EQ(model.notice(), QStringLiteral("Choose a file on this computer."));

    runTask(std::move(backingUp));
    // Only the first action and its reload reached the vault.
    EXPECT_EQ(operations(*fake), (QStringList{"backup", "status", "files"}));
    EXPECT_EQ(model.working(), std::nullopt);
}

TEST(VaultModelTest, WorkingStaysUntilTheReloadAfterASuccessEndsAndADroppedStoreIsLeftAlone)
{
    auto fake = std::make_shared<FakeVault>();
    auto model = std::make_unique<VaultModel>(fake);
    fake->state->calls->delay = std::chrono::milliseconds(30);
    QStringList workingWhenListed;
    // Notes the moments when the outcome is already known but the reload is still running. If
    // working were cleared before the reload, the list would stay empty.
    QObject::connect(model.get(), &VaultModel::changed, [&] {
        if (model->notice() && model->working())
            workingWhenListed.append(*model->working());
    });
    runTask(model->importTakeout(aFolder));
    EXPECT_FALSE(workingWhenListed.isEmpty());
    EXPECT_EQ(model->working(), std::nullopt);

    auto late = model->backUp(aFile);
    // Destroys the model while its backup is still waiting for the delayed answer.
    model.reset();
    runTask(std::move(late));
    // The coroutine resumes without its model and has to stop there. Going on to the reload would
    // use a destroyed object, and "files" would be the last call.
    EXPECT_EQ(operations(*fake).last(), QStringLiteral("backup"));
}
