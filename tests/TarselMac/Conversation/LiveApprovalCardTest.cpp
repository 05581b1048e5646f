#include "ConversationFixture.h"

#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

json request(const char *id, const char *requestId, const char *subtitle)
{
    return StoreFixtures::messageJson(id, "bot", "options", 1,
                                      {{"card",
                                        {{"title", "Run a command?"},
                                         {"subtitle", subtitle},
                                         {"options", {"Allow", "Deny"}},
                                         {"requestId", requestId},
                                         {"tool", "run_command"}}}});
}

QStringList buttons(const QWidget *card)
{
    QStringList shown;
    for (const auto *button : card->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(card))
            shown.append(button->text() + (button->isEnabled() ? u""_qs : u" (locked)"_qs));
    }
    return shown;
}

struct Conversation {
    Session session;
    std::unique_ptr<LiveConversationView> view;
    Conversation()
    {
        session.connect(Fleet{{bot("b1", "t1", {{"name", "Pilot"}})}, {}});
        session.window->setSelectedThreadId(u"t1"_qs);
        view = std::make_unique<LiveConversationView>(
            session.live.get(), session.window,
            ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}});
        view->resize(900, 700);
        view->show();
        Session::settle();
    }
    LiveApprovalCard *card() const { return view->approvalCard(); }
    QPushButton *button(const QString &name) const { return card()->findChild<QPushButton *>(name); }
};

TEST(LiveApprovalCard, stagesOfTheCardOnScreen)
{
    Conversation c;
    c.session.message("t1", request("c1", "r1", "rm -rf build"));
    ASSERT_TRUE(c.card());
    EXPECT_EQ(buttons(c.card()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Edit…"_qs}));
    EXPECT_TRUE(c.button(u"approval-option-Allow"_qs)->property("prominent").toBool());
    EXPECT_FALSE(c.button(u"approval-option-Deny"_qs)->property("prominent").toBool()) << "Deny is bordered";
    EXPECT_EQ(labelText(c.card(), u"approval-subtitle"_qs), u"rm -rf build"_qs);
    EXPECT_EQ(labelText(c.card(), u"approval-tool"_qs), u"run_command"_qs);

    c.button(u"approval-edit-toggle"_qs)->click();
    auto *field = c.card()->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs);
    ASSERT_TRUE(field->isVisibleTo(c.card()));
    EXPECT_EQ(field->toPlainText(), u"rm -rf build"_qs);
    EXPECT_FALSE(c.card()->findChild<QLabel *>(u"approval-subtitle"_qs)->isVisibleTo(c.card()));
    EXPECT_EQ(labelText(c.card(), u"approval-edit-hint"_qs),
              u"Change the text to ask for something different. Deny still refuses outright."_qs);
    EXPECT_EQ(buttons(c.card()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Undo edit"_qs}));

    field->setPlainText(u"rm -rf build/tmp"_qs);
    EXPECT_EQ(buttons(c.card()), (QStringList{u"Deny"_qs, u"Ask for this instead"_qs, u"Undo edit"_qs}));
    EXPECT_TRUE(
        labelText(c.card(), u"approval-edit-hint"_qs).contains(u"Pilot is asked to request exactly this"_qs));

    // Asking instead sends a denial with the edit, and the card locks in that stage.
    c.button(u"approval-edit-submit"_qs)->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !c.session.transport->respondCalls.isEmpty(); }));
    EXPECT_EQ(c.session.transport->respondCalls[0].behavior, u"deny"_qs);
    EXPECT_TRUE(c.session.transport->respondCalls[0].message->endsWith(u"\nrm -rf build/tmp"_qs));
    Session::settle();
    ASSERT_TRUE(c.card());
    EXPECT_EQ(buttons(c.card()), (QStringList{u"Deny (locked)"_qs, u"Ask for this instead (locked)"_qs,
                                              u"Undo edit (locked)"_qs}));
    EXPECT_TRUE(field->isReadOnly());
}

TEST(LiveApprovalCard, aNewRequestGetsAFreshCard)
{
    Conversation c;
    c.session.message("t1", request("c1", "r1", "rm -rf build"));
    c.button(u"approval-edit-toggle"_qs)->click();
    c.card()->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs)->setPlainText(u"rm -rf build/tmp"_qs);
    ASSERT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::revising);

    // The same message updated keeps the edit.
    json updated = request("c1", "r1", "rm -rf build");
    updated["card"]["title"] = "Run this command?";
    c.session.message("t1", updated);
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::revising);

    // The next request of the same teammate: its card starts closed, and asking instead is not offered
    // with the earlier edit.
    c.session.message("t1", request("c2", "r2", "git push --force"));
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.card()->message().id, u"c2"_qs);
    EXPECT_EQ(c.card()->state().stage(), ApprovalCardState::Stage::read);
    EXPECT_EQ(buttons(c.card()), (QStringList{u"Allow"_qs, u"Deny"_qs, u"Edit…"_qs}));
    c.button(u"approval-edit-toggle"_qs)->click();
    EXPECT_EQ(c.card()->findChild<QPlainTextEdit *>(u"approval-edit-field"_qs)->toPlainText(),
              u"git push --force"_qs);
}

TEST(LiveApprovalResponseStatusRow, answersAndRetry)
{
    Conversation c;
    c.session.message("t1", request("c1", "r1", "ls"));
    const QString id = approvalResponseKey(u"t1"_qs, u"r1"_qs);
    // A fixable refusal offers "Retry answer"; the retry sends the same answer again.
    c.session.transport->respondReplies.push_back(std::make_exception_ptr(TarselTransportError::server(403)));
    c.button(u"approval-option-Allow"_qs)->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto state = c.session.live->approvalResponseState(u"t1"_qs, u"r1"_qs);
        return state && state->kind == ApprovalResponseState::Kind::retryable;
    }));
    Session::settle();
    auto *row = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + id);
    ASSERT_TRUE(row);
    EXPECT_EQ(labelText(row, u"title"_qs), u"Run a command?"_qs);
    EXPECT_EQ(labelText(row, u"status"_qs),
              u"This account cannot answer this request yet. Restore access, then retry the same answer."_qs);
    EXPECT_EQ(buttons(c.card()),
              (QStringList{u"Allow (locked)"_qs, u"Deny (locked)"_qs, u"Edit… (locked)"_qs}));
    auto *retry = row->findChild<QPushButton *>(u"approval-retry-"_qs + id);
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return c.session.transport->respondCalls.size() == 2; }));
    EXPECT_EQ(c.session.transport->respondCalls[1], c.session.transport->respondCalls[0]);
    Session::settle();
    row = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + id);
    ASSERT_TRUE(row);
    EXPECT_EQ(labelText(row, u"status"_qs), u"Answer recorded: allowed once."_qs);
    EXPECT_FALSE(row->findChild<QPushButton *>(u"approval-retry-"_qs + id))
        << "only a fixable failure retries";

    // The other outcomes, each the row's sentence with no retry.
    struct Case {
        TarselMacCore::ApprovalOutcome outcome;
        QString text;
    } cases[] = {
        {{true, u"rejected"_qs}, u"Answer recorded: denied."_qs},
        {{true, u"answered"_qs}, u"Answer recorded: sent."_qs},
        {{true, u"unavailable"_qs}, u"This request is no longer open. The action was not run."_qs},
    };
    int n = 2;
    for (const Case &k : cases) {
        const std::string cardId = "k" + std::to_string(n);
        const std::string requestId = "q" + std::to_string(n++);
        c.session.message("t1", request(cardId.c_str(), requestId.c_str(), "ls"));
        c.session.transport->respondReplies.push_back(k.outcome);
        ASSERT_TRUE(c.card());
        c.button(u"approval-option-Deny"_qs)->click();
        const QString key = approvalResponseKey(u"t1"_qs, QString::fromStdString(requestId));
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            Session::settle();
            auto *shown = c.view->findChild<LiveApprovalResponseStatusRow *>(u"approval-response-"_qs + key);
            return shown && labelText(shown, u"status"_qs) == k.text;
        })) << k.text.toStdString();
        EXPECT_FALSE(c.view->findChild<QPushButton *>(u"approval-retry-"_qs + key));
    }
}

} // namespace
