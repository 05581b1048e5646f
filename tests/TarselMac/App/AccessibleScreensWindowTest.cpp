// Every screen as a screen reader meets it: each screen's accessible tree (what AT-SPI serves) walked in a
// real window, failing on a shown control without a name or a widget a person clicks that is no control.
// Screens: sign-in (each stage), connecting, the signed-in workspace (sidebar, conversation, composer,
// approval card, the first agent's welcome), the demo and Settings. Text set as assistive tools set it
// (the editable-text interface) counts as typed; messages are read as their words, not their Markdown; a
// row scrolled out of the transcript is not read as shown.
#include "TarselMac/App/AppFakes.h"
#include "TarselMac/SignIn/SignInViewFakes.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Accessibility/AccessibleNotice.h"
#include "TarselMac/AccessibleTree.h"
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/Window/ConnectingView.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;

QString screenshotPath(const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(u"."_qs);
    return folder.filePath(name + u".png"_qs);
}

// Until the screen is laid out and drawn as it will stay: what a screen reader walks and the grab shows.
void settle()
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << "still moving: " << TestSupport::runningAnimations().toStdString();
}

// Walks the window's tree, saves what the screen shows, and fails with every problem found.
void expectEveryControlNamed(QWidget *window, const QString &screen)
{
    settle();
    window->screen()->grabWindow(window->winId()).save(screenshotPath(screen));
    const QStringList problems = AccessibleTree::problems(window) + AccessibleTree::strayTopLevels();
    EXPECT_TRUE(problems.isEmpty()) << screen.toStdString() << ":\n"
                                    << problems.join(u'\n').toStdString() << "\nnamed controls: "
                                    << AccessibleTree::controlNames(window).join(u" | ").toStdString();
}

class AccessibleScreensWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        AccessibleControls::install();
        // Assistive tools are listening: Qt builds the accessible tree and sends its events.
        QAccessible::setActive(true);
    }
};

TEST_F(AccessibleScreensWindow, signInEachStage)
{
    // A server that offers e-mail codes and passwords: the view opens on the e-mail stage.
    SignInViewFakes::SignIn signIn(SignInViewFakes::realSleep());
    SignInViewModel &model = signIn.model;
    SignInView view(&model, [] {});
    view.resize(1040, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *next = view.findChild<QPushButton *>(u"signIn.continue"_qs);
    ASSERT_TRUE(next);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.findChild<QPushButton *>(u"signIn.switchMode"_qs)->isVisible(); }));

    // The heading is read as its words.
    EXPECT_TRUE(AccessibleTree::find(&view, QAccessible::StaticText, u"Welcome to Tarsel"_qs))
        << AccessibleTree::controlNames(&view).join(u" | ").toStdString();
    expectEveryControlNamed(&view, u"a11y-sign-in-email"_qs);

    // The address set as a screen reader's editable text sets it: "Continue with email" becomes usable.
    EXPECT_FALSE(next->isEnabled());
    auto *email = view.findChild<QLineEdit *>(u"signIn.email"_qs);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(email);
    ASSERT_TRUE(field && field->editableTextInterface());
    field->editableTextInterface()->insertText(0, u"ada@example.test"_qs);
    settle();
    EXPECT_EQ(model.email(), u"ada@example.test"_qs);
    EXPECT_TRUE(next->isEnabled()) << "text set through the editable-text interface left Continue disabled";

    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.stage() == SignInViewModel::Stage::verification; }, 5000));
    expectEveryControlNamed(&view, u"a11y-sign-in-verification"_qs);

    model.useDifferentEmail();
    model.switchMode();
    ASSERT_EQ(model.stage(), SignInViewModel::Stage::password);
    expectEveryControlNamed(&view, u"a11y-sign-in-password"_qs);
    EXPECT_TRUE(AccessibleTree::find(&view, QAccessible::EditableText, u"Password"_qs));
}

TEST_F(AccessibleScreensWindow, connecting)
{
    ConnectingView view(u"127.0.0.1"_qs, [] {});
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    expectEveryControlNamed(&view, u"a11y-connecting"_qs);
}

TEST_F(AccessibleScreensWindow, signedInWorkspaceWithSidebarConversationAndComposer)
{
    SidebarHarness::Harness h;
    LiveShellEnvironment environment;
    environment.live = h.live.get();
    environment.defaults = std::make_shared<Platform::Preferences>();
    environment.sidebar = h.sidebarCollaborators();
    environment.setDemoMode = [](bool) {};
    environment.openWindow = [](const QString &) {};
    environment.showSettings = [] {};
    QMainWindow window;
    auto *shell = new LiveShellView(std::move(environment), false);
    window.setCentralWidget(shell);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    expectEveryControlNamed(&window, u"a11y-workspace"_qs);
    const QString firstThread = h.live->fleet().bots.first().threadId;
    shell->windowState()->setSelectedThreadId(firstThread);
    settle();
    expectEveryControlNamed(&window, u"a11y-workspace-conversation"_qs);
}

TEST_F(AccessibleScreensWindow, conversationApprovalCardAndMessagesAsWords)
{
    using namespace ConversationFixture;
    using StoreFixtures::bot;
    using StoreFixtures::messageJson;
    Session session;
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}, {"color", "orange"}, {"busy", true}});
    QList<ZuzodozizOrir::Message> messages;
    for (int i = 0; i < 40; ++i)
        messages << StoreFixtures::message(
            ("m" + std::to_string(i)).c_str(), i % 2 ? "bot" : "user", "text", i + 1,
            {{"text", i % 2 ? "Line with **bold** and `code`." : "A question?"}});
    pilot.messages = messages;
    session.connect(ZuzodozizOrir::Fleet{{pilot}, {}});
    session.window->setSelectedThreadId(u"t1"_qs);
    Session::settle();
    ShownConversation pane(session);
    ASSERT_TRUE(pane.show());
    [[maybe_unused]] QMainWindow &window = pane.window;
    [[maybe_unused]] LiveConversationView *view = pane.view;
    session.message("t1", messageJson("c1", "bot", "options", 100,
                                      {{"card",
                                        {{"title", "Run a command?"},
                                         {"subtitle", "ls -la ~/projects"},
                                         {"options", {"Allow", "Deny"}},
                                         {"requestId", "r-1"},
                                         {"tool", "run_command"}}}}));
    Session::settle();
    ASSERT_TRUE(view->approvalCard());
    expectEveryControlNamed(&window, u"a11y-conversation-approval"_qs);

    // The card is read as a group when the focus enters it: its title, then its question; each answer
    // says which request it answers.
    QAccessibleInterface *card =
        AccessibleTree::find(&window, QAccessible::Grouping, u"Run a command? Approval needed"_qs);
    ASSERT_TRUE(card) << "the card is no group named by its title";
    EXPECT_EQ(card->text(QAccessible::Description), u"ls -la ~/projects. Tool: run_command"_qs);
    for (const QString &answer : {u"Allow"_qs, u"Deny"_qs}) {
        QAccessibleInterface *button = AccessibleTree::find(&window, QAccessible::Button, answer);
        ASSERT_TRUE(button) << answer.toStdString();
        EXPECT_EQ(button->text(QAccessible::Description), u"Answers \u201CRun a command?\u201D"_qs);
        bool inCard = false;
        for (QAccessibleInterface *up = button->parent(); up && !inCard; up = up->parent())
            inCard = up->object() == card->object();
        EXPECT_TRUE(inCard) << answer.toStdString() << " is not read inside the card";
    }

    // The composer's buttons are push buttons a screen reader can press, and the field is named.
    for (const QString &name : {u"Attach files"_qs, u"Send message"_qs, u"Stop Pilot"_qs})
        EXPECT_TRUE(AccessibleTree::find(&window, QAccessible::Button, name))
            << name.toStdString() << " is not a push button; controls: "
            << AccessibleTree::controlNames(&window).join(u" | ").toStdString();
    QAccessibleInterface *attach = AccessibleTree::find(&window, QAccessible::Button, u"Attach files"_qs);
    ASSERT_TRUE(attach && attach->actionInterface());
    EXPECT_TRUE(attach->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // Messages are read as their words; a row scrolled out of view is not read as shown.
    QListView *list = view->transcript()->list();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(table);
    const QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    // One accessible row per message, in order.
    const int rows = list->model()->rowCount();
    ASSERT_EQ(table->childCount(), rows);
    QStringList texts;
    for (int i = 0; i < rows; ++i)
        texts << table->child(i)->text(QAccessible::Name);
    const auto shown = [&](int row) {
        const QAccessible::State state = table->child(row)->state();
        return !state.invisible && !state.offscreen;
    };
    const bool firstShown = shown(0);
    const bool lastShown = shown(rows - 1);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.contains(u"Pilot: Line with bold and code."_qs)) << texts.join(u" | ").toStdString();
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains(u'*') || text.contains(u'`'))
            << "raw Markdown read out: " << text.toStdString();
    EXPECT_FALSE(firstShown) << "the first row, scrolled out of view, is read as shown";
    EXPECT_TRUE(lastShown) << "a row in view is read as hidden";
}

TEST_F(AccessibleScreensWindow, theFirstAgentsWelcome)
{
    using namespace ConversationFixture;
    Session session;
    session.connect(ZuzodozizOrir::Fleet{});
    ShownConversation pane(session);
    ASSERT_TRUE(pane.show());
    [[maybe_unused]] QMainWindow &window = pane.window;
    [[maybe_unused]] LiveConversationView *view = pane.view;
    Session::settle();
    expectEveryControlNamed(&window, u"a11y-first-agent"_qs);
}

// A widget made top-level only to lay out or measure text, never shown (Qt keeps a window for it once it has
// a native handle), is no window of the application: a screen reader listing the application's windows
// would meet a nameless frame at (0,0) reading that text.
TEST_F(AccessibleScreensWindow, aTopLevelNeverShownIsNoWindowOfTheApplication)
{
    QMainWindow window;
    window.setWindowTitle(u"Tarsel"_qs);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel measuring(u"Pilot replied: Running the tests"_qs);
    measuring.setAccessibleName(measuring.text());
    measuring.winId();
    settle();
    EXPECT_EQ(AccessibleTree::strayTopLevels(), QStringList());
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    bool listed = false;
    for (int i = 0; i < application->childCount(); ++i)
        listed = listed || application->child(i)->object() == &window;
    EXPECT_TRUE(listed) << "the shown window is missing from the application's windows";
}

TEST_F(AccessibleScreensWindow, demoAndSettings)
{
    auto defaults = std::make_shared<Platform::Preferences>();
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, AppFakes::factories(defaults));
    app.start();
    QMainWindow *window = app.mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    expectEveryControlNamed(window, u"a11y-demo"_qs);
    app.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.settingsWindow()));
    expectEveryControlNamed(app.settingsWindow(), u"a11y-settings"_qs);
    // Each tab is named as it reads on this computer.
    EXPECT_TRUE(AccessibleTree::find(app.settingsWindow(), QAccessible::PageTab, u"This Computer"_qs))
        << AccessibleTree::controlNames(app.settingsWindow()).join(u" | ").toStdString();
    app.settingsWindow()->close();
}

} // namespace

TEST_F(AccessibleScreensWindow, theTranscriptIsReadRowByRowAndAFinishedReplyIsAnnounced)
{
    using namespace ConversationFixture;
    using StoreFixtures::bot;
    using StoreFixtures::messageJson;
    Session session;
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}, {"color", "orange"}});
    pilot.messages = {StoreFixtures::message("m1", "user", "text", 1, {{"text", "Is the build green?"}}),
                      StoreFixtures::message("m2", "bot", "text", 2, {{"text", "It is **green**."}})};
    session.connect(ZuzodozizOrir::Fleet{{pilot}, {}});
    session.window->setSelectedThreadId(u"t1"_qs);
    Session::settle();
    ShownConversation pane(session);
    ASSERT_TRUE(pane.show());
    [[maybe_unused]] QMainWindow &window = pane.window;
    [[maybe_unused]] LiveConversationView *view = pane.view;
    Session::settle();

    // The list is named and a Tab stop; its rows are read as their writer and words, and the arrow keys
    // move through them from the newest.
    QListView *list = view->transcript()->list();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->text(QAccessible::Name), u"Messages with Pilot"_qs);
    EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus) << "Tab never reaches the messages";
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
    EXPECT_EQ(list->currentIndex().row(), 1) << "the reader starts at the newest message";
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(table->child(0)->text(QAccessible::Name), u"You: Is the build green?"_qs);
    EXPECT_EQ(table->child(1)->text(QAccessible::Name), u"Pilot: It is green."_qs);

    // A reply streams in while Pilot works: nothing is announced until it has ended, then it is, once,
    // by a notification that assistive tools read as one.
    AccessibleNotice *notice = view->replyNotice();
    QAccessibleInterface *noticeNode = QAccessible::queryAccessibleInterface(notice);
    ASSERT_TRUE(noticeNode);
    EXPECT_EQ(noticeNode->role(), QAccessible::Notification);
    QStringList announced;
    QObject::connect(notice, &AccessibleNotice::announced, [&](const QString &text) { announced << text; });
    auto busy = pilot;
    busy.busy = true;
    busy.messages.reset();
    session.botUpdate(busy);
    session.message("t1", messageJson("m3", "bot", "text", 3, {{"text", "Running"}}));
    Session::settle();
    session.patch("t1", messageJson("m3", "bot", "text", 3, {{"text", "Running the tests"}}));
    Session::settle();
    EXPECT_TRUE(announced.isEmpty()) << announced.join(u" | ").toStdString();
    auto idle = busy;
    idle.busy = false;
    session.botUpdate(idle);
    Session::settle();
    session.botUpdate(idle);
    Session::settle();
    EXPECT_EQ(announced, QStringList{u"Pilot replied: Running the tests"_qs});
    EXPECT_EQ(noticeNode->text(QAccessible::Name), u"Pilot replied: Running the tests"_qs);
    EXPECT_TRUE(notice->isVisible()) << "a screen reader reads only what shows";
}
