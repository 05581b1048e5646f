/*
 * Drives the state behind an approval card and checks the snapshot that look() returns for
 * display. The card object holds the message and the draft of an edit; the teammate's name and any
 * answer so far are passed to look() on each call. toggleEditor() opens or drops the draft,
 * setDraft() changes it, and the stage follows from comparing the draft with the proposed action.
 * Because look() returns a value, the tests call it again after a change before they read the new
 * state.
 */
#include "TarselMacCore/Conversation/ApprovalCardState.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using StoreFixtures::approval;
using Stage = ApprovalCardState::Stage;
using Option = ApprovalCardState::Option;

// The subtitle is the proposed action and the text an edit starts from, so tests vary it. The
// options hold both "Allow" and "allow" to show where the exact spelling matters and where it does
// not.
ZuzodozizOrir::Message request(const char *id, const char *requestId, const char *subtitle = "rm -rf build")
{
    return approval(id, 1, requestId,
                    {{"card",
                      {{"title", "Run a command?"},
                       {"subtitle", subtitle},
                       {"options", {"Allow", "Deny", "allow", "Always"}},
                       {"requestId", requestId},
                       {"tool", "run_command"}}}});
}

TEST(ApprovalCardState, stagesFromReadToRevising)
{
    ApprovalCardState card(request("c1", "r1"));
    auto look = card.look(u"Pilot"_qs, std::nullopt);
    EXPECT_EQ(card.stage(), Stage::read);
    EXPECT_EQ(look.title, u"Run a command?"_qs);
    EXPECT_EQ(look.subtitle, u"rm -rf build"_qs);
    EXPECT_EQ(look.tool, u"run_command"_qs);
    // The flag tells whether an option answers as allow. Letter case plays no part in it, and
    // "Always" counts as allowing too.
    EXPECT_EQ(
        look.options,
        (QList<Option>{{u"Allow"_qs, true}, {u"Deny"_qs, false}, {u"allow"_qs, true}, {u"Always"_qs, true}}));
    EXPECT_EQ(look.editToggle, u"Edit…"_qs);
    EXPECT_FALSE(look.showsAskInstead);
    EXPECT_FALSE(look.locked);

    card.toggleEditor();
    look = card.look(u"Pilot"_qs, std::nullopt);
    EXPECT_EQ(card.stage(), Stage::editing);
    // Opening the editor copies the proposal into the draft. The two are equal at this point, so
    // the stage is editing and not yet revising.
    EXPECT_EQ(card.draft(), u"rm -rf build"_qs);
    EXPECT_EQ(look.subtitle, std::nullopt) << "the editor replaces the subtitle";
    EXPECT_EQ(look.hint, u"Change the text to ask for something different. Deny still refuses outright."_qs);
    EXPECT_EQ(look.options.size(), 4);
    EXPECT_EQ(look.editToggle, u"Undo edit"_qs);

    // Surrounding blanks and blank-only text are no change.
    for (const QString &same : {u"  rm -rf build\n"_qs, u" \n "_qs, u""_qs}) {
        card.setDraft(same);
        EXPECT_EQ(card.stage(), Stage::editing) << same.toStdString();
    }

    card.setDraft(u"rm -rf build/tmp"_qs);
    look = card.look(u"Pilot"_qs, std::nullopt);
    EXPECT_EQ(card.stage(), Stage::revising);
    EXPECT_EQ(look.hint,
              u"The original is declined and Pilot is asked to request exactly this. You approve it "
              u"again on a new card before it runs."_qs);
    // Only the exact "Allow" is left out; lower-case "allow" stays although it answers as allow.
    EXPECT_EQ(look.options, (QList<Option>{{u"Deny"_qs, false}, {u"allow"_qs, true}, {u"Always"_qs, true}}));
    // Offered while the draft really differs, in the same stage in which the plain "Allow" is
    // withdrawn: the original can no longer be approved by mistake for the edited text.
    EXPECT_TRUE(look.showsAskInstead);
    // Carries both texts, first the proposal and then the replacement.
    EXPECT_EQ(card.revision(), (ApprovalRevision{u"rm -rf build"_qs, u"rm -rf build/tmp"_qs}));

    // Undo drops the edit; editing again starts from the proposal.
    card.toggleEditor();
    EXPECT_EQ(card.stage(), Stage::read);
    card.toggleEditor();
    EXPECT_EQ(card.draft(), u"rm -rf build"_qs);
}

TEST(ApprovalCardState, lockedOnceAnAnswerExistsOrWithoutARequest)
{
    ApprovalCardState card(request("c1", "r1"));
    card.toggleEditor();
    card.setDraft(u"ls"_qs);
    // Each kind of response locks the card, retryable and rejected included. The draft "ls"
    // differs from the proposal throughout, so the card stays in the revising stage, which shows
    // that the lock does not reset the stage.
    for (const auto kind : {ApprovalResponseState::Kind::sending, ApprovalResponseState::Kind::answered,
                            ApprovalResponseState::Kind::retryable, ApprovalResponseState::Kind::rejected,
                            ApprovalResponseState::Kind::unknown, ApprovalResponseState::Kind::unavailable}) {
        const auto look = card.look(u"Pilot"_qs, ApprovalResponseState{kind, {}});
        EXPECT_TRUE(look.locked);
        EXPECT_TRUE(look.showsAskInstead) << "locked in whichever stage it is";
    }

    auto noRequest = request("c2", "r2");
    // Without a request id there is nothing an answer could refer to, so the card is locked
    // although no response exists.
    noRequest.card->requestId.reset();
    EXPECT_TRUE(ApprovalCardState(noRequest).look(u"P"_qs, std::nullopt).locked);

    ZuzodozizOrir::Message bare = request("c3", "r3");
    // A message without a card still gives a usable look: a general title, no options, no edit
    // button, and locked.
    bare.card.reset();
    const auto look = ApprovalCardState(bare).look(u"P"_qs, std::nullopt);
    EXPECT_EQ(look.title, u"Approval needed"_qs);
    EXPECT_TRUE(look.options.isEmpty());
    EXPECT_EQ(look.editToggle, std::nullopt);
    EXPECT_TRUE(look.locked);
}

// Editing needs both a tool and a non-empty subtitle; each of the two messages lacks one of them.
TEST(ApprovalCardState, editOnlyForAToolWithAnAction)
{
    auto noTool = request("c1", "r1");
    noTool.card->tool.reset();
    auto noSubtitle = request("c2", "r2", "");
    for (const auto &message : {noTool, noSubtitle}) {
        ApprovalCardState card(message);
        EXPECT_EQ(card.look(u"P"_qs, std::nullopt).editToggle, std::nullopt);
        // Called directly, as if the button were there: the method itself must refuse, not just
        // look() hide the button.
        card.toggleEditor();
        EXPECT_EQ(card.stage(), Stage::read);
    }
}

TEST(ApprovalCardState, theEditBelongsToItsMessage)
{
    ApprovalCardState card(request("c1", "r1"));
    card.toggleEditor();
    card.setDraft(u"rm -rf build/tmp"_qs);

    // The same message, updated, keeps the edit.
    auto updated = request("c1", "r1");
    // Only the title changes. The proposal stays the same, so the draft still differs from it and
    // the stage remains revising.
    updated.card->title = u"Run it now?"_qs;
    card.setMessage(updated);
    EXPECT_EQ(card.stage(), Stage::revising);

    // The next request starts closed, so its revision can never carry the earlier text.
    card.setMessage(request("c2", "r2", "git push"));
    EXPECT_EQ(card.stage(), Stage::read);
    // No value means a closed editor, which is different from an open one with empty text.
    EXPECT_EQ(card.draft(), std::nullopt);
    card.toggleEditor();
    EXPECT_EQ(card.draft(), u"git push"_qs);
}

} // namespace

TEST(ApprovalCardState, theReasonTheTeammateGaveAndTheRunBehindIt)
{
    // Without a reason the card says nothing more than the action.
    const auto bare = ApprovalCardState(request("c1", "r1")).look(u"P"_qs, std::nullopt);
    EXPECT_EQ(bare.reason, std::nullopt);
    EXPECT_EQ(bare.why, std::nullopt);
    EXPECT_EQ(bare.decisions, std::nullopt);

    auto held = request("c2", "r2");
    // The outer blanks are there to be trimmed, as the expected reason below shows.
    held.card->held = u"  To see which folders are older than a year.  "_qs;
    ZuzodozizOrir::ApprovalWhy why;
    why.intent = u"Tidy the projects folder"_qs;
    // The entries are joined into one line with a middle dot between them.
    why.decisions = {u"Listed ~/projects"_qs, u"Kept 2024"_qs};
    held.card->why = why;
    ApprovalCardState card(held);
    auto look = card.look(u"P"_qs, std::nullopt);
    EXPECT_EQ(look.reason, u"To see which folders are older than a year."_qs);
    EXPECT_EQ(look.why, u"Why: Tidy the projects folder"_qs);
    EXPECT_EQ(look.decisions, u"Listed ~/projects \u00B7 Kept 2024"_qs);
    // The reason stays while the action is edited, and once the request is answered.
    card.toggleEditor();
    EXPECT_EQ(card.look(u"P"_qs, std::nullopt).reason, look.reason);
    // Even a default response object counts as an answer here, because what matters to look() is
    // that one is present.
    EXPECT_EQ(card.look(u"P"_qs, ApprovalResponseState{}).reason, look.reason);

    // A blank reason is no reason.
    held.card->held = u" \n "_qs;
    // Cleared as well, so that the blank text is the one thing left that could supply a reason.
    held.card->why.reset();
    EXPECT_EQ(ApprovalCardState(held).look(u"P"_qs, std::nullopt).reason, std::nullopt);
}

TEST(ApprovalCardState, whatAScreenReaderReadsOfTheCard)
{
    auto held = request("c1", "r1", "git commit -m \"Tidy\"");
    held.card->title = u"Commit change"_qs;
    held.card->held = u"To keep the tidy-up apart."_qs;
    ZuzodozizOrir::ApprovalWhy why;
    why.intent = u"Tidy the projects folder"_qs;
    held.card->why = why;
    ZuzodozizOrir::Message bare = request("c2", "r2");
    bare.card.reset();
    struct Case {
        ZuzodozizOrir::Message message;
        // The question joins its parts as sentences without doubling a full stop: the command gets
        // one before "Tool:", while the reason already ends in one and is followed directly by
        // "Why:". A message without a card has no parts, so its question is empty.
        QString spokenTitle, question, answers;
    } cases[] = {
        // The title and that an approval is needed, then the command, the tool and the reason, each once.
        {held, u"Commit change. Approval needed"_qs,
         u"git commit -m \"Tidy\". Tool: run_command. To keep the tidy-up apart. Why: Tidy the projects "
         u"folder"_qs,
         u"Answers \u201CCommit change\u201D"_qs},
        // The title of a message without a card already says it.
        {bare, u"Approval needed"_qs, QString(), u"Answers \u201CApproval needed\u201D"_qs},
    };
    for (const Case &c : cases) {
        const auto look = ApprovalCardState(c.message).look(u"Pilot"_qs, std::nullopt);
        EXPECT_EQ(look.spokenTitle, c.spokenTitle);
        EXPECT_EQ(look.question, c.question);
        EXPECT_EQ(look.answers, c.answers);
    }
    // The editor open: the proposal is still read (the editor holds it).
    ApprovalCardState editing(held);
    editing.toggleEditor();
    // The visible subtitle is empty while the editor is open, so the question must be built from
    // the message and not from that subtitle.
    EXPECT_TRUE(editing.look(u"Pilot"_qs, std::nullopt).question.contains(u"git commit"_qs));
}
