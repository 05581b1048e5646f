// The id rule, the trimming rule, and whether a draft's target is still a live conversation.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Composer/ComposerContext.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Json/EnumText.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// An id has 1 to 128 characters, each an ASCII letter, a digit, a hyphen or an underscore. Other
// letters, dots, blanks and characters with a meaning in a URL are refused.
TEST(ComposerTarget, IdRule)
{
    // The string of 128 is the longest one allowed; its counterpart of 129 is among the refusals
    // below.
    for (const QString &id : {QString("a"), QString("-"), QString("_"), QString("Ab_9-z"),
                              QString("0123456789"), QString(128, 'x')})
        EXPECT_TRUE(ComposerTarget::validId(id)) << id.toStdString();
    // The id with a null character must be a QStringLiteral, since a QString built from a plain C
    // string would stop there and test only "a". The last id has 127 + 1 = 128 characters, so its
    // length is fine and only the final accent can refuse it.
    for (const QString &id :
         {QString(), QString(129, 'x'), QString("a.b"), QString("a b"), QString("a/b"), QString("a%2F"),
          QString("a?b"), QString("a#b"), QString("a+b"), QString("é"), QStringLiteral("\u00E9abc"),
          QString(".."), QString("."), QStringLiteral("a\u0000b"), QStringLiteral("ab\n"),
          QStringLiteral("\U0001F600"), QString(QString(127, 'x') + QStringLiteral("\u00E9"))})
        EXPECT_FALSE(ComposerTarget::validId(id)) << id.toStdString();
}

TEST(ComposerTarget, ValidityNeedsBothIdsWhateverTheKind)
{
    // The kind must make no difference, so both are put through the same three checks.
    for (const auto kind : {ComposerTarget::Kind::bot, ComposerTarget::Kind::room}) {
        EXPECT_TRUE((ComposerTarget{kind, "r1", "t1"}).isValid());
        EXPECT_FALSE((ComposerTarget{kind, "r1", "t.1"}).isValid());
        EXPECT_FALSE((ComposerTarget{kind, "", "t1"}).isValid());
    }
    EXPECT_EQ(toString(ComposerTarget::Kind::room), u"room");
    EXPECT_EQ(fromString<ComposerTarget::Kind>(u"bot"), ComposerTarget::Kind::bot);
    // The text form is case-sensitive, and an unknown text gives no value instead of a default
    // kind.
    EXPECT_FALSE(fromString<ComposerTarget::Kind>(u"Bot").has_value());
}

// Blanks go from both ends only; those inside the text stay, line breaks included. The set differs
// from QString::trimmed: U+FEFF is removed, while U+0085 is kept, as are the invisible U+200B,
// U+180E and U+2060.
TEST(ComposerText, Trimming)
{
    const struct {
        QString input;
        QString expected;
    } rows[] = {
        {QStringLiteral("\u00A0 word\u3000\n"), "word"},
        {QStringLiteral(" a   b "), "a   b"},
        {QStringLiteral("\t\r\n \u000B\u000C"), ""},
        {QString(), ""},
        {QStringLiteral("\uFEFFword"), "word"},
        {QStringLiteral("\u1680\u2000\u200A\u2028\u2029\u202F\u205Fword\u2009"), "word"},
        {QStringLiteral("\u0085word"), QStringLiteral("\u0085word")},
        {QStringLiteral("\u200Bword"), QStringLiteral("\u200Bword")},
        {QStringLiteral("word\u180E\u2060"), QStringLiteral("word\u180E\u2060")},
        {QStringLiteral(" \U0001F600 "), QStringLiteral("\U0001F600")},
        {QStringLiteral(" a\n\u3000b "), QStringLiteral("a\n\u3000b")},
    };
    for (const auto &row : rows) {
        // Names the row by its input, as this table has no name column. Rows that hold only blanks
        // show up as blank in a failure.
        SCOPED_TRACE(row.input.toStdString());
        EXPECT_EQ(ComposerText::normalized(row.input), row.expected);
    }
}

// A bot target is current when the first teammate with its id has the same thread and is not
// hidden. A room target is current when any room has both its id and its thread.
TEST(ComposerTarget, IsCurrentAsksTheCompanionState)
{
    using namespace StoreFixtures;
    CompanionState state;
    // The id b1 appears twice with different threads, to show that the second entry is not
    // reached. A hidden key set to false counts the same as having none.
    state.bots = {bot("b1", "t1"), bot("b2", "t2", {{"hidden", true}}), bot("b3", "t3", {{"hidden", false}}),
                  bot("b1", "t9")};
    // The id g1 also appears twice, but for rooms the second entry does count, so g1 with tb is
    // current.
    state.rooms = {room("g1", "ta"), room("g1", "tb"), room("g2", "tc")};

    const struct {
        ComposerTarget target;
        bool current;
    } rows[] = {
        {{ComposerTarget::Kind::bot, "b1", "t1"}, true},
        {{ComposerTarget::Kind::bot, "b1", "t9"}, false}, // the first teammate with the id decides
        {{ComposerTarget::Kind::bot, "b2", "t2"}, false}, // hidden
        {{ComposerTarget::Kind::bot, "b3", "t3"}, true},  // hidden false
        {{ComposerTarget::Kind::bot, "b4", "t1"}, false}, // missing
        {{ComposerTarget::Kind::bot, "g1", "ta"}, false}, // a room id is no teammate
        {{ComposerTarget::Kind::room, "g1", "tb"}, true}, // every room is examined
        {{ComposerTarget::Kind::room, "g1", "tc"}, false},
        {{ComposerTarget::Kind::room, "b1", "t1"}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QString(row.target.ownerId + "/" + row.target.threadId).toStdString());
        EXPECT_EQ(row.target.isCurrent(state), row.current);
    }
}

// The session, the kind and both ids all take part in equality and hashing. Leaving one out would
// let two conversations share a draft.
TEST(ComposerContext, KeysOneDraftPerSessionAndTarget)
{
    const QUuid session = QUuid::fromString(QStringLiteral("{8d3a1f0e-1b2c-4d5e-8f90-a1b2c3d4e5f6}"));
    const ComposerTarget bot{ComposerTarget::Kind::bot, "x", "t"};
    const ComposerTarget room{ComposerTarget::Kind::room, "x", "t"};
    // Four entries go in and three remain: the last repeats the first, the second differs only in
    // kind, and the third only in its session, which is the null id.
    QSet<ComposerContext> drafts{{session, bot}, {session, room}, {QUuid(), bot}, {session, bot}};
    EXPECT_EQ(drafts.size(), 3);
    // A separately built key must find the entry, so the lookup goes by value.
    EXPECT_TRUE(
        drafts.contains(ComposerContext{session, ComposerTarget{ComposerTarget::Kind::bot, "x", "t"}}));
    EXPECT_FALSE(
        drafts.contains(ComposerContext{session, ComposerTarget{ComposerTarget::Kind::bot, "x", "u"}}));
}

} // namespace
