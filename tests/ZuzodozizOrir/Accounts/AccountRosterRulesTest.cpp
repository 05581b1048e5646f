/*
 * Checks the rules that turn this device's bots into index records, plan the writes that bring the
 * index up to date, and pick out the bots of other devices. The helpers local() and indexed()
 * build both sides of a comparison with matching defaults, so a test states just the difference it
 * is about. Records come from indexRecord, and planSync compares them with the index and returns
 * puts and deletes. The listing functions read the same index for display, and the fold at the end
 * decides which list survives a read. The calls take the timestamp or locale as an argument, so
 * results don't depend on the clock or on the system's language.
 */
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"
#include "ZuzodozizOrir/Accounts/AccountRosterFold.h"

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
namespace Rules = ZuzodozizOrir::AccountRosterRules;

namespace {

// The color, provider and model here equal the avatar and model that indexed() sets. So
// local("same") against indexed("same") is an unchanged bot; altering one helper's defaults
// without the other's would turn every such pair into a put.
IndexableBot local(const QString &id, const QString &name = "Name", bool hidden = false)
{
    return IndexableBot{id, name, std::nullopt, QString("#123456"), hidden, QString("p"), QString("m")};
}

// The stamp "earlier" differs from the "now" that tests hand to planSync, which tells a fresh
// record from one that was already in the index.
AccountBot indexed(const QString &id, const QString &name = "Name", bool deleted = false)
{
    return AccountBot{id, name, QString("#123456"), {"p", "m"}, std::nullopt, "earlier", deleted};
}

// Keeps order and duplicates, so comparing the result with a list also checks the sequence and the
// number of records.
QList<QString> ids(const QList<AccountBot> &records)
{
    QList<QString> result;
    for (const AccountBot &record : records)
        result.append(record.botId);
    return result;
}

} // namespace

TEST(AccountRosterRules, IndexableIDs)
{
    // The rows pin both edges of the length, 128 accepted and 129 refused, and the allowed
    // punctuation. A letter outside ASCII, a no-break space and a trailing newline are refused
    // too, so the id is judged as it stands, without trimming.
    const struct {
        QString id;
        bool indexable;
    } cases[] = {
        {"", false},
        {QString(128, 'a'), true},
        {QString(129, 'a'), false},
        {"aZ09-._:", true},
        {"a b", false},
        {"a/b", false},
        {"a~b", false},
        {"a%3Ab", false},
        {"é", false},
        {"a\u00A0", false},
        {"bot\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(Rules::isIndexableID(c.id), c.indexable);
    }
}

TEST(AccountRosterRules, TimestampIsUtcWithMilliseconds)
{
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_EQ(Rules::timestamp(utc), "2026-01-02T03:04:05.678Z");
    // 05:04:05 at two hours east is 03:04:05 in UTC. The time has no milliseconds, yet ".000" is
    // still written, so the text has the same width for both inputs.
    const QDateTime east(QDate(2026, 1, 2), QTime(5, 4, 5), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(Rules::timestamp(east), "2026-01-02T03:04:05.000Z");
}

TEST(AccountRosterRules, IndexRecordTrimsCutsAndFallsBack)
{
    // Three emoji held together by zero-width joiners: 8 UTF-16 units that count as one character
    // for the reader.
    const QString family = QString::fromUtf8("👩‍👩‍👧");
    // 199 letters, the family and five more letters make 205 characters. Cutting to 200 has to
    // keep the whole family and drop the "bbbbb"; a cut at 200 UTF-16 units would split the
    // family's first surrogate pair.
    const QString longName = QString(199, 'a') + family + "bbbbb";
    // Blank names and models get fallback texts, while a missing avatar stays unset. Texts are
    // trimmed before use, and the limits are 200 characters for name, provider and model and 64
    // for the avatar. The two rows on blank and empty characters differ on purpose: "   " counts
    // as a chosen character and trims to no avatar, whereas "" lets the color step in.
    const struct {
        const char *name;
        IndexableBot bot;
        QString recordName;
        std::optional<QString> avatar;
        QString provider;
        QString model;
    } cases[] = {
        {"blank name, no model",
         {"b1", "  \n ", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
         "Untitled bot",
         std::nullopt,
         "unknown",
         "default"},
        {"empty model texts",
         {"b1", "Ada", std::nullopt, std::nullopt, false, QString(""), QString(" \t")},
         "Ada",
         std::nullopt,
         "unknown",
         "default"},
        {"trimmed texts",
         {"b1", "\u3000 Ada\n", QString(" 🦊 "), QString("#fff"), false, QString(" p "), QString("\nm ")},
         "Ada",
         QString("🦊"),
         "p",
         "m"},
        {"long texts",
         {"b1", QString(250, 'n'), QString(70, 'c'), std::nullopt, false, QString(250, 'p'),
          QString(201, 'm')},
         QString(200, 'n'),
         QString(64, 'c'),
         QString(200, 'p'),
         QString(200, 'm')},
        {"an emoji is one character",
         {"b1", longName, std::nullopt, std::nullopt, false, {}, {}},
         QString(199, 'a') + family,
         std::nullopt,
         "unknown",
         "default"},
        {"blank character wins over color",
         {"b1", "Ada", QString("   "), QString("#fff"), false, {}, {}},
         "Ada",
         std::nullopt,
         "unknown",
         "default"},
        {"empty character gives way to color",
         {"b1", "Ada", QString(""), QString(" #fff "), false, {}, {}},
         "Ada",
         QString("#fff"),
         "unknown",
         "default"},
        {"neither",
         {"b1", "Ada", std::nullopt, QString(""), false, {}, {}},
         "Ada",
         std::nullopt,
         "unknown",
         "default"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AccountBot record = Rules::indexRecord(c.bot, "2026-01-02T03:04:05.000Z");
        EXPECT_EQ(record, (AccountBot{"b1",
                                      c.recordName,
                                      c.avatar,
                                      {c.provider, c.model},
                                      std::nullopt,
                                      "2026-01-02T03:04:05.000Z",
                                      false}));
    }
    // Index 4 is the emoji row, so a row inserted above it would need this number moved. Its name
    // has 207 UTF-16 units but 200 graphemes.
    EXPECT_EQ(UnicodeText::graphemeCount(Rules::indexRecord(cases[4].bot, "t").name), 200);
    // The id is published exactly as it is.
    EXPECT_EQ(Rules::indexRecord(local(" x "), "t").botId, " x ");
}

TEST(AccountRosterRules, IndexableBotFromTeammate)
{
    Bot bot;
    bot.id = "b1";
    bot.name = "Ada";
    bot.color = "#fff";
    bot.modelSelection = {"claude", "opus"};
    EXPECT_EQ(IndexableBot::from(bot), (IndexableBot{"b1", "Ada", std::nullopt, QString("#fff"), false,
                                                     QString("claude"), QString("opus")}));
    // A bot whose hidden flag was never set is treated as visible, the same as an explicit false.
    for (const std::optional<bool> hidden : {std::optional<bool>(), std::optional<bool>(false)}) {
        bot.hidden = hidden;
        EXPECT_FALSE(IndexableBot::from(bot).hidden);
    }
    bot.hidden = true;
    bot.character = "🦊";
    EXPECT_TRUE(IndexableBot::from(bot).hidden);
    EXPECT_EQ(IndexableBot::from(bot).character, "🦊");
}

TEST(AccountRosterRules, SameIndexedFieldsComparesOnlyWhatIsShown)
{
    // Id, time stamp, computer flag and tombstone flag all differ below, and the records still
    // count as the same. If the time stamp took part, each sync would rewrite records that had not
    // changed.
    const AccountBot base = indexed("a");
    AccountBot other = base;
    other.botId = "b";
    other.updatedAt = "later";
    other.needsComputer = true;
    other.deleted = true;
    EXPECT_TRUE(Rules::sameIndexedFields(base, other));

    // A missing avatar and an empty one look alike, so they must not cause a write.
    AccountBot noAvatar = base;
    noAvatar.avatar.reset();
    AccountBot emptyAvatar = base;
    emptyAvatar.avatar = "";
    EXPECT_TRUE(Rules::sameIndexedFields(noAvatar, emptyAvatar));

    // Each change works on a fresh copy of the base, so one differing field has to be enough. The
    // lambdas capture nothing, which is what lets them convert to plain function pointers in one
    // list.
    for (auto change : std::initializer_list<void (*)(AccountBot &)>{
             [](AccountBot &r) { r.name = "Other"; }, [](AccountBot &r) { r.avatar.reset(); },
             [](AccountBot &r) { r.model.provider = "q"; }, [](AccountBot &r) { r.model.id = "n"; }}) {
        AccountBot changed = base;
        change(changed);
        EXPECT_FALSE(Rules::sameIndexedFields(base, changed));
    }
}

TEST(AccountRosterRules, PlanPutsChangedLocalTeammates)
{
    // Differs from local("same") just in fields that sameIndexedFields ignores, so it must produce
    // no put.
    AccountBot sameButOlder = indexed("same");
    sameButOlder.needsComputer = true;
    sameButOlder.updatedAt = "1999";
    const QList<AccountBot> index{indexed("changed", "Old name"), sameButOlder, indexed("gone", "G", true)};
    // "new" has no record and "changed" has another name, so both are put. "gone" is skipped
    // although its name differs, because its record is a tombstone and a put would bring it back.
    // The hidden bot and the id with spaces are skipped as well. The repeated "new" is put twice,
    // as the plan follows the local list entry by entry.
    const QList<IndexableBot> localBots{
        local("new"),
        local("changed"),
        local("same"),
        local("gone", "Changed too"),
        local("hidden", "H", true),
        local("not indexable"),
        local("new"),
    };
    const AccountRosterSyncPlan plan = Rules::planSync(localBots, index, {}, "now");
    EXPECT_EQ(ids(plan.puts), (QList<QString>{"new", "changed", "new"}));
    for (const AccountBot &put : plan.puts) {
        EXPECT_EQ(put.updatedAt, "now");
        EXPECT_FALSE(put.deleted);
    }
    EXPECT_EQ(plan.puts[1], Rules::indexRecord(localBots[1], "now"));
    EXPECT_TRUE(plan.deletes.isEmpty());
    EXPECT_FALSE(plan.isEmpty());

    // Nothing changed: nothing to write.
    EXPECT_TRUE(Rules::planSync({local("same")}, index, {}, "now").isEmpty());
}

TEST(AccountRosterRules, PlanDeletesOnlyLiveRecordsThatLeftThisFleet)
{
    const QList<AccountBot> index{indexed("k-b"), indexed("k-a"), indexed("tombstone", "T", true),
                                  indexed("still-hidden"), indexed("still-here")};
    const QList<IndexableBot> localBots{local("still-hidden", "Name", true), local("still-here")};
    // A delete needs three things: the id is known to this fleet, its record is live, and no local
    // bot has it. "no-record" and "tombstone" fail the second, the two "still-" ids fail the
    // third. A bot that is merely hidden therefore keeps its record.
    const QSet<QString> known{"k-b", "k-a", "no-record", "tombstone", "still-hidden", "still-here"};
    const AccountRosterSyncPlan plan = Rules::planSync(localBots, index, known, "now");
    EXPECT_EQ(plan.deletes, (QList<QString>{"k-a", "k-b"}));
    EXPECT_TRUE(plan.puts.isEmpty());

    // Ascending by scalar value, not by UTF-16 unit: U+FF21 comes before U+1F600.
    const QString fullwidthA = QString(QChar(0xFF21));
    // In UTF-16 this emoji starts with the unit D83D, which is below FF21, so comparing QStrings
    // directly would put it first.
    const QString emoji = QString::fromUtf8("😀");
    const AccountRosterSyncPlan unicode = Rules::planSync(
        {}, {indexed(emoji), indexed(fullwidthA), indexed("z")}, {emoji, fullwidthA, "z"}, "now");
    EXPECT_EQ(unicode.deletes, (QList<QString>{"z", fullwidthA, emoji}));
}

TEST(AccountRosterRules, PlanReadsTheFirstRecordOfAnID)
{
    // With the tombstone in front, the live duplicate behind it is not consulted: there is neither
    // a put nor a delete. The reversed list below gives both.
    const QList<AccountBot> deletedFirst{indexed("x", "Old", true), indexed("x", "Old")};
    EXPECT_TRUE(Rules::planSync({local("x", "New")}, deletedFirst, {}, "now").isEmpty());
    EXPECT_TRUE(Rules::planSync({}, deletedFirst, {"x"}, "now").isEmpty());

    const QList<AccountBot> liveFirst{indexed("x", "Old"), indexed("x", "Old", true)};
    EXPECT_EQ(ids(Rules::planSync({local("x", "New")}, liveFirst, {}, "now").puts), QList<QString>{"x"});
    EXPECT_EQ(Rules::planSync({}, liveFirst, {"x"}, "now").deletes, QList<QString>{"x"});
}

TEST(AccountRosterRules, UnlistedCount)
{
    const QList<AccountBot> index{indexed("listed"), indexed("tombstone", "T", true)};
    // Seven local bots go in and three count. Since the total is all that is checked, an entry
    // added or removed here means working out the 3 again.
    const QList<IndexableBot> localBots{local("listed"), local("tombstone"), local("hidden", "H", true),
                                        local("new"),    local("new"),       local("with space"),
                                        local("other")};
    EXPECT_EQ(Rules::unlistedCount(localBots, index), 3);
    EXPECT_EQ(Rules::unlistedCount({}, index), 0);
}

TEST(AccountRosterRules, OtherDeviceBotsAreLiveForeignAndOrdered)
{
    // Unlike planSync, this listing passes over the tombstone of "x" and takes its first live
    // record, "Xray", while "Xray second" is dropped as a duplicate. "mine" is excluded by id, not
    // by name, so the other "Alpha" stays.
    const QList<AccountBot> index{
        indexed("x", "Xray old", true), indexed("x", "Xray"),   indexed("mine", "Alpha"),
        indexed("b", "alpha"),          indexed("a", "Alpha"),  indexed("x", "Xray second"),
        indexed("e1", "Eve"),           indexed("e2", "Émile"), indexed("gone", "Beta", true),
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Joining id and name shows which of several records with one id was taken.
    const auto names = [&](const std::optional<QString> &matching) {
        QList<QString> result;
        for (const AccountBot &record : Rules::otherDeviceBots(index, {"mine"}, matching, english))
            result.append(record.botId + "=" + record.name);
        return result;
    };
    // "Alpha" and "alpha" rank as equal, so "a" precedes "b" although the index holds them the
    // other way round. "Émile" comes before "Eve" because m sorts before v once the accent is set
    // aside.
    const QList<QString> all{"a=Alpha", "b=alpha", "e2=Émile", "e1=Eve", "x=Xray"};
    EXPECT_EQ(names(std::nullopt), all);
    // A null text filters nothing, just like no text at all.
    EXPECT_EQ(names(QString()), all);
    EXPECT_EQ(names(QString("ALP")), (QList<QString>{"a=Alpha", "b=alpha"}));
    // The search text is e plus a combining accent, while the name holds the single letter É. They
    // match, yet "Eve" doesn't, so accents count in matching even though they barely affect the
    // order.
    EXPECT_EQ(names(QString("e\u0301")), QList<QString>{"e2=Émile"});
    // The leading space is part of the search; trimming it would find both Alphas.
    EXPECT_EQ(names(QString(" alpha")), QList<QString>{});
    EXPECT_EQ(names(QString("Beta")), QList<QString>{});
}

TEST(AccountRosterRules, OtherDeviceBotsFollowTheLocale)
{
    const QList<AccountBot> index{indexed("z", "Zebra"), indexed("o", "Öl"), indexed("i", "istanbul")};
    const auto order = [&](const QLocale &locale, const std::optional<QString> &matching) {
        return ids(Rules::otherDeviceBots(index, {}, matching, locale));
    };
    // German files Ö with O, ahead of Z, whereas Swedish treats it as a letter after Z.
    EXPECT_EQ(order(QLocale(QLocale::German), std::nullopt), (QList<QString>{"i", "o", "z"}));
    EXPECT_EQ(order(QLocale(QLocale::Swedish), std::nullopt), (QList<QString>{"i", "z", "o"}));
    // A dotted capital I is the capital of i only in Turkish.
    EXPECT_EQ(order(QLocale(QLocale::Turkish), QString("İST")), QList<QString>{"i"});
    EXPECT_EQ(order(QLocale(QLocale::English), QString("İST")), QList<QString>{});
}

TEST(AccountRosterRules, ModelLabel)
{
    // Empty parts and the fallbacks "unknown" and "default" are left out, and what remains is
    // joined with a middle dot. With nothing left there is no label, rather than an empty one. The
    // fallbacks are matched exactly, so "Unknown" is shown.
    const struct {
        QString provider;
        QString model;
        std::optional<QString> label;
    } cases[] = {
        {"unknown", "default", std::nullopt},
        {"", "m", QString("m")},
        {"p", "", QString("p")},
        {"", "", std::nullopt},
        {"p", "m", QString("p \u00B7 m")},
        {"Unknown", "Default", QString("Unknown \u00B7 Default")},
        {"unknown", "m", QString("m")},
    };
    for (const auto &c : cases) {
        AccountBot record = indexed("b");
        record.model = {c.provider, c.model};
        EXPECT_EQ(Rules::modelLabel(record), c.label)
            << c.provider.toStdString() << "/" << c.model.toStdString();
    }
}

TEST(AccountRosterFold, KeepsOnlyWhatTheReadSays)
{
    const QList<AccountBot> held{indexed("held")};
    const QList<AccountBot> read{indexed("read")};
    // A successful read replaces the held list even when it is empty. A failed read keeps what was
    // held, so a passing error doesn't blank the list, while being signed out or unsupported
    // clears it.
    const struct {
        const char *name;
        AccountRosterReadResult result;
        QList<AccountBot> expected;
    } cases[] = {
        {"a list", read, read},
        {"an empty list", QList<AccountBot>{}, {}},
        {"failed", AccountRosterUnavailable::failed, held},
        {"signed out", AccountRosterUnavailable::signedOut, {}},
        {"not supported", AccountRosterUnavailable::notSupported, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountRosterFold::apply(c.result, held), c.expected);
    }
}
