// The deliverables library: merge, ingest, filter, the per-account file and the model that keeps it.
#include "TarselMacCore/Deliverables/DeliverableLibraryModel.h"

#include "DeliverableFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace DeliverableFixtures;
using Kind = Deliverable::Kind;

namespace {

// Follows found items from merging into a library, through reading a whole fleet, to the file on
// disk and the model that keeps both in step. Entries are known by bot and location, which is why
// the helpers build items from those two and compare lists of ids: one string list shows
// membership and order together. The store test uses a temporary folder as base, and the model
// test goes through attach, ingest and waitForSaves in that order before it looks at the file.
Deliverable item(const char *bot, const char *location, double at, const char *title = "t",
                 Kind kind = Kind::link)
{
    return {kind, location, title, bot, QStringLiteral("Name ") + bot, "t-" + QString::fromLatin1(bot),
            "m",  at};
}

QStringList ids(const QList<Deliverable> &items)
{
    QStringList result;
    for (const Deliverable &d : items)
        result.append(d.id());
    return result;
}

TEST(DeliverableLibrary, MergeKeepsStoredEntriesAndOrdersNewestFirst)
{
    DeliverableLibrary library;
    EXPECT_FALSE(library.merge({}));
    // Three distinct ids, since the same path under a and b counts as two entries. The time 9 puts
    // b first, and the two entries at 5 come out in the order they were given.
    EXPECT_TRUE(
        library.merge({item("a", "/tmp/1.md", 5), item("b", "/tmp/1.md", 9), item("a", "/tmp/2.md", 5)}));
    EXPECT_EQ(ids(library.items), (QStringList{"b|/tmp/1.md", "a|/tmp/1.md", "a|/tmp/2.md"}));
    // A known id keeps its first title and time; nothing new, nothing changes.
    EXPECT_FALSE(library.merge({item("a", "/tmp/1.md", 99, "later")}));
    EXPECT_EQ(library.items[1].title, QStringLiteral("t"));

    DeliverableLibrary full;
    // Times run from 0 to 1000, one entry more than fits. Newest first, the kept ones are 1000
    // down to 1, so only time 0 falls off.
    QList<Deliverable> many;
    for (int i = 0; i < 1001; ++i)
        many.append(item("a", qPrintable(QStringLiteral("/tmp/%1.md").arg(i)), i));
    EXPECT_TRUE(full.merge(many));
    ASSERT_EQ(full.items.size(), DeliverableLibrary::capacity);
    EXPECT_EQ(full.items.last().at, 1); // the oldest is gone
    // Still in the transcripts, the oldest comes back, is dropped again, and counts as a change.
    EXPECT_TRUE(full.merge(many));
}

TEST(DeliverableLibrary, IngestReadsTeammatesThenRoomsAndFiltersIgnoringCase)
{
    // b1 is hidden and still read, and the room's thread is not in the transcripts below, so its
    // messages come from the fleet.
    auto fleet = DeliverableFixtures::fleet({botJson("b1", "Ana", {{"hidden", true}}), botJson("b2", "Zed")},
                                            {roomJson("r1", "Launch")});
    fleet.bots[1].messages = QList<ZuzodozizOrir::Message>{message("z1", "https://example.com/own", 1)};
    fleet.groups[0].messages = QList<ZuzodozizOrir::Message>{
        message("g1", "Done: https://github.com/acme/app/pull/7", 3, "bot", "text",
                {{"from", {{"botId", "b1"}, {"name", "Ana"}, {"color", "red"}}}}),
        message("g2", "notes in /tmp/Notes.md", 2)};
    const TranscriptMap transcripts{{"t-b1", {message("a1", "Report /home/ana/Q3-Review.pdf", 4)}},
                                    {"t-b2", {}}}; // a listed thread wins over the fleet's own messages
    DeliverableLibrary library;
    EXPECT_TRUE(library.ingest(fleet, transcripts));
    // Times 4, 3 and 2 give the order. The pull request was posted in the room but names b1 as
    // sender, while Notes.md, with no sender, is credited to the room.
    EXPECT_EQ(ids(library.items), (QStringList{"b1|/home/ana/Q3-Review.pdf",
                                               "b1|https://github.com/acme/app/pull/7", "r1|/tmp/Notes.md"}));
    EXPECT_FALSE(library.ingest(fleet, transcripts));

    auto filteredIds = [&](std::optional<QString> bot, std::optional<Kind> kind, const char *query) {
        return ids(library.filtered(bot, kind, QString::fromUtf8(query)));
    };
    // A query of blanks filters nothing, as the text is trimmed before matching.
    EXPECT_EQ(filteredIds(std::nullopt, std::nullopt, "   ").size(), 3);
    EXPECT_EQ(filteredIds(std::nullopt, std::nullopt, "NOTES"), (QStringList{"r1|/tmp/Notes.md"}));
    EXPECT_EQ(filteredIds(std::nullopt, std::nullopt, " launch "), (QStringList{"r1|/tmp/Notes.md"})); // name
    EXPECT_EQ(filteredIds(std::nullopt, std::nullopt, "ACME/APP"),
              (QStringList{"b1|https://github.com/acme/app/pull/7"})); // location
    EXPECT_EQ(filteredIds(QStringLiteral("r1"), std::nullopt, ""), (QStringList{"r1|/tmp/Notes.md"}));
    EXPECT_EQ(filteredIds(std::nullopt, Kind::pullRequest, ""),
              (QStringList{"b1|https://github.com/acme/app/pull/7"}));
}

TEST(DeliverableLibraryStore, FileNamesSaveAndLoad)
{
    // Qt also reports the current user's rights in separate bits, 0x0700; the mask drops them so
    // that only owner, group and other are compared.
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    const auto store =
        DeliverableLibraryStore::forAccount(QStringLiteral("http://127.0.0.1:8799|u1"), "/base");
    // Each replaced character becomes its own underscore: :// turns into ___ and the dots and the
    // bar into one each.
    EXPECT_EQ(store.filePath, QStringLiteral("/base/Deliverables/http___127_0_0_1_8799_u1.json"));
    EXPECT_EQ(DeliverableLibraryStore::forAccount(QString(100, u'k'), "/b").filePath,
              QStringLiteral("/b/Deliverables/") + QString(80, u'k') + QStringLiteral(".json"));
    // Both accounts reduce to a_b, so they share one file.
    EXPECT_EQ(DeliverableLibraryStore::forAccount("a|b", "/b"),
              DeliverableLibraryStore::forAccount("a/b", "/b"));
    EXPECT_EQ(DeliverableLibraryStore::forAccount(QString::fromUtf8("Zo\u00eb|\u5c71"), "/b").filePath,
              QString::fromUtf8("/b/Deliverables/Zo\u00eb_\u5c71.json"));

    QTemporaryDir dir;
    const auto real = DeliverableLibraryStore::forAccount("acct", dir.path());
    // A file that is not there yet loads as an empty library and does not count as unreadable,
    // which sets a first start apart from damaged content.
    EXPECT_EQ(real.load().library, DeliverableLibrary{});
    EXPECT_FALSE(real.load().unreadable);
    DeliverableLibrary library;
    library.items = {item("a", "/tmp/1.md", 5, "one", Kind::report), item("a", "https://x.org", 4.5)};
    real.save(library);
    EXPECT_EQ(real.load().library, library);
    EXPECT_EQ(QFileInfo(real.filePath).permissions() & ownerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(dir.path() + "/Deliverables").permissions() & ownerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(DeliverableLibraryModel, AttachIngestAndKeepAnUnreadableFileAside)
{
    QTemporaryDir dir;
    const auto store = DeliverableLibraryStore::forAccount("acct", dir.path());
    QDir().mkpath(dir.path() + "/Deliverables");
    // Well-formed JSON whose kind, video, is unknown, so loading fails on the value and not on the
    // syntax.
    QByteArray unreadable = R"({"items":[{"kind":"video","location":"/tmp/a.md","title":"a","botId":"b",)"
                            R"("botName":"B","threadId":"t","messageId":"m","at":1}]})";
    {
        QFile file(store.filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(unreadable);
    }
    DeliverableLibraryModel model(dir.path());
    QSignalSpy changed(&model, &DeliverableLibraryModel::changed);
    model.attach(QStringLiteral("acct"));
    EXPECT_TRUE(model.library().items.isEmpty());
    const auto fleet = DeliverableFixtures::fleet({botJson("b", "Bo")});
    model.ingest(fleet, {{"t-b", {message("m1", "see /tmp/x.md", 1)}}});
    // Saving may still be running when ingest returns, so wait before reading the file back.
    model.waitForSaves();
    ASSERT_EQ(model.library().items.size(), 1);
    EXPECT_EQ(store.load().library, model.library());
    // Ingest wrote a new library at the store's path; the earlier bytes must be found unaltered at
    // the aside path.
    QFile aside(store.asidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), unreadable);

    // Same account: not read again; nothing new: nothing published.
    const int before = changed.count();
    model.attach(QStringLiteral("acct"));
    model.ingest(fleet, {{"t-b", {message("m1", "see /tmp/x.md", 1)}}});
    EXPECT_EQ(changed.count(), before);
    // Signed out: empty; back: read from the file.
    model.attach(std::nullopt);
    EXPECT_TRUE(model.library().items.isEmpty());
    model.attach(QStringLiteral("acct"));
    // The entry can only have come from the file, since signing out emptied the memory.
    EXPECT_EQ(model.library().items.size(), 1);
    // Without a store, an ingest changes memory only.
    DeliverableLibraryModel detached(dir.path() + "/elsewhere");
    detached.ingest(fleet, {{"t-b", {message("m1", "see /tmp/y.md", 1)}}});
    detached.waitForSaves();
    EXPECT_EQ(detached.library().items.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/elsewhere"));
}

} // namespace
