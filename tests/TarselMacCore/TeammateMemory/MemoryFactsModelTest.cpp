/*
 * Runs MemoryFactsModel over an in-memory server and compares the memory text, the forgotten.md
 * archive and the order of requests after each change. Most tests load a text, call add, edit,
 * forget or undo, then check what was written and which notice or refusal is shown. Two rules run
 * through them: a write needs a successful load first, and a write is refused while another is
 * running. Undo depends on the state left by the last successful change.
 */
#include "TarselMacCore/TeammateMemory/MemoryFactsModel.h"

#include "FakeMemoryTransport.h"
#include "support/TaskRunner.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace MemoryFakes;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

// The same server is passed as both memory transport and topic writer, so one call log shows the
// order of writes across the two. The clock reads `now`, fixed at 2025-03-04, which is the date
// expected in new facts and archive entries. The model comes last because its initialiser uses the
// members above it.
struct FactsModelTest : ::testing::Test {
    std::shared_ptr<FakeMemoryServer> server = std::make_shared<FakeMemoryServer>();
    QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(10, 0), QTimeZone::utc());
    MemoryFactsModel model{u"bot-1"_qs, server, server, [this] { return now; }};

    void loadWith(const QString &text)
    {
        server->text = text;
        runTask(model.load());
        ASSERT_TRUE(model.loaded());
        // Drops the load's own requests, so a test can compare the log with just the calls it
        // causes.
        server->calls.clear();
    }
    MemoryFact factNamed(const QString &text) const
    {
        for (const MemoryFact &fact : model.facts()) {
            if (fact.text == text)
                return fact;
        }
        // A missing fact is recorded as a failure and an empty one is returned, so the test runs
        // on and reports its other checks too.
        ADD_FAILURE() << "no fact " << text.toStdString();
        return {};
    }
};

} // namespace

TEST_F(FactsModelTest, NoWriteBeforeALoadHasSucceeded)
{
    server->text = u"# Memory\n\n- Kept fact (learned 2025-01-01)\n"_qs;
    // The archive and the memory hold real entries, so the forget and restore below would have
    // something to act on if they were not refused.
    server->topics[u"forgotten.md"_qs] = MemoryFacts::archiveText(
        {{u"old"_qs, std::nullopt, ForgottenFact::Reason::forgotten, u"2025-03-01"_qs}});
    EXPECT_FALSE(runTask(model.add(u"Likes tea"_qs)));
    EXPECT_FALSE(runTask(model.setProfile(u"P"_qs)));
    // The fact is built by hand since nothing is loaded yet; its line is number 2 counted from
    // zero, after the heading and the blank line.
    runTask(model.forget({2, u"Kept fact"_qs, u"2025-01-01"_qs}));
    runTask(model.restore({u"old"_qs, std::nullopt, ForgottenFact::Reason::forgotten, u"2025-03-01"_qs}));
    EXPECT_TRUE(server->calls.isEmpty()) << server->calls.join(u", ").toStdString();

    // The scripted failure is used up by this load, so the later load reads the server's own state
    // and succeeds.
    server->snapshots.push_back({std::nullopt, serverError(503)});
    runTask(model.load());
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.notice(),
              u"Tarsel couldn\u2019t reach this bot\u2019s memory. Check the connection and try again.");
    server->calls.clear();
    EXPECT_FALSE(runTask(model.add(u"Likes tea"_qs)));
    EXPECT_TRUE(server->calls.isEmpty());
    EXPECT_EQ(server->text, u"# Memory\n\n- Kept fact (learned 2025-01-01)\n")
        << "the memory was never overwritten";

    runTask(model.load());
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(model.archive().size(), 1);
    EXPECT_TRUE(runTask(model.add(u"Likes tea"_qs)));
    EXPECT_EQ(server->text,
              u"# Memory\n\n- Kept fact (learned 2025-01-01)\n- Likes tea (learned 2025-03-04)\n");
}

TEST_F(FactsModelTest, AddRefusesSecretsAndTheCapAndWritesOnlyTheMemory)
{
    loadWith(u"# Memory\n"_qs);
    // Spaces around a zero-width space count as blank input: refused, but without a notice.
    EXPECT_FALSE(runTask(model.add(u" \u200B "_qs)));
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_FALSE(runTask(model.add(u"card 4111 1111 1111 1111"_qs)));
    EXPECT_EQ(model.refusal(), u"Not saved: this looks like a secret or ID number (a payment card number).");
    EXPECT_TRUE(server->calls.isEmpty());

    EXPECT_TRUE(runTask(model.add(u"Likes   tea"_qs)));
    // A single save and nothing else: no topic is written, and the model shows the new fact
    // without reading the memory again.
    EXPECT_EQ(server->calls, QStringList{u"save"_qs});
    EXPECT_EQ(model.notice(), u"Remembered.");
    EXPECT_EQ(model.refusal(), std::nullopt);
    EXPECT_EQ(model.facts().front().text, u"Likes tea");

    // One long line just under the cap. If 256 KB is counted as 256 × 1024 = 262,144 bytes, 4
    // bytes are left, too few for any fact line.
    loadWith(QString(262'140, u'x'));
    EXPECT_FALSE(runTask(model.add(u"one more"_qs)));
    EXPECT_EQ(model.notice(), u"Memory is capped at 256 KB. Move longer notes into topic files.");
    // A refusal must not leave the model busy, since that would block every later write.
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(server->calls.isEmpty());
}

TEST_F(FactsModelTest, ServerRefusalAndBusyWrites)
{
    loadWith(u"# Memory\n"_qs);
    // A 422 with a message is shown as a refusal in the server's words. The same status without
    // one, below, becomes the general notice.
    server->saves.push_back({std::nullopt, serverError(422, u"That looks like a credential."_qs)});
    EXPECT_FALSE(runTask(model.add(u"xoxa token"_qs)));
    EXPECT_EQ(model.refusal(), u"Not saved: That looks like a credential.");
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(model.memory(), u"# Memory\n");

    server->saves.push_back({std::nullopt, serverError(422)});
    EXPECT_FALSE(runTask(model.add(u"x"_qs)));
    EXPECT_EQ(model.notice(),
              u"Tarsel couldn\u2019t reach this bot\u2019s memory. Check the connection and try again.");

    const Gate held;
    server->saves.push_back({held, false});
    // The task is kept because its result is checked once the gate opens. busy() is already true
    // when add() hands it back.
    auto first = model.add(u"first"_qs);
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(runTask(model.add(u"second"_qs))) << "a write while one runs is refused, not queued";
    held.open();
    EXPECT_TRUE(runTask(std::move(first)));
    // The two refused saves and the held one make three; "second" never reached the server.
    EXPECT_EQ(server->calls.count(u"save"_qs), 3);
}

TEST_F(FactsModelTest, ForgetArchivesFirstRestoreWritesTheMemoryFirst)
{
    loadWith(u"# Memory\n\n- Likes tabs (learned 2025-01-02)\n- Uses vim\n"_qs);
    runTask(model.forget(factNamed(u"Likes tabs"_qs)));
    // The archive is written before the line leaves the memory, so a failure between the two steps
    // leaves the fact in both places and not in neither. Undo goes the other way round for the
    // same reason.
    EXPECT_EQ(server->calls, (QStringList{u"saveTopic:forgotten.md"_qs, u"save"_qs}));
    EXPECT_EQ(model.notice(), u"Forgotten. You can undo this for 30 days.");
    const ForgottenFact entry{u"Likes tabs"_qs, u"2025-01-02"_qs, ForgottenFact::Reason::forgotten,
                              u"2025-03-04"_qs};
    EXPECT_EQ(model.undoable(), entry);
    EXPECT_EQ(MemoryFacts::forgotten(server->topics[u"forgotten.md"_qs]), QList<ForgottenFact>{entry});
    EXPECT_EQ(server->text, u"# Memory\n\n- Uses vim\n");

    server->calls.clear();
    runTask(model.undo());
    EXPECT_EQ(server->calls, (QStringList{u"save"_qs, u"saveTopic:forgotten.md"_qs}));
    // A forgotten fact comes back after the last fact with its old learned date, not at its former
    // place. A reworded line, in the next test, returns to where it was.
    EXPECT_EQ(server->text, u"# Memory\n\n- Uses vim\n- Likes tabs (learned 2025-01-02)\n");
    EXPECT_EQ(model.notice(), u"Restored.");
    EXPECT_EQ(model.undoable(), std::nullopt);
    EXPECT_TRUE(model.archive().isEmpty());

    // A secret is removed and never filed.
    loadWith(u"- pin: 4455\n"_qs);
    runTask(model.forget(model.facts().front()));
    EXPECT_EQ(server->calls, QStringList{u"save"_qs});
    EXPECT_EQ(model.notice(), u"Removed. It looked like a secret, so it was not kept.");
    EXPECT_EQ(model.undoable(), std::nullopt);
}

TEST_F(FactsModelTest, UndoPutsARewordedLineBackInPlace)
{
    loadWith(u"# Memory\n\n- Deploys on Thursdays (learned 2025-01-04)\n- Uses vim\n"_qs);
    EXPECT_FALSE(runTask(model.edit(factNamed(u"Uses vim"_qs), u" Uses  vim "_qs)))
        << "unchanged after normalising";
    EXPECT_TRUE(server->calls.isEmpty());
    EXPECT_TRUE(runTask(model.edit(factNamed(u"Deploys on Thursdays"_qs), u"Deploys on Fridays"_qs)));
    // Rewording keeps the learned date; the clock's date is not used.
    EXPECT_EQ(server->text, u"# Memory\n\n- Deploys on Fridays (learned 2025-01-04)\n- Uses vim\n");
    EXPECT_EQ(model.notice(), u"Updated.");
    ASSERT_TRUE(model.undoable());
    EXPECT_EQ(model.undoable()->reason, ForgottenFact::Reason::replaced);
    runTask(model.undo());
    EXPECT_EQ(server->text, u"# Memory\n\n- Deploys on Thursdays (learned 2025-01-04)\n- Uses vim\n");
    EXPECT_TRUE(model.archive().isEmpty());

    // Undo after a later successful change does nothing.
    EXPECT_TRUE(runTask(model.edit(factNamed(u"Uses vim"_qs), u"Uses emacs"_qs)));
    EXPECT_TRUE(runTask(model.add(u"Likes tea"_qs)));
    server->calls.clear();
    runTask(model.undo());
    EXPECT_TRUE(server->calls.isEmpty());
}

TEST_F(FactsModelTest, AFactAddedAfterAProfileIsAFact)
{
    // The memory starts empty, so the profile is the last thing in the text when the fact is
    // added. The fact must not be read back as part of it.
    loadWith(QString());
    EXPECT_TRUE(runTask(model.setProfile(u"Short replies."_qs)));
    EXPECT_EQ(model.notice(), u"Profile saved.");
    EXPECT_TRUE(runTask(model.add(u"Likes tea"_qs)));
    EXPECT_EQ(model.profile(), u"Short replies.");
    ASSERT_EQ(model.facts().size(), 1);
    EXPECT_EQ(model.facts().front().text, u"Likes tea");
}

TEST_F(FactsModelTest, AMemoryChangedElsewhereIsReloadedAfterTheWriteInFlight)
{
    loadWith(u"# Memory\n\n- a\n"_qs);
    const Gate held;
    // A scripted save does not change the server's text, so the test can put the editor's text
    // there while this write is still held.
    server->saves.push_back({held, false});
    auto adding = model.add(u"b"_qs);
    // The memory section saves a new text meanwhile.
    server->text = u"# Memory\n\nSaved by the editor.\n"_qs;
    model.reloadAfterMemoryChange();
    EXPECT_FALSE(model.loaded());
    EXPECT_FALSE(runTask(model.add(u"c"_qs))) << "no write over a text that is known to be old";
    EXPECT_FALSE(server->calls.contains(u"snapshot"_qs)) << "the reload waits for the write in flight";
    held.open();
    runTask(std::move(adding));
    // The reload starts only after the held write has ended, so finishing that task does not yet
    // mean the new text is loaded.
    ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
    EXPECT_EQ(model.memory(), u"# Memory\n\nSaved by the editor.\n");
    EXPECT_TRUE(runTask(model.add(u"c"_qs)));
    EXPECT_EQ(server->text, u"# Memory\n\nSaved by the editor.\n- c (learned 2025-03-04)\n")
        << "the editor's save is kept";
}

TEST_F(FactsModelTest, LoadPrunesTheArchive)
{
    // Counted from the clock's 2025-03-04, "old" was archived 62 days ago and "recent" 3 days ago,
    // so only the second lies within the 30 days for undo.
    server->topics[u"forgotten.md"_qs] = MemoryFacts::archiveText(
        {{u"old"_qs, std::nullopt, ForgottenFact::Reason::forgotten, u"2025-01-01"_qs},
         {u"recent"_qs, std::nullopt, ForgottenFact::Reason::replaced, u"2025-03-01"_qs}});
    loadWith(u"- a\n"_qs);
    ASSERT_EQ(model.archive().size(), 1);
    EXPECT_EQ(model.archive().front().text, u"recent");
    // The query narrows facts() itself, so a search without a match gives an empty list although
    // the fact is still in memory.
    model.setQuery(u"zzz"_qs);
    EXPECT_TRUE(model.facts().isEmpty());
}
