/*
 * Drives BotMemoryModel against an in-memory server and checks what a user would see: phase,
 * draft, notice and history rows. A test sets the server's text and versions or queues scripted
 * replies, runs a model task to its end, then reads the model and the server's call log. Where the
 * order of replies matters, a Gate holds a reply until the test opens it. The two plain TEST
 * groups call the static text helpers and need no server.
 */
#include "TarselMacCore/TeammateMemory/BotMemoryModel.h"
#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"

#include "FakeMemoryTransport.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace MemoryFakes;
using TestSupport::runTask;
using TestSupport::waitUntil;

namespace {

struct MemoryModelTest : ::testing::Test {
    // Declared before the model, because members are initialised in declaration order and the
    // model's initialiser takes this pointer.
    std::shared_ptr<FakeMemoryServer> server = std::make_shared<FakeMemoryServer>();
    BotMemoryModel model{u"bot-1"_qs, server};
    const BotMemoryVersion version{u"20250304T210712345-user-edit-0f3a.md"_qs, u"2025-03-04T21:07:12.345Z"_qs,
                                   u"user-edit"_qs, 10};
};

// Fills in only the text; the other fields match what the server builds when it has no budget and
// no topics.
BotMemorySnapshot snapshotOf(const QString &text)
{
    return {text, false, std::nullopt, std::nullopt, {}};
}

} // namespace

TEST_F(MemoryModelTest, LoadSetsSnapshotHistoryAndDraft)
{
    server->text = u"# Memory\n"_qs;
    server->versions = {version};
    // The phase is already loading before load() is called, so this value alone does not show that
    // a request was sent.
    EXPECT_EQ(model.phase().kind, BotMemoryModel::Phase::Kind::loading);
    model.setDraft(u"typed before any load"_qs);
    EXPECT_FALSE(model.hasUnsavedChanges()) << "no snapshot, no unsaved changes";
    runTask(model.save());
    EXPECT_TRUE(server->calls.isEmpty()) << "nothing to save before a load";
    runTask(model.load());
    EXPECT_EQ(model.phase().kind, BotMemoryModel::Phase::Kind::ready);
    EXPECT_EQ(model.draft(), u"# Memory\n");
    EXPECT_EQ(model.versions(), QList<BotMemoryVersion>{version});
    // The history's texts are read after it, for the rows to say what each change did.
    EXPECT_EQ(server->calls, (QStringList{u"snapshot"_qs, u"history"_qs, u"version:"_qs + version.id}));
}

// Rows of the same kind read apart by what their change did: two facts remembered, then one edited, each
// version compared with the text that replaced it (the newest with the memory shown now).
TEST_F(MemoryModelTest, EachVersionNamesWhatItsChangeDid)
{
    // Date and origin are the same for all three versions, so only the change summary can tell the
    // rows apart.
    const auto versionOf = [](const char *id) {
        BotMemoryVersion v;
        v.id = QString::fromLatin1(id);
        v.at = u"2025-03-04T21:07:12.345Z"_qs;
        v.origin = u"user-edit"_qs;
        return v;
    };
    // Newest first, as the server lists them.
    server->versions = {versionOf("c"), versionOf("b"), versionOf("a")};
    // A version's text is the memory as it stood before that change. So "a" is empty and is
    // compared with "b", which gives the added tea line; "b" is compared with "c", and "c" with
    // the server's current text.
    server->versionTexts = {{u"a"_qs, QString()},
                            {u"b"_qs, u"- Prefers tea\n"_qs},
                            {u"c"_qs, u"- Prefers tea\n- Lives in Oslo\n"_qs}};
    server->text = u"- Prefers green tea\n- Lives in Oslo\n"_qs;
    runTask(model.load());
    // The oldest row needs the texts of both "a" and "b". Waiting for it lets the test hold
    // whether or not load() ends before the texts are compared.
    ASSERT_TRUE(waitUntil([&] { return model.changeOf(u"a"_qs).has_value(); }));
    EXPECT_EQ(model.changeOf(u"a"_qs), u"Added \u201CPrefers tea\u201D"_qs);
    EXPECT_EQ(model.changeOf(u"b"_qs), u"Added \u201CLives in Oslo\u201D"_qs);
    EXPECT_EQ(model.changeOf(u"c"_qs),
              u"Changed \u201CPrefers tea\u201D to \u201CPrefers green tea\u201D"_qs);
}

TEST(BotMemoryVersionChange, SaysWhatChangedInAFewWords)
{
    struct Case {
        const char *replaced;
        const char *replacement;
        std::optional<QString> summary;
    };
    // One added or removed line is quoted without its list dash, while several are only counted.
    // "a, b" turned into "b, blank, a" holds the same non-blank lines, so nothing counts as added
    // or removed and the text is called reordered. The long fact is cut after its first 42
    // characters and gets an ellipsis.
    const Case cases[] = {
        {"same", "same", std::nullopt},
        {"", "- One fact", u"Added \u201COne fact\u201D"_qs},
        {"a\nb\n", "a\n", u"Removed \u201Cb\u201D"_qs},
        {"a\n", "a\nb\nc\n", u"Added 2 lines"_qs},
        {"a\nb\nc\n", "a\n", u"Removed 2 lines"_qs},
        {"a\nb\n", "c\nd\n", u"Added 2 lines, removed 2 lines"_qs},
        {"a\nb\n", "b\n\na\n", u"Reordered or respaced the text"_qs},
        {"", "A fact long enough that it cannot be shown whole in a row of the history list",
         u"Added \u201CA fact long enough that it cannot be shown\u2026\u201D"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replaced);
        EXPECT_EQ(
            BotMemoryVersion::changeSummary(QString::fromUtf8(c.replaced), QString::fromUtf8(c.replacement)),
            c.summary);
    }
}

TEST_F(MemoryModelTest, ReversedLoadRepliesKeepTheNewer)
{
    // Each request takes the front reply from the queue when it is made, so the first load gets
    // "older" and the second "newer". Opening the second gate first reverses their arrival.
    const Gate first, second;
    server->snapshots.push_back({first, snapshotOf(u"older"_qs)});
    server->snapshots.push_back({second, snapshotOf(u"newer"_qs)});
    // The returned tasks are dropped: a QCoro task starts at once and keeps running without its
    // handle, so both loads are in flight together.
    model.load();
    model.load();
    second.open();
    ASSERT_TRUE(waitUntil([&] { return model.phase().kind == BotMemoryModel::Phase::Kind::ready; }));
    first.open();
    // An ignored reply gives no sign that it was handled. Turning the event loop lets the older
    // reply reach the model; without that, the check below could pass before the reply had
    // arrived.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.draft(), u"newer");

    // A failure of an older load that arrives last changes nothing either.
    const Gate failing, succeeding;
    server->snapshots.push_back({failing, serverError(500, u"Down"_qs)});
    server->snapshots.push_back({succeeding, snapshotOf(u"newest"_qs)});
    model.load();
    model.load();
    succeeding.open();
    // The phase was already ready after the first pair of loads, so only the draft proves that the
    // newest reply has landed.
    ASSERT_TRUE(waitUntil([&] { return model.draft() == u"newest"; }));
    failing.open();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.phase().kind, BotMemoryModel::Phase::Kind::ready);
}

TEST_F(MemoryModelTest, FailedLoadKeepsWhatWasShown)
{
    server->text = u"kept"_qs;
    runTask(model.load());
    // A server error without a message, so the phase falls back to the general sentence. The next
    // test sends one with a message, which is shown as it is.
    server->snapshots.push_back({std::nullopt, serverError(503)});
    runTask(model.load());
    EXPECT_EQ(model.phase(), (BotMemoryModel::Phase{BotMemoryModel::Phase::Kind::failed,
                                                    BotMemoryModel::unreachableSentence()}));
    EXPECT_EQ(model.draft(), u"kept");
    EXPECT_TRUE(model.snapshot().has_value());
}

TEST_F(MemoryModelTest, AFailedSnapshotCancelsTheHistoryReadInsteadOfWaitingForIt)
{
    server->text = u"kept"_qs;
    runTask(model.load());
    // The history would never answer on its own: only its cancellation can end this load.
    const Gate never;
    server->snapshots.push_back({std::nullopt, serverError(500, u"Memory is offline."_qs)});
    server->histories.push_back({never, QList<BotMemoryVersion>{version}});
    runTask(model.load());
    EXPECT_EQ(model.phase(),
              (BotMemoryModel::Phase{BotMemoryModel::Phase::Kind::failed, u"Memory is offline."_qs}));
    // Each load passes its own token to the history read: index 0 belongs to the first load, index
    // 1 to the failed one. Checking both shows that cancellation follows from the failure and is
    // not done at the end of every load.
    ASSERT_EQ(server->historyTokens.size(), 2);
    EXPECT_FALSE(server->historyTokens[0].isCancelled()) << "a load whose snapshot came keeps its history";
    EXPECT_TRUE(server->historyTokens[1].isCancelled());
    EXPECT_EQ(model.draft(), u"kept");
    // The first load found no versions, so a single entry here could only have come from the held
    // reply.
    EXPECT_TRUE(model.versions().isEmpty()) << "the held history never reached the model";
}

TEST_F(MemoryModelTest, SaveNoticesCapAndReload)
{
    server->text = u"a"_qs;
    runTask(model.load());
    // Counts how often the model announces a replaced memory. Only the two successful saves add to
    // it; the oversized draft and the failed save leave it unchanged.
    QSignalSpy replaced(&model, &BotMemoryModel::memoryReplaced);

    // Each "x" is one byte in UTF-8, so the string's length equals its size in bytes. The cap is
    // inclusive: one byte over is refused here, and exactly the maximum is saved below.
    model.setDraft(QString(BotMemoryRules::maxFileBytes + 1, u'x'));
    EXPECT_FALSE(model.draftFits());
    runTask(model.save());
    EXPECT_EQ(model.notice(), u"Memory is capped at 256 KB. Move longer notes into topic files.");
    EXPECT_FALSE(model.isSaving());
    EXPECT_FALSE(server->calls.contains(u"save"_qs)) << "the cap is refused unsent";

    model.setDraft(QString(BotMemoryRules::maxFileBytes, u'x'));
    runTask(model.save());
    EXPECT_EQ(model.notice(), u"Saved.");
    EXPECT_EQ(server->text.size(), BotMemoryRules::maxFileBytes);
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_FALSE(model.isSaving());
    EXPECT_FALSE(model.hasUnsavedChanges()) << "the reload took the server's text";

    // The scripted true is what turns the notice into the warning about the first part. A scripted
    // save also leaves server->text alone, so the reload after it brings back the long text and
    // not "b".
    server->saves.push_back({std::nullopt, true});
    model.setDraft(u"b"_qs);
    runTask(model.save());
    EXPECT_EQ(model.notice(),
              u"Saved. Only the first part loads into each turn; move detail into topic notes.");

    server->saves.push_back({std::nullopt, serverError(500, u"Disk full"_qs)});
    model.setDraft(u"c"_qs);
    runTask(model.save());
    EXPECT_EQ(model.notice(), u"Disk full");
    EXPECT_EQ(model.draft(), u"c") << "a failed save keeps the edit";
    EXPECT_EQ(replaced.count(), 2);
}

TEST_F(MemoryModelTest, RestoreAsksForSavedEditsThenRestoresAndReloads)
{
    server->text = u"now"_qs;
    runTask(model.load());
    // An unsaved edit blocks the restore before any request goes out, since the reload after a
    // restore would replace the draft. revertDraft() below clears the way.
    model.setDraft(u"edited"_qs);
    runTask(model.restore(version));
    EXPECT_EQ(model.notice(), u"Save or discard your edits before restoring.");
    EXPECT_FALSE(server->calls.contains(u"restore:" + version.id));
    model.revertDraft();

    const Gate held;
    // Holding the reply keeps the first restore running, so that restoringId() and the refusal of
    // a second restore can be observed.
    server->restores.push_back({held, u"then"_qs});
    model.restore(version);
    EXPECT_EQ(model.restoringId(), version.id);
    runTask(model.restore(version)); // a second restore while one runs sends nothing
    EXPECT_EQ(server->calls.count(u"restore:" + version.id), 1);
    held.open();
    ASSERT_TRUE(waitUntil([&] { return !model.restoringId(); }));
    // The expected date goes through the same formatter as the notice, so this test does not fix a
    // date format of its own.
    const QString expected =
        u"Restored the version from " +
        LocaleDateText::dayMonthTime(QDateTime(QDate(2025, 3, 4), QTime(21, 7, 12, 345), QTimeZone::utc())) +
        u".";
    EXPECT_EQ(model.notice(), expected);

    // A date that cannot be parsed goes into the notice unchanged, so the sentence still names the
    // version.
    runTask(model.restore({version.id, u"last tuesday"_qs, u"agent"_qs, {}}));
    EXPECT_EQ(model.notice(), u"Restored the version from last tuesday.");
}

TEST(BotMemoryModelRules, BudgetLineDescribeAndDates)
{
    // A KB is 1000 bytes here, shown with one decimal: 3400 becomes 3.4 and 25000 becomes 25.0.
    // Missing usage counts as zero lines and zero bytes.
    EXPECT_EQ(BotMemoryModel::budgetLine(BotMemoryUsage{12, 3400}, {200, 25000}),
              u"12 of 200 lines \u00B7 3.4 of 25.0 KB load each turn");
    EXPECT_EQ(BotMemoryModel::budgetLine(std::nullopt, {200, 1000}),
              u"0 of 200 lines \u00B7 0.0 of 1.0 KB load each turn");
    // German formatting would write 3,4 and 1.234; the line must keep the point and leave
    // thousands ungrouped. The default locale is shared by the whole process, so it is put back
    // afterwards. EXPECT, unlike ASSERT, does not leave the function on failure, so that step
    // still runs.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(BotMemoryModel::budgetLine(BotMemoryUsage{1234, 3400}, {2000, 25000}),
              u"1234 of 2000 lines \u00B7 3.4 of 25.0 KB load each turn");
    QLocale::setDefault(before);

    EXPECT_EQ(BotMemoryModel::describe(std::make_exception_ptr(BotMemoryError::tooLarge())),
              u"Memory is capped at 256 KB. Move longer notes into topic files.");
    // The server's own message wins when there is one. A server error without a message and a
    // refused redirect both end in the general sentence.
    EXPECT_EQ(BotMemoryModel::describe(serverError(422, u"No."_qs)), u"No.");
    EXPECT_EQ(BotMemoryModel::describe(serverError(422)), BotMemoryModel::unreachableSentence());
    EXPECT_EQ(BotMemoryModel::describe(std::make_exception_ptr(TarselTransportError::redirectRefused())),
              u"Tarsel couldn\u2019t reach this bot\u2019s memory. Check the connection and try again.");

    // Some versions of the locale data put a narrow no-break space (U+202F) before PM. Replacing
    // it with a plain space lets the checks hold with either.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(BotMemoryModel::displayDate(u"2025-03-04T21:07:12.345Z"_qs, us, QTimeZone::utc())
                  .replace(QChar(0x202F), u' '),
              u"Mar 4, 9:07 PM");
    EXPECT_EQ(BotMemoryModel::displayDate(u"2025-03-04T21:07:12Z"_qs, us, QTimeZone::utc())
                  .replace(QChar(0x202F), u' '),
              u"Mar 4, 9:07 PM");
    EXPECT_EQ(BotMemoryModel::displayDate(u"yesterday"_qs, us, QTimeZone::utc()), u"yesterday");
}
