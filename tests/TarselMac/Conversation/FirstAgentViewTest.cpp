#include "ConversationFixture.h"

#include "TarselMac/Conversation/FirstAgentView.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

struct Welcome {
    Session session;
    std::unique_ptr<LiveConversationView> view;
    Welcome()
    {
        session.connect(Fleet{});
        session.window->setSelectedThreadId(std::nullopt);
        session.transport->nextBot = bot("new", "tnew", {{"name", "Agent 1"}});
        view = std::make_unique<LiveConversationView>(
            session.live.get(), session.window,
            ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}});
        view->show();
        Session::settle();
    }
    FirstAgentView *welcome() const { return view->findChild<FirstAgentView *>(); }
    QLineEdit *name() const { return welcome()->findChild<QLineEdit *>(u"first-agent-name"_qs); }
    QPushButton *create() const { return welcome()->findChild<QPushButton *>(u"first-agent-create"_qs); }
    QString message() const
    {
        const auto *label = welcome()->findChild<QLabel *>(u"message"_qs);
        return label->isVisibleTo(welcome()) ? label->text() : QString();
    }
};

TEST(FirstAgentView, createsWithTheServersNameAndOpensTheConversation)
{
    Welcome w;
    ASSERT_TRUE(w.welcome());
    EXPECT_EQ(w.name()->placeholderText(), u"Name (optional)"_qs);
    EXPECT_EQ(w.name()->accessibleName(), u"Agent name (optional)"_qs);
    EXPECT_TRUE(w.create()->isEnabled()) << "the name is optional";
    w.create()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.session.window->selectedThreadId() == u"tnew"_qs; }));
    Session::settle();
    EXPECT_EQ(w.session.transport->calls, QStringList{u"createAgent"_qs}) << "no rename without a name";
    EXPECT_FALSE(w.welcome());
    EXPECT_EQ(w.view->choice().kind, ConversationChoice::Kind::teammate);
    EXPECT_EQ(w.view->choice().bot.id, u"new"_qs);
}

TEST(FirstAgentView, aTypedNameIsAppliedAndReturnTwiceCreatesOnce)
{
    Welcome w;
    w.session.transport->agentGate = Gate{};
    w.name()->setFocus();
    QTest::keyClicks(w.name(), u"Scout"_qs);
    QTest::keyClick(w.name(), Qt::Key_Return);
    // While creating: the flower is busy and the button locked; a second Return starts nothing.
    EXPECT_TRUE(w.welcome()->model()->isCreating());
    EXPECT_FALSE(w.create()->isEnabled());
    EXPECT_TRUE(w.welcome()->findChild<FlowerView *>()->busy());
    QTest::keyClick(w.name(), Qt::Key_Return);
    w.create()->click();
    Session::settle();
    w.session.transport->agentGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.session.window->selectedThreadId() == u"tnew"_qs; }));
    EXPECT_EQ(w.session.transport->calls, (QStringList{u"createAgent"_qs, u"renameAgent new Scout"_qs}));
}

TEST(FirstAgentView, failuresAndTheNameWarningStayOnScreen)
{
    Welcome w;
    // Too long: refused before anything is sent, the text kept.
    const QString tooLong(101, u'x');
    w.name()->setText(tooLong);
    Q_EMIT w.name()->textEdited(tooLong);
    w.create()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.welcome()->model()->isCreating(); }));
    Session::settle();
    EXPECT_EQ(w.message(), u"Keep the name under 100 characters."_qs);
    EXPECT_EQ(w.name()->text(), tooLong);
    EXPECT_TRUE(w.session.transport->calls.isEmpty());

    // The creation fails: the server's sentence, the name kept.
    w.name()->setText(u"Scout"_qs);
    Q_EMIT w.name()->textEdited(u"Scout"_qs);
    w.session.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(500, u"The server is tired."_qs)));
    w.create()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.welcome()->model()->isCreating(); }));
    Session::settle();
    EXPECT_FALSE(w.message().isEmpty());
    EXPECT_EQ(w.name()->text(), u"Scout"_qs);

    // Created, but the rename failed: the warning reads the teammate's name and the typed one.
    FirstAgentModel model(w.session.live.get());
    model.setName(u"Scout"_qs);
    w.session.transport->failures.push_back(nullptr);
    w.session.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(409, u"Name taken."_qs)));
    model.create();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.isCreating(); }));
    ASSERT_TRUE(model.message());
    EXPECT_TRUE(model.message()->startsWith(u"Agent 1 is ready, but the name Scout wasn't saved. "_qs))
        << model.message()->toStdString();
    EXPECT_EQ(model.name(), u"Scout"_qs) << "a warning keeps the typed name";
    EXPECT_EQ(w.session.window->selectedThreadId(), u"tnew"_qs);
}

TEST(FirstAgentSidebarRow, opensTheWelcome)
{
    int opened = 0;
    FirstAgentSidebarRow row([&] { ++opened; });
    EXPECT_EQ(row.objectName(), u"native-first-agent-sidebar"_qs);
    EXPECT_EQ(row.text(), u"Create your first agent"_qs);
    row.click();
    EXPECT_EQ(opened, 1);
}

} // namespace
