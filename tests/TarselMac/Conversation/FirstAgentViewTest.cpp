#include "ConversationViewFakes.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/FirstAgentView.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// The welcome over recorded agent creations; what the session sends for a creation (the rename of a typed
// name, the refusal of a long one) and its sentences are the session's own tests.

namespace {

using namespace ConversationViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using ZuzodozizOrir::Fleet;

struct Welcome {
    Pane pane;
    LiveWindowState window{nullptr};
    std::unique_ptr<LiveConversationView> view;
    Welcome()
    {
        window.setSelectedThreadId(std::nullopt);
        // As the session does once the agent exists: the teammate joins the fleet and its thread shows.
        pane.agents.onCreated = [this] {
            pane.fleet.upsertBot(bot("new", "tnew", {{"name", "Agent 1"}}));
            window.setSelectedThreadId(u"tnew"_qs);
        };
        view = std::make_unique<LiveConversationView>(
            pane.links(), &window, ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}});
        view->show();
        settle();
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
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.window.selectedThreadId() == u"tnew"_qs; }));
    settle();
    EXPECT_EQ(w.pane.agents.asked, QStringList{QString()}) << "asked once, without a name";
    EXPECT_FALSE(w.welcome());
    EXPECT_EQ(w.view->choice().kind, ConversationChoice::Kind::teammate);
    EXPECT_EQ(w.view->choice().bot.id, u"new"_qs);
}

TEST(FirstAgentView, aTypedNameIsAppliedAndReturnTwiceCreatesOnce)
{
    Welcome w;
    w.pane.agents.hold();
    w.name()->setFocus();
    QTest::keyClicks(w.name(), u"Scout"_qs);
    QTest::keyClick(w.name(), Qt::Key_Return);
    // While creating: the flower is busy and the button locked; a second Return starts nothing.
    EXPECT_TRUE(w.welcome()->model()->isCreating());
    EXPECT_FALSE(w.create()->isEnabled());
    EXPECT_TRUE(w.welcome()->findChild<FlowerView *>()->busy());
    QTest::keyClick(w.name(), Qt::Key_Return);
    w.create()->click();
    settle();
    w.pane.agents.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.window.selectedThreadId() == u"tnew"_qs; }));
    EXPECT_EQ(w.pane.agents.asked, QStringList{u"Scout"_qs}) << "one creation, with the typed name";
}

TEST(FirstAgentView, failuresAndTheNameWarningStayOnScreen)
{
    Welcome w;
    // Too long: refused, the text kept.
    const QString tooLong(101, u'x');
    w.pane.agents.replies.push_back(
        std::make_exception_ptr(RoomManagementError::invalid(u"Keep the name under 100 characters."_qs)));
    w.name()->setText(tooLong);
    Q_EMIT w.name()->textEdited(tooLong);
    w.create()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.welcome()->model()->isCreating(); }));
    settle();
    EXPECT_EQ(w.message(), u"Keep the name under 100 characters."_qs);
    EXPECT_EQ(w.name()->text(), tooLong);
    EXPECT_EQ(w.pane.agents.asked, QStringList{tooLong});

    // The creation fails: the server's sentence, the name kept.
    w.name()->setText(u"Scout"_qs);
    Q_EMIT w.name()->textEdited(u"Scout"_qs);
    w.pane.agents.replies.push_back(
        std::make_exception_ptr(TarselTransportError::server(500, u"The server is tired."_qs)));
    w.create()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.welcome()->model()->isCreating(); }));
    settle();
    EXPECT_FALSE(w.message().isEmpty());
    EXPECT_EQ(w.name()->text(), u"Scout"_qs);

    // Created, but the rename failed: the warning reads the teammate's name and the typed one.
    FirstAgentModel model(w.pane.agents.links());
    model.setName(u"Scout"_qs);
    const QString warning = u"Agent 1 is ready, but the name Scout wasn't saved. Name taken."_qs;
    w.pane.agents.replies.push_back(AgentCreation{bot("new", "tnew", {{"name", "Agent 1"}}), warning});
    model.create();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.isCreating(); }));
    EXPECT_EQ(model.message(), warning);
    EXPECT_EQ(model.name(), u"Scout"_qs) << "a warning keeps the typed name";
    EXPECT_EQ(w.window.selectedThreadId(), u"tnew"_qs);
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

TEST(FirstAgentSidebarRow, itsWordsTakeTheInkOfAnAppearanceChosenLater)
{
    // A sidebar shown in light that turns dark, as the desktop's appearance changes while the app runs:
    // the row's words must turn light with it, not stay the dark ink they were first drawn in.
    QWidget sidebar;
    auto *row = new FirstAgentSidebarRow({}, &sidebar);
    sidebar.setAutoFillBackground(true);
    sidebar.resize(320, 40);
    row->setGeometry(0, 0, 320, 40);
    TarselAppearance::setColorScheme(&sidebar, ColorScheme::light);
    sidebar.show();
    QApplication::processEvents();
    const auto lightestWords = [&] {
        const QImage shot = sidebar.grab().toImage();
        // Right of the symbol: only the words and the ground.
        float lightest = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() / 6; x < shot.width(); ++x)
                lightest = std::max(lightest, QColor(shot.pixel(x, y)).lightnessF());
        return lightest;
    };
    const auto darkestWords = [&] {
        const QImage shot = sidebar.grab().toImage();
        float darkest = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() / 6; x < shot.width(); ++x)
                darkest = std::min(darkest, QColor(shot.pixel(x, y)).lightnessF());
        return darkest;
    };
    EXPECT_LT(darkestWords(), 0.3) << "light: dark words on a light ground";
    TarselAppearance::setColorScheme(&sidebar, ColorScheme::dark);
    QApplication::processEvents();
    EXPECT_GT(lightestWords(), 0.7) << "dark: the words stayed dark on the dark ground";
}

} // namespace
