// "Ask Tarsel" in a real window, used as a person would, over the conversation model with stand-ins for
// the server (identity, Drive status, providers and inference, an in-memory Drive) and the real archive,
// stores and keyring in memory: the way to Settings without a recovery key, a message typed and sent with
// Return, a missing reply asked for again, a failed sync on a server that keeps the history itself, an
// overlong draft, a voice draft from a nearby device, and two branches chosen in the picker, and signing out.
// The signed-in account is set by the test, without a session. Every control carries a name a screen reader
// speaks.
#include "../AccessibleTree.h"
#include "../Conversation/WindowShots.h"
#include "../ShownText.h"
#include "TarselMacCore/Assistant/ConversationModelFakes.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "TarselMac/Assistant/NativeAssistantConversationView.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Messages/CodeBlockView.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeyNotices.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationModel.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/MemoryAssistantDrive.h"
#include "support/MemoryKeychain.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace ConversationModelFakes;
using namespace TestSupport;
using namespace TransportTest;
using Model = NativeAssistantConversationModel;
using State = NativeAssistantConversationModel::State;
using MemoryDrive = AssistantDriveTest::MemoryAssistantDrive;

namespace {

// The retry test compares the whole label with this text, so a changed word in the view's notice
// needs the same change here.
const QString noReplyNotice =
    QStringLiteral("Tarsel did not return a reply. Your message is synced. Retrying "
                   "sends it to the provider again and may incur another charge.");

// Searches all descendants of root by object name, not just direct children. It gives null when no
// child has the name or the one that has it is not a T, so callers check the pointer before they
// lean on it.
template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// What a person sees of a label: its text while it is on screen.
QString shown(QWidget *root, const QString &name)
{
    // A missing label, a hidden one and one inside a hidden parent all give an empty string.
    // Comparing the result with a sentence therefore proves both the wording and that it is on
    // screen.
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

bool visible(QWidget *root, const QString &name)
{
    // isVisible() also takes the parents into account, so a control inside a hidden row counts as
    // not visible. A name that is not found gives false as well.
    QWidget *widget = root->findChild<QWidget *>(name);
    return widget && widget->isVisible();
}

// Holds everything one conversation needs around it. GoogleTest builds a new fixture for each
// test, so keys, drive contents, drafts, the signed-in account and the clock start afresh and no
// test depends on another.
class NativeAssistantConversationViewWindowTest : public ::testing::Test {
public:
    // The order matters: the server must listen before an account can be made for it, the account
    // is needed to ask for the identity, and the identity gives the scope under which the drive
    // and the keys are filed.
    NativeAssistantConversationViewWindowTest()
    {
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // so a failure here is thrown and ends the test before its body runs.
        if (!server.listen())
            throw std::runtime_error("the test server could not listen");
        // Every request gets the same session for user u1, whatever its path. It has to be in
        // place before the identity is asked for just below.
        server.setHandler([](const RecordedRequest &) {
            return ScriptedReply::json(200, R"({"session":{"userId":"u1"},"user":{"id":"u1"}})");
        });
        account = accountFor(server);
        // The real client works the identity out of the scripted answer once, and the fake hands
        // that result to the models. The scope below thus comes from the same code the application
        // uses, not from a made-up string.
        identity->identity =
            runTask(AccountIdentityClient(TransportCore(account)).authenticatedAccountIdentity());
        scope = identity->identity->accountScopeIdentifier();
        drive->scope = scope;
        // The error object is built anew on each call, and the lambda captures nothing, so the
        // drive may keep it for as long as it likes.
        drive->accountRefusal = [] { return std::make_exception_ptr(TarselTransportError::noSession()); };
        TarselOSLinkService::Dependencies dependencies;
        dependencies.fixtureOnly = true;
        link = std::make_unique<TarselOSLinkService>(TarselOSLinkService::withSystemDefaults(dependencies));
        // Views and models read the account through signedIn, not through the account field, so it
        // has to be set before open() makes either of them.
        signedIn.set(account);
    }

    // The view and its model call lambdas that capture this fixture. Dropping the window in the
    // destructor's body takes them down while every field, the counters and flags included, still
    // exists.
    ~NativeAssistantConversationViewWindowTest() override { window.reset(); }

    // What a model works with, apart from the account. Each call hands out the same fakes,
    // keychain and drive, and only the folder differs, so two models made with different folders
    // act as two computers of one account.
    Model::Collaborators collaborators(const QString &folder)
    {
        Model::Collaborators c;
        c.identity = identity;
        c.driveStatus = status;
        c.inference = inference;
        // The capture copies the shared pointer, so the factory keeps the drive alive by itself.
        // Each client it returns is that same drive, which is how one model's uploads come to be
        // seen by another.
        c.makeDriveClient = [drive = drive] {
            return std::shared_ptr<const AssistantDriveSyncTransport>(drive);
        };
        c.keychain = keychain;
        // The path is worked out here and captured by value, so the folder argument need not
        // outlive the call. Each name becomes its own folder under the fixture's temporary
        // directory.
        const QString data = home.filePath(folder);
        c.dataFolders = [data] { return QStringList{data}; };
        c.liveAccount = signedIn.reader();
        // Counts up before returning, so the first reading is 1'700'000'000'001 and the next
        // 1'700'000'000'002. Two models of one fixture share the counter, so no two readings are
        // equal and the order of events does not hang on the real time.
        c.clock = [this] { return ++now; };
        // A plain pointer: the fixture keeps ownership, and the service has to outlive each model
        // that gets it.
        c.link = link.get();
        return c;
    }

    // Makes new keys and files both entries under the account's scope. Both calls store only when
    // nothing is there and must report true, so a second call works only after both entries were
    // cleared. An ASSERT here returns from this helper, not from the test. Call it before open()
    // when the view should come up ready.
    void storeBundle()
    {
        const AssistantKeyBundle bundle = AssistantKeyBundle::generate();
        ASSERT_TRUE(
            runTask(AssistantRecoveryKeychain::storeIfAbsent(bundle.recoverySecret(), scope, keychain)));
        ASSERT_TRUE(runTask(AssistantRecoveryKeychain::storeBundleIfAbsent(bundle, scope, keychain)));
    }

    // The view in a window of its own, embedded as the workspace shows it, shown and unlocked.
    NativeAssistantConversationView *open(const QString &folder = QStringLiteral("this-computer"),
                                          bool isEmbedded = true)
    {
        // A second open() in the same test replaces the window, and the earlier view goes with it
        // as its child. Pointers from the first call are then no longer valid.
        window = std::make_unique<QWidget>();
        window->resize(780, 760);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        NativeAssistantConversationView::Services services;
        // Settings is not opened here; the counter records that the view asked for it.
        services.showSettings = [this] { ++settingsShown; };
        services.link = link.get();
        // Read from the field whenever the view asks, so a test sets reduceMotion before the step
        // that should heed it.
        services.reduceMotion = [this] { return reduceMotion; };
        services.makeModel = [this, folder](QObject *parent) {
            auto *model = new Model(account, collaborators(folder), parent);
            // Checks every change the transcript reports against Qt's rules for item models and
            // aborts the test at the first breach. The transcript is its parent, so the tester
            // lives exactly as long as the model it watches.
            new QAbstractItemModelTester(model->transcript(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal,
                                         model->transcript());
            return model;
        };
        NativeAssistantConversationView::Links links;
        links.account = signedIn.reader();
        // Passes the view's callback on to signedIn, which is how a later signedIn.set() in a test
        // reaches the open view.
        links.watchAccount = [this](QObject *context, std::function<void()> then) {
            signedIn.watch(context, std::move(then));
        };
        auto *view = new NativeAssistantConversationView(account, std::move(links), isEmbedded,
                                                         std::move(services), window.get());
        column->addWidget(view);
        TarselAppearance::setColorScheme(window.get(), ColorScheme::light);
        window->show();
        // EXPECT and not ASSERT, because an ASSERT can only stand in a function that returns void
        // and this one returns the view. Tests that need a certain state assert it themselves.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(waitUntil([view] { return view->model()->state() != State::loading; }))
            << "the view unlocks its model when shown";
        QApplication::processEvents();
        return view;
    }

    // Waits until the model has no operation running, then lets pending events reach the widgets.
    // With nothing running it returns true at once, so it suits steps that begin their work before
    // they return, and steps that must turn out to do nothing. False means the wait ran out.
    static bool settle(NativeAssistantConversationView *view)
    {
        const bool done = waitUntil([view] { return !view->model()->isOperationRunning(); });
        QApplication::processEvents();
        return done;
    }

    // Clicks into the composer and types, as a person does; "\n" is typed as Shift+Return.
    static void type(NativeAssistantConversationView *view, const QString &text)
    {
        // Needs the composer on screen: while the conversation is locked or has no key there is no
        // field to type in, and the helper fails there.
        auto *field = find<ComposerField>(view, QStringLiteral("assistant-composer-field"));
        ASSERT_TRUE(field && field->isVisible());
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        // "a\nb" splits into "a" and "b" and is typed as a, Shift+Return, b. A plain Return would
        // send the message after the first line. Text without a line break gives one part and no
        // Return at all.
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(field, lines.at(i));
        }
    }

    // Presses a button as the mouse does, after checking that a person could. Qt ignores clicks on
    // a disabled button, so without the checks the failure would show up later, in some unrelated
    // expectation. The name is printed to tell which button it was.
    static void click(QWidget *root, const QString &name)
    {
        // QAbstractButton covers push buttons and tool buttons alike, so a test need not know
        // which kind the view uses.
        auto *button = find<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Reads the texts from the list's own model, top to bottom, so rows scrolled out of sight
    // count too. It tells what the transcript holds, not how it is painted.
    static QStringList rows(NativeAssistantConversationView *view)
    {
        QStringList texts;
        QAbstractItemModel *model = view->transcript()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data(NativeAssistantTranscriptModel::TextRole).toString();
        return texts;
    }

    // Compares with an empty list instead of testing for emptiness, so a failure prints the
    // problems found. The word passed in tells which moment of the test it was, since the same
    // window is checked in several states.
    void expectNamedControls(const char *where)
    {
        EXPECT_EQ(AccessibleTree::problems(window.get()), QStringList()) << where;
    }

    TestHttpServer server;
    // Holds the data folders of every model in the test and is removed with the fixture.
    QTemporaryDir home;
    ZerezuvAccount account;
    QString scope;
    // The fakes are shared, not handed over: a test keeps its pointer and changes the reply, the
    // scope or the failures while a model is already using them.
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>();
    std::shared_ptr<FakeDriveStatus> status = std::make_shared<FakeDriveStatus>();
    std::shared_ptr<FakeInference> inference = std::make_shared<FakeInference>();
    std::shared_ptr<MemoryDrive> drive = std::make_shared<MemoryDrive>();
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<TarselOSLinkService> link;
    SignedIn signedIn;
    std::unique_ptr<QWidget> window;
    int settingsShown = 0;
    bool reduceMotion = false;
    qint64 now = 1'700'000'000'000;
};

// The keychain stays empty because storeBundle() is not called, which leaves the model without a
// recovery key.
TEST_F(NativeAssistantConversationViewWindowTest, WithoutARecoveryKeyThePersonIsSentToSettings)
{
    NativeAssistantConversationView *view = open();
    EXPECT_EQ(view->model()->state(), State::recoveryKeyMissing);
    EXPECT_EQ(shown(view, QStringLiteral("emptyState.title")), "Set up encrypted history");
    EXPECT_EQ(shown(view, QStringLiteral("emptyState.description")),
              "Create or restore your recovery key in Settings before using encrypted assistant history.");
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-composer-field")));
    EXPECT_FALSE(visible(view, QStringLiteral("tarsel-os-incoming-drafts")));
    expectNamedControls("unavailable");
    // Read as one group: the header's subtitle right under its title, the button right under the text
    // that asks for it, not a screen's height apart.
    const auto top = [view](const char *name) {
        // Positions are taken relative to the view, as the widgets may sit in different parents
        // whose own coordinates cannot be compared. A missing widget gives -1.
        QWidget *widget = view->findChild<QWidget *>(QLatin1String(name));
        return widget ? widget->mapTo(view, QPoint(0, 0)).y() : -1;
    };
    // The point at height() lies just below the widget's last row. A title at y 20 that is 24 high
    // ends at 44, and a subtitle starting at 44 is 0 apart from it.
    const auto bottom = [view](const char *name) {
        QWidget *widget = view->findChild<QWidget *>(QLatin1String(name));
        return widget ? widget->mapTo(view, QPoint(0, widget->height())).y() : -1;
    };
    // The pair of checks sets both limits: this one allows a gap of at most 6, the next forbids
    // the subtitle to overlap the title. The button and the description below are held the same
    // way, with 24.
    EXPECT_LE(top("assistant-subtitle") - bottom("assistant-title"), 6);
    EXPECT_GE(top("assistant-subtitle"), bottom("assistant-title"));
    EXPECT_LE(top("assistant-open-settings") - bottom("emptyState.description"), 24);
    EXPECT_GE(top("assistant-open-settings"), bottom("emptyState.description"));
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-unavailable"));

    click(view, QStringLiteral("assistant-open-settings"));
    EXPECT_EQ(settingsShown, 1);
    // The Sync button stays usable here, and a sync finds nothing to change.
    click(view, QStringLiteral("assistant-sync"));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(shown(view, QStringLiteral("emptyState.title")), "Set up encrypted history");
}

// The key changes behind the view's back, straight in the keychain, and the notice is what tells
// the view to look again. Each change is therefore stored or cleared in full before it is
// announced.
TEST_F(NativeAssistantConversationViewWindowTest, AKeyStoredOrForgottenElsewhereIsFollowedWhileShown)
{
    NativeAssistantConversationView *view = open();
    ASSERT_EQ(view->model()->state(), State::recoveryKeyMissing);

    // Saved in Settings while Ask stays on screen: it unlocks without being shown again.
    storeBundle();
    AssistantRecoveryKeyNotices::instance()->announceKeyChanged();
    ASSERT_TRUE(waitUntil([view] { return view->model()->state() == State::ready; }))
        << view->model()->notice().value_or("").toStdString();
    EXPECT_TRUE(visible(view, QStringLiteral("assistant-composer-field")));

    // Forgotten: back to setting it up.
    runTask(AssistantRecoveryKeychain::clear(scope, keychain));
    // Both entries have to go: the storeBundle() further down reports success only when neither is
    // left.
    runTask(AssistantRecoveryKeychain::clearBundle(scope, keychain));
    AssistantRecoveryKeyNotices::instance()->announceKeyChanged();
    ASSERT_TRUE(waitUntil([view] { return view->model()->state() == State::recoveryKeyMissing; }));
    QApplication::processEvents();
    EXPECT_EQ(shown(view, QStringLiteral("emptyState.title")), "Set up encrypted history");

    // A hidden conversation stays locked: it unlocks when it is shown.
    window->hide();
    // Checked straight after hide(), with no wait, so the lock has to be in place by the time
    // hide() returns.
    ASSERT_TRUE(view->model()->isLocked());
    storeBundle();
    AssistantRecoveryKeyNotices::instance()->announceKeyChanged();
    QApplication::processEvents();
    // The key is back and announced, and the events have run, yet the model must still be locked.
    // This is the difference from the first part of the test, where the same notice unlocked a
    // shown view.
    EXPECT_TRUE(view->model()->isLocked());
    EXPECT_EQ(view->model()->state(), State::loading);
}

// Follows one conversation through typing, sending, layout, scrolling and reading back. Later
// parts rely on the rows the earlier ones left: 0 and 1 from the first message, 2 and 3 from the
// second.
TEST_F(NativeAssistantConversationViewWindowTest, AMessageTypedAndSentWithReturnIsAnsweredInTheTranscript)
{
    storeBundle();
    NativeAssistantConversationView *view = open();
    ASSERT_EQ(view->model()->state(), State::ready) << view->model()->notice().value_or("").toStdString();
    EXPECT_EQ(shown(view, QStringLiteral("assistant-empty-title")), "What would you like help with?");
    auto *provider = find<QComboBox>(view, QStringLiteral("assistant-provider-picker"));
    auto *model = find<QComboBox>(view, QStringLiteral("assistant-model-picker"));
    EXPECT_EQ(provider->currentText(), "Provider p1");
    EXPECT_EQ(model->currentText(), "M2") << "the provider's default model";
    auto *send = find<QAbstractButton>(view, QStringLiteral("assistant-composer-send"));
    EXPECT_FALSE(send->isEnabled()) << "nothing to send yet";

    // Spaces only: the button stays off, and Return leaves everything as it was.
    type(view, QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled());
    // Sent to the field directly because the button is off. settle() returns at once when nothing
    // was started, and the empty transcript then shows that Return sent nothing.
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(rows(view).isEmpty());
    // Select all and delete, so the three spaces do not end up in front of the next message. On
    // macOS Qt reports the Command key as ControlModifier.
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_A,
                    Qt::ControlModifier);
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Backspace);

    // Carries Markdown marks and HTML tags on purpose: the user's own text must come through
    // draft, transcript and reader without either being interpreted.
    type(view, QStringLiteral("Plan my *week*\nwith <b>care</b>"));
    auto *field = find<ComposerField>(view, QStringLiteral("assistant-composer-field"));
    EXPECT_EQ(field->visibleLines(), 2) << "Shift+Return starts a line";
    EXPECT_EQ(view->model()->draft(), "Plan my *week*\nwith <b>care</b>");
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(rows(view), QStringList({"Plan my *week*\nwith <b>care</b>", "Hello from Tarsel"}));
    EXPECT_EQ(field->toPlainText(), "");
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-empty-state")));
    // One entry means the provider was asked once, and it names the provider and model that the
    // two pickers showed.
    EXPECT_EQ(inference->instances, QStringList{"p1/m2"});

    // The user's bubble stands at the trailing edge, the reply at the leading one, neither over 600 wide.
    QListView *list = view->transcript();
    auto *delegate = qobject_cast<AssistantBubbleDelegate *>(list->itemDelegate());
    ASSERT_TRUE(delegate);
    QStyleOptionViewItem option;
    // initFrom() fills the option from the list as a whole, its rectangle included. The rectangle
    // is therefore replaced with the row's own before each call to geometry(), which then measures
    // the row as the list lays it out.
    option.initFrom(list);
    option.font = list->font();
    option.rect = list->visualRect(list->model()->index(0, 0));
    const QRect mine = delegate->geometry(option, list->model()->index(0, 0)).bubble;
    option.rect = list->visualRect(list->model()->index(1, 0));
    const QRect reply = delegate->geometry(option, list->model()->index(1, 0)).bubble;
    // Both edges are compared because the two bubbles may overlap across the width. Further right
    // at both ends means the message stands nearer the trailing edge whatever the lengths of the
    // texts.
    EXPECT_GT(mine.left(), reply.left());
    EXPECT_GT(mine.right(), reply.right());
    EXPECT_LE(mine.width(), AssistantBubbleDelegate::maximumBubbleWidth);

    // A long reply wraps within 600 and is never cut.
    inference->reply = QStringLiteral("word ").repeated(400).trimmed();
    type(view, QStringLiteral("Tell me more"));
    click(view, QStringLiteral("assistant-composer-send"));
    ASSERT_TRUE(settle(view));
    // Two questions and two replies, so the long reply is row 3. An ASSERT, because the lines
    // below index into the list.
    ASSERT_EQ(rows(view).size(), 4);
    const QModelIndex longReply = list->model()->index(3, 0);
    option.rect = list->visualRect(longReply);
    const AssistantBubbleDelegate::Geometry wrapped = delegate->geometry(option, longReply);
    EXPECT_LE(wrapped.bubble.width(), AssistantBubbleDelegate::maximumBubbleWidth);
    // With a maximum of 600 the width has to lie between 541 and 600. Without this lower limit a
    // needlessly narrow bubble would pass as well.
    EXPECT_GT(wrapped.bubble.width(), AssistantBubbleDelegate::maximumBubbleWidth - 60)
        << "it fills the width";
    // The reply is 400 words, 1,999 characters with the spaces between them. More than ten lines
    // of height shows that the text area grew with the text.
    EXPECT_GT(wrapped.text.height(), 10 * list->fontMetrics().height());
    // The newest row is followed, with the eased scroll.
    EXPECT_TRUE(waitUntil(
        [list] { return list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum(); }));
    // In a transcript that fits the window both value and maximum are 0, and the wait above would
    // pass without any scrolling. This rules that out.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);

    // A click opens the row's text for selecting, read-only.
    const QModelIndex mineIndex = list->model()->index(0, 0);
    // The list followed the newest row, so the first one may be out of sight. Rectangles are in
    // viewport coordinates and move with scrolling, hence they are taken again after this.
    list->scrollTo(mineIndex);
    QApplication::processEvents();
    option.rect = list->visualRect(mineIndex);
    const QRect textArea = delegate->geometry(option, mineIndex).text;
    // Makes sure the click will land on the intended row. If it does not, the numbers printed show
    // where the text was thought to be.
    ASSERT_EQ(list->indexAt(textArea.center()), mineIndex)
        << textArea.center().x() << "," << textArea.center().y() << " in " << option.rect.x() << ","
        << option.rect.y() << " " << option.rect.width() << "x" << option.rect.height() << " viewport "
        << list->viewport()->width();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, textArea.center());
    auto *reader = find<QPlainTextEdit>(list, QStringLiteral("assistant-message-reader"));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->isReadOnly());
    EXPECT_EQ(reader->toPlainText(), "Plan my *week*\nwith <b>care</b>") << "shown as typed, no markup";
    reader->selectAll();
    // Only the lengths are compared: QTextCursor::selectedText() gives a line break as U+2029
    // instead of "\n", so the strings differ although the same characters are selected.
    EXPECT_EQ(reader->textCursor().selectedText().size(), QString("Plan my *week*\nwith <b>care</b>").size());

    expectNamedControls("conversation");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-conversation"));
}

// A screen reader presses "Send to Tarsel" through its accessible action, as a mouse click does.
TEST_F(NativeAssistantConversationViewWindowTest, SendToTarselIsPressedThroughItsAccessibleAction)
{
    storeBundle();
    NativeAssistantConversationView *view = open();
    ASSERT_EQ(view->model()->state(), State::ready);
    type(view, QStringLiteral("Plan my week"));
    QAccessibleInterface *send =
        AccessibleTree::find(window.get(), QAccessible::Button, u"Send to Tarsel"_qs);
    ASSERT_TRUE(send && send->actionInterface())
        << AccessibleTree::controlNames(window.get()).join(u" | ").toStdString();
    EXPECT_TRUE(send->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Goes through the accessibility interface and sends no mouse or key event, so it works only
    // if the button itself offers the press action.
    send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits for the rows and not with settle(): the press may take effect after doAction() has
    // returned, and settle() would then find nothing running and return too early.
    ASSERT_TRUE(waitUntil([&] { return rows(view).size() == 2; })) << rows(view).join(u" | ").toStdString();
    EXPECT_EQ(rows(view), QStringList({"Plan my week", "Hello from Tarsel"}));
    EXPECT_EQ(inference->instances, QStringList{"p1/m2"});
}

// The reply mixes bold, italics, a list and a fenced block, so each kind of mark has to vanish
// from what is shown, while the code keeps its exact text.
TEST_F(NativeAssistantConversationViewWindowTest, RepliesAreDrawnAsMarkdownWithCodeBlocksToCopy)
{
    storeBundle();
    NativeAssistantConversationView *view = open();
    ASSERT_EQ(view->model()->state(), State::ready) << view->model()->notice().value_or("").toStdString();
    inference->reply =
        QStringLiteral("**Answer questions** about your *week*:\n\n- Plan the days\n- Book the "
                       "trip\n\n```python\nprint(\"hello\")\n```\n\nThat is **all**.");
    type(view, QStringLiteral("Show me **code**"));
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    ASSERT_EQ(rows(view).size(), 2);

    // The pointer over the reply opens it: the conversation's Markdown view, with no marks left.
    QListView *list = view->transcript();
    const QModelIndex replyIndex = list->model()->index(1, 0);
    list->scrollTo(replyIndex);
    QApplication::processEvents();
    // Taken after scrolling and event handling, since the row's rectangle is in viewport
    // coordinates. The pointer below goes to a spot 60 right and 40 down from its corner.
    const QRect replyRect = list->visualRect(replyIndex);
    QTest::mouseMove(list->viewport(), QPoint(replyRect.left() + 60, replyRect.top() + 40));
    // Filled in by the wait below, because the Markdown view appears only after the pointer has
    // moved.
    MarkdownMessageView *reply = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        reply = list->findChild<MarkdownMessageView *>(QStringLiteral("assistant-reply"));
        return reply && reply->isVisible();
    })) << "the reply under the pointer opens as Markdown";
    // From here on the name hides the helper shown() for the rest of this test.
    const QStringList shown = ShownText::lines(reply);
    EXPECT_EQ(ShownText::markdownMarks(shown), QStringList()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Answer questions about your week:")))
        << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Plan the days")));
    EXPECT_TRUE(shown.contains(QStringLiteral("That is all.")));
    // Two bullets, one list widget: the items belong together and are not drawn as two lists.
    EXPECT_EQ(reply->findChildren<QWidget *>(QStringLiteral("markdownList")).size(), 1);
    // The reply sits inside its bubble, under the role label, whole.
    EXPECT_TRUE(replyRect.contains(reply->geometry())) << "the reply is not cut";
    // heightForWidth() is the height the text needs at this width. Anything lower would cut off
    // the last lines even though the view lies within its row.
    EXPECT_GE(reply->height(), reply->heightForWidth(reply->width()));

    // Its code block copies the code alone with the first click.
    auto *code = reply->findChild<CodeBlockView *>(QStringLiteral("codeBlock"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->languageLabel(), "python");
    auto *copy = code->findChild<QToolButton *>(QStringLiteral("codeCopyButton"));
    ASSERT_TRUE(copy && copy->isVisible());
    // The clipboard outlives single tests, so it is emptied first. Otherwise text left from before
    // could be taken for the copied code.
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    // No fence, no language name and no line break at the end, just the code.
    EXPECT_EQ(QApplication::clipboard()->text(), "print(\"hello\")");
    EXPECT_TRUE(code->copied());

    // The user's own message stays as typed.
    EXPECT_EQ(rows(view).value(0), "Show me **code**");
    expectNamedControls("markdown reply");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-markdown-reply"));
}

TEST_F(NativeAssistantConversationViewWindowTest, UnderReduceMotionTheNewestRowIsShownWithoutScrolling)
{
    storeBundle();
    // Set before the view is opened, so it holds from the first row on.
    reduceMotion = true;
    NativeAssistantConversationView *view = open();
    // Sixty lines with the last line break trimmed off, enough to be taller than the window so
    // that there is something to scroll.
    inference->reply = QStringLiteral("line\n").repeated(60).trimmed();
    type(view, QStringLiteral("Tall reply please"));
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    QScrollBar *bar = view->transcript()->verticalScrollBar();
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0);
    // Checked after one round of events, with no waiting for an animation as in the test above.
    // The list has to stand at its end already.
    EXPECT_EQ(bar->value(), bar->maximum());
    // The bar could also have reached its end through a very quick animation. That no such object
    // exists shows that none was started.
    EXPECT_EQ(view->findChild<QPropertyAnimation *>(QStringLiteral("assistant-follow")), nullptr);
}

TEST_F(NativeAssistantConversationViewWindowTest, AMissingReplyIsAskedForAgainWithRetryReply)
{
    storeBundle();
    NativeAssistantConversationView *view = open();
    // Lets the first request to the provider fail and the next one succeed, which is what the
    // retry further down needs.
    inference->failures = 1;
    type(view, QStringLiteral("Are you there?"));
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(shown(view, QStringLiteral("assistant-notice")), noReplyNotice);
    EXPECT_EQ(shown(view, QStringLiteral("assistant-retry-text")),
              "Retry sends this message to the provider again and may create another charge.");
    // The question stays in the transcript once, with no empty row where the reply would be.
    EXPECT_EQ(rows(view), QStringList{"Are you there?"});
    expectNamedControls("retry");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-retry"));

    click(view, QStringLiteral("assistant-retry"));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(rows(view), QStringList({"Are you there?", "Hello from Tarsel"}));
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-retry-row")));
    // The fake keeps one context for each request: the failed one and the retry. The last message
    // of the second context is the question itself, so the retry sent it again and did not add a
    // new one.
    EXPECT_EQ(inference->contexts.size(), 2);
    EXPECT_EQ(inference->contexts.last().last().message.text(), "Are you there?") << "the same message again";
}

// Walks through three stages: the message is kept but not synced, a sync by hand fails, and a sync
// by hand succeeds. At each stage no visible line may speak of Drive, since this account has none
// to connect.
TEST_F(NativeAssistantConversationViewWindowTest, OnAServerThatKeepsTheHistoryAFailedSyncNamesThatServer)
{
    // This computer's own server keeps the encrypted events in its folder; there is no Drive to connect.
    status->scope = QStringLiteral("local");
    storeBundle();
    NativeAssistantConversationView *view = open();
    ASSERT_EQ(view->model()->state(), State::ready) << view->model()->notice().value_or("").toStdString();
    // Gathers the visible lines that contain "Drive", with the capital letter. Returning the lines
    // and not a count lets a failed comparison print the offending text.
    const auto drivesNamed = [view] {
        QStringList named;
        for (const QString &line : ShownText::lines(view))
            if (line.contains(QStringLiteral("Drive")))
                named << line;
        return named;
    };

    // The server stops taking the history: the message stays on this computer, and the row says what to do.
    drive->beforeCall = [](const QString &call) {
        // Only these two calls fail, and the hook stays in force until it is cleared. The first
        // "Sync now" thus meets the same refusal as the message did.
        if (call == QStringLiteral("uploadSegment") || call == QStringLiteral("listSegments"))
            throw std::runtime_error("the server is not answering");
    };
    type(view, QStringLiteral("Keep this for me"));
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view->model()->state(), State::syncFailed);
    EXPECT_EQ(
        shown(view, QStringLiteral("assistant-notice")),
        "Your message is saved encrypted on this computer, but this computer's Tarsel server did not take "
        "it. Sync before asking Tarsel to answer.");
    EXPECT_EQ(shown(view, QStringLiteral("assistant-state-text")),
              "Sync this encrypted conversation with this computer's Tarsel server before sending.");
    EXPECT_EQ(drivesNamed(), QStringList());
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-connect-drive")));
    expectNamedControls("kept, not synced");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-kept-unsynced"));

    // "Sync now" while the server still refuses, then once it answers again.
    click(view, QStringLiteral("assistant-sync-now"));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(
        shown(view, QStringLiteral("assistant-notice")),
        "Sync with this computer's Tarsel server failed. Your encrypted events remain on this computer; "
        "try again before sending.");
    EXPECT_EQ(drivesNamed(), QStringList());
    // An empty function takes the hook away, so the drive answers again and the next sync can
    // finish.
    drive->beforeCall = {};
    click(view, QStringLiteral("assistant-sync-now"));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view->model()->state(), State::ready);
    EXPECT_EQ(shown(view, QStringLiteral("assistant-notice")),
              "Encrypted assistant history is kept by this computer's Tarsel server.");
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-state-row")));
    // The message kept on this computer was not lost by the failed syncs, nor entered twice by the
    // one that worked.
    EXPECT_EQ(rows(view), QStringList{"Keep this for me"});
    EXPECT_TRUE(visible(view, QStringLiteral("assistant-retry-row"))) << "the message waits for its answer";
    EXPECT_EQ(drivesNamed(), QStringList());
}

TEST_F(NativeAssistantConversationViewWindowTest, ADraftOverSixteenKilobytesIsRefusedUntilShortened)
{
    storeBundle();
    NativeAssistantConversationView *view = open();
    auto *field = find<ComposerField>(view, QStringLiteral("assistant-composer-field"));
    auto *send = find<QAbstractButton>(view, QStringLiteral("assistant-composer-send"));
    // Pasted, as a long text is: 16,384 bytes of words and one space after them, counted before any trim.
    QApplication::clipboard()->setText(QStringLiteral("abcd ").repeated(3'277));
    // Gives the field the focus, without which the paste shortcut would not reach it.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // 5 × 3,277 is 16,385 bytes, all ASCII, and 16 KB is 16,384, so the excess is exactly 1 and
    // the sentence uses the singular. Trimmed of its last space the text would fit, which shows
    // that the space counts.
    EXPECT_EQ(shown(view, QStringLiteral("assistant-message-limit")),
              "Shorten this message by 1 byte to send (16 KB maximum).");
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(rows(view).isEmpty()) << "Return sends nothing that is too long";
    expectNamedControls("overflow");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-overflow"));

    // Removes the last space and leaves 16,384 bytes. The limit itself is allowed; only what goes
    // beyond it is refused.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-message-limit")));
    EXPECT_TRUE(send->isEnabled()) << "16,384 bytes fit";
}

// Each draft comes with a callback that appends to its own list, so the test can tell which device
// was answered and how often.
TEST_F(NativeAssistantConversationViewWindowTest, AVoiceDraftIsTakenIntoTheComposerAndItsReplyGoesBack)
{
    storeBundle();
    QStringList kitchen;
    QStringList hall;
    // Both drafts are queued before the view exists, so their cards must be there when it first
    // appears. The returned id is part of the card's object name, which is how the cards are told
    // apart below.
    const std::optional<QString> first = link->enqueueLocalDraft(
        QStringLiteral("Remind me to water the plants"), QStringLiteral("Kitchen board"),
        [&kitchen](const QString &reply) { kitchen << reply; });
    const std::optional<QString> second =
        link->enqueueLocalDraft(QStringLiteral("What's on tomorrow?"), QStringLiteral("Hall board"),
                                [&hall](const QString &reply) { hall << reply; });
    ASSERT_TRUE(first && second);
    NativeAssistantConversationView *view = open();
    ASSERT_TRUE(visible(view, QStringLiteral("tarsel-os-incoming-drafts")));
    auto *firstCard = find<QWidget>(view, QStringLiteral("tarsel-os-draft-") + *first);
    ASSERT_TRUE(firstCard);
    auto *adopt = find<QPushButton>(firstCard, QStringLiteral("tarsel-os-draft-adopt"));
    EXPECT_EQ(adopt->text(), "Use draft");
    // A single space is enough to change the button's wording: adopting a draft overwrites
    // whatever the field holds, blank or not.
    type(view, QStringLiteral(" "));
    EXPECT_EQ(adopt->text(), "Replace draft") << "even spaces are a draft to replace";
    expectNamedControls("inbox");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-voice-inbox"));

    click(firstCard, QStringLiteral("tarsel-os-draft-adopt"));
    QApplication::processEvents();
    auto *field = find<ComposerField>(view, QStringLiteral("assistant-composer-field"));
    EXPECT_EQ(field->toPlainText(), "Remind me to water the plants");
    EXPECT_EQ(shown(view, QStringLiteral("assistant-notice")),
              "Voice text came from Kitchen board. Review it, then press Send to ask Tarsel.");
    EXPECT_FALSE(visible(view, QStringLiteral("tarsel-os-draft-") + *first)) << "its card goes";
    auto *secondCard = find<QWidget>(view, QStringLiteral("tarsel-os-draft-") + *second);
    ASSERT_TRUE(secondCard);
    // A draft already taken into the composer blocks the others, so that the reply can go back to
    // one device. The button comes on again once that reply has arrived, as checked further down.
    EXPECT_FALSE(find<QPushButton>(secondCard, QStringLiteral("tarsel-os-draft-adopt"))->isEnabled())
        << "one voice draft at a time";
    EXPECT_TRUE(rows(view).isEmpty()) << "nothing is sent before Send";

    click(view, QStringLiteral("assistant-composer-send"));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(rows(view), QStringList({"Remind me to water the plants", "Hello from Tarsel"}));
    // Exactly one entry: the reply was delivered once, to the device whose draft was sent.
    EXPECT_EQ(kitchen, QStringList{"Hello from Tarsel"}) << "the device that spoke hears the reply";
    // The card is looked up anew and not through secondCard, so the check holds even if the view
    // has built its cards again in the meantime.
    EXPECT_TRUE(find<QPushButton>(find<QWidget>(view, QStringLiteral("tarsel-os-draft-") + *second),
                                  QStringLiteral("tarsel-os-draft-adopt"))
                    ->isEnabled());

    // Closing the window with the second draft in the composer answers it with the closing sentence.
    click(find<QWidget>(view, QStringLiteral("tarsel-os-draft-") + *second),
          QStringLiteral("tarsel-os-draft-adopt"));
    window->hide();
    // Checked with no wait after hide(), so the device gets its answer while the window is
    // closing. The exact sentence is left open; it just must not be empty.
    ASSERT_EQ(hall.size(), 1);
    EXPECT_FALSE(hall.first().isEmpty());
    EXPECT_TRUE(view->model()->isLocked());
}

// Two models answer the same head without knowing of each other, which splits the history in two.
// The picker has to offer both ends, and choosing one must show the shared start followed by that
// branch alone.
TEST_F(NativeAssistantConversationViewWindowTest, BranchesFromTwoComputersAreChosenInThePicker)
{
    storeBundle();
    NativeAssistantConversationView *view = open(QStringLiteral("here"));
    type(view, QStringLiteral("Shared question"));
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(visible(view, QStringLiteral("assistant-branch-picker"))) << "one head, no picker";

    // Another computer of the account continues from the same head, unseen here until a sync.
    Model there(account, collaborators(QStringLiteral("there")));
    // This model has no view to unlock it when shown, so the test unlocks and prepares it by hand.
    there.setLocked(false);
    runTask(there.prepare());
    // The shared question and its answer came over the drive, as this model's own folder started
    // empty. Only with them does its next message continue from the same head.
    ASSERT_EQ(there.records().size(), 2);
    inference->reply = QStringLiteral("answer there");
    there.setDraft(QStringLiteral("Asked there\nwith a second line"));
    there.beginSendDraft();
    // Written out because settle() needs a view. The send has to finish before the reply is
    // changed below, as both models use the same inference fake.
    ASSERT_TRUE(waitUntil([&] { return !there.isOperationRunning(); }));
    inference->reply = QStringLiteral("answer here");
    type(view, QStringLiteral("Asked here"));
    QTest::keyClick(find<QWidget>(view, QStringLiteral("assistant-composer-field")), Qt::Key_Return);
    ASSERT_TRUE(settle(view));

    auto *picker = find<QComboBox>(view, QStringLiteral("assistant-branch-picker"));
    ASSERT_TRUE(picker->isVisible());
    // The prompt to choose comes first, followed by one entry for each of the two branches.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Choose a branch…");
    QStringList labels{picker->itemText(1), picker->itemText(2)};
    // Sorted because the test does not settle which branch is listed first.
    labels.sort();
    EXPECT_EQ(labels, QStringList({"Tarsel: answer here", "Tarsel: answer there"}));
    expectNamedControls("branches");
    WindowShots::shootLightAndDark(window.get(), QStringLiteral("assistant-branches"));

    const int there_ = picker->findText(QStringLiteral("Tarsel: answer there"));
    picker->setFocus();
    // Moves with the arrow keys, one entry at a time, as a person at the keyboard would. From the
    // prompt at 0 to an entry at 2 that takes two presses of Down, passing the other branch on the
    // way.
    while (picker->currentIndex() != there_)
        QTest::keyClick(picker, picker->currentIndex() < there_ ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_TRUE(waitUntil([view] {
        return view->model()->notice() == "This branch is selected. Other device branches remain preserved.";
    }));
    QApplication::processEvents();
    EXPECT_EQ(shown(view, QStringLiteral("assistant-notice")),
              "This branch is selected. Other device branches remain preserved.");
    EXPECT_EQ(rows(view).last(), "answer there");
    // Rows 0 and 1 are the shared question and answer, so index 2 is the first message of the
    // chosen branch, with its second line intact.
    EXPECT_EQ(rows(view).at(2), "Asked there\nwith a second line");

    // Home goes to the first entry, the prompt, which stands for no branch. The transcript is then
    // empty, although both branches are still kept.
    QTest::keyClick(picker, Qt::Key_Home);
    ASSERT_TRUE(waitUntil([view] { return view->model()->visibleRecords().isEmpty(); }));
    QApplication::processEvents();
    EXPECT_TRUE(visible(view, QStringLiteral("assistant-empty-state")));
    EXPECT_TRUE(picker->isVisible()) << "the picker stays above no rows";
}

TEST_F(NativeAssistantConversationViewWindowTest, SigningOutLocksTheConversationAndOnlyAStandAloneViewCloses)
{
    storeBundle();
    // The keys are stored once, before the loop, because storing them again would fail. The second
    // round reuses them with a new window and the same data folder.
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "embedded" : "stand-alone");
        // The first round ends signed out, so the account has to be set again before the next view
        // opens.
        signedIn.set(account);
        NativeAssistantConversationView *view = open(QStringLiteral("this-computer"), embedded);
        ASSERT_EQ(view->model()->state(), State::ready);
        EXPECT_EQ(find<QWidget>(view, QStringLiteral("assistant-close")) != nullptr, !embedded);
        int closes = 0;
        QObject::connect(view, &NativeAssistantConversationView::closeRequested, [&closes] { ++closes; });
        // Leaves an unsent draft, so that the check below shows signing out wipes it and does not
        // leave it for the next person.
        type(view, QStringLiteral("half a thought"));
        signedIn.set(std::nullopt);
        ASSERT_TRUE(waitUntil([view] { return view->model()->isLocked(); }));
        QApplication::processEvents();
        EXPECT_EQ(view->model()->state(), State::loading);
        EXPECT_EQ(view->model()->draft(), "");
        EXPECT_TRUE(visible(view, QStringLiteral("assistant-loading")));
        // An embedded view belongs to the workspace and stays in place, locked. A view on its own
        // asks to be closed, and asks once.
        EXPECT_EQ(closes, embedded ? 0 : 1);
    }
}

} // namespace
