// The id rule and the trimming rule.
#include "ZuzodozizOrir/Composer/ComposerTarget.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

TEST(ComposerTarget, IdRule)
{
    for (const QString &id : {QString("a"), QString("-"), QString("_"), QString("Ab_9-z"), QString(128, 'x')})
        EXPECT_TRUE(ComposerTarget::validId(id)) << id.toStdString();
    for (const QString &id : {QString(), QString(129, 'x'), QString("a.b"), QString("a b"), QString("a/b"),
                              QString("é"), QString("..")})
        EXPECT_FALSE(ComposerTarget::validId(id)) << id.toStdString();
    EXPECT_TRUE((ComposerTarget{ComposerTarget::Kind::room, "r1", "t1"}).isValid());
    EXPECT_FALSE((ComposerTarget{ComposerTarget::Kind::room, "r1", "t.1"}).isValid());
}

TEST(ComposerText, Trimming)
{
    EXPECT_EQ(ComposerText::normalized(QStringLiteral("\u00A0 word\u3000\n")), "word");
    EXPECT_EQ(ComposerText::normalized(QStringLiteral(" a   b ")), "a   b");
    EXPECT_EQ(ComposerText::normalized(QStringLiteral("\t\r\n ")), "");
    EXPECT_EQ(ComposerText::normalized(QString()), "");
    EXPECT_EQ(ComposerText::normalized(QStringLiteral("\uFEFFword")), "word");
    EXPECT_EQ(ComposerText::normalized(QStringLiteral("\u0085word")), "\u0085word");
    EXPECT_EQ(ComposerText::normalized(QStringLiteral("\u200Bword")), "\u200Bword");
}

} // namespace
