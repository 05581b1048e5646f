// The welcome answer draft: editor and action tokens never overlap, stale tokens change nothing.
#include "ZuzodozizOrir/SeedCard/SeedAnswerDraft.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ZuzodozizOrir;

namespace {

// Exercises a draft guarded by two tokens, one for the open editor and one for the pending action.
// openEditor and beginAction hand out a token, and a later edit, close or finish takes effect only
// with the current one. No editor can open while an action is pending, yet an action begun from an
// open editor leaves it open for typing. beginAnswer adds the answer rule and remembers the text
// it accepted.
TEST(SeedAnswerDraft, OneEditorAndOnlyItsTokenEdits)
{
    SeedAnswerDraft draft;
    const auto editor = draft.openEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(draft.openEditor()) << "a second editor while the first is open";

    draft.edit(" Life admin ", *editor);
    EXPECT_EQ(draft.text(), " Life admin ");
    EXPECT_EQ(draft.revision(), 1u);

    draft.edit("stranger", QUuid::createUuid());
    EXPECT_EQ(draft.text(), " Life admin ");

    draft.closeEditor(QUuid::createUuid()); // not its token: stays open
    EXPECT_EQ(draft.opening(), editor);
    draft.closeEditor(*editor);
    EXPECT_FALSE(draft.opening());
    draft.edit("after close", *editor);
    EXPECT_EQ(draft.text(), " Life admin ");
    EXPECT_EQ(draft.revision(), 1u);

    // Reopening gives a fresh token, so a late call from the first editor cannot touch the second.
    // invalidateEditor closes the open editor without asking for its token.
    const auto second = draft.openEditor();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *editor);
    draft.invalidateEditor();
    EXPECT_FALSE(draft.opening());
}

TEST(SeedAnswerDraft, ActionsBeginOnlyFromTheOpenEditor)
{
    SeedAnswerDraft draft;
    const auto loose = draft.beginAction(std::nullopt);
    ASSERT_TRUE(loose) << "no editor open and none named";
    EXPECT_FALSE(draft.openEditor()) << "no editor while an action is pending";
    draft.finishAction(*loose);

    const auto editor = draft.openEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(draft.beginAction(std::nullopt)) << "an editor is open but none named";
    EXPECT_FALSE(draft.beginAction(QUuid::createUuid()));
    const auto action = draft.beginAction(editor);
    ASSERT_TRUE(action);
    EXPECT_EQ(draft.opening(), editor) << "the editor stays open";
    EXPECT_FALSE(draft.beginAction(editor)) << "one action at a time";

    draft.edit("typed while pending", *editor);
    EXPECT_EQ(draft.text(), "typed while pending");

    // This token belongs to an action already finished; honouring it would clear the newer action
    // while that one is still pending.
    draft.finishAction(*loose); // an earlier action's token
    EXPECT_EQ(draft.pending(), action);
    draft.finishAction(*action);
    EXPECT_FALSE(draft.pending());
}

TEST(SeedAnswerDraft, AnswersKeepTheLastTextOnlyWhenTheyBegin)
{
    SeedAnswerDraft draft;
    const struct {
        const char *name;
        QString text;
    } refused[] = {{"blank only", QStringLiteral(" \t\u00A0\u3000\uFEFF")},
                   {"4001 units", QString(4001, 'a')},
                   {"empty", QString()}};
    // A refused text must leave no trace: no remembered answer, and no pending action that would
    // block the next try.
    for (const auto &row : refused) {
        EXPECT_FALSE(draft.beginAnswer(row.text, std::nullopt)) << row.name;
        EXPECT_FALSE(draft.lastAnswer()) << row.name;
        EXPECT_FALSE(draft.pending()) << row.name;
    }

    const auto first = draft.beginAnswer(" Work & projects ", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(draft.lastAnswer(), QString(" Work & projects "));
    // The text itself is valid, so the refusal comes from the pending action, and the remembered
    // answer must not move to a text that was never begun.
    EXPECT_FALSE(draft.beginAnswer("Life admin", std::nullopt)) << "an action is pending";
    EXPECT_EQ(draft.lastAnswer(), QString(" Work & projects "));
    draft.finishAction(*first);
    EXPECT_TRUE(draft.beginAnswer(QString(4000, 'b'), std::nullopt));
    EXPECT_EQ(draft.lastAnswer(), QString(4000, 'b'));
}

TEST(SeedAnswerDraft, RevisionWrapsAfterTheLargestValue)
{
    SeedAnswerDraft draft;
    // An accepted edit adds one to an unsigned 64-bit counter, so the largest value is followed by
    // 0. A later revision can therefore be the smaller number.
    draft.setRevisionForTesting(std::numeric_limits<quint64>::max());
    const auto editor = draft.openEditor();
    ASSERT_TRUE(editor);
    draft.edit("x", *editor);
    EXPECT_EQ(draft.revision(), 0u);
}

} // namespace
