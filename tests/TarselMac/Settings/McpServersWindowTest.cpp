// The "Tools (MCP)" tab of Settings in a real window against the real local server, used as a person uses
// it: signed out; an empty list; an editor that names its problem; a trial start of the test tool server;
// save, switch off, remove after confirming; and a second account, for whom the owner manages the servers.
#include "../AccessibleTree.h"
#include "TarselMacCore/EndToEnd/LocalServerProcess.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/ElidedLabel.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using EndToEnd::LocalServerProcess;
using TestSupport::waitUntil;

namespace {

// Used for the editor and the confirmation box as well as for the Settings window, each grabbed by
// its own window id. A failed assertion ends only the shot, not the calling test.
void shoot(QWidget &window, const QString &name)
{
    // Kept until the program ends, so the tests in this file share one fallback folder when no
    // folder is named in the environment.
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("McpServers"));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("McpServers/") + name + u".png"_qs)));
}

// Returns null when the tab is missing or holds another kind of page, so callers assert on the
// result. A failed exposure is only an EXPECT because ASSERT cannot be used in a function that
// returns a value.
McpServersSettingsView *openToolsTab(SettingsWindow &window)
{
    window.resize(720, 640);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QLatin1String("Tools (MCP)"))
            tabs->setCurrentIndex(i);
    }
    return qobject_cast<McpServersSettingsView *>(tabs->currentWidget());
}

// Skips hidden widgets of the same name, which a plain findChild could return instead. Visible
// here also requires every parent to be visible, so a row on a hidden page is not found. The root
// must not be null.
template <typename T> T *shown(QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// Gives an empty string both for a label that is missing or hidden and for one without text. A
// check for "no problem" therefore accepts either.
QString textOf(QWidget *root, const QString &name)
{
    QLabel *label = shown<QLabel>(root, name);
    return label ? label->text() : QString();
}

// Empties the field first, then sends real key presses, so the editor checks the text as it would
// for a person typing. Calling it twice on one field replaces the text.
void typeInto(QWidget *field, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->clear();
    if (auto *box = qobject_cast<QPlainTextEdit *>(field))
        box->clear();
    QTest::keyClicks(field, text);
}

// Creates a new account on the given server, so each call on one server needs an address of its
// own.
ZerezuvAccount signUp(const LocalServerProcess &server, const char *email)
{
    return TestSupport::runTask(SignInClient::signIn(server.origin(), QString::fromLatin1(email),
                                                     QStringLiteral("correct horse battery staple"),
                                                     SignInClient::SignInMode::signUp));
}

} // namespace

// No connection is ever given to the view, which is what signed out means to it.
TEST(McpServersWindow, SignedOutAsksToSignIn)
{
    SettingsWindow window;
    McpServersSettingsView *view = openToolsTab(window);
    ASSERT_TRUE(view);
    EXPECT_EQ(textOf(view, QStringLiteral("mcp-sign-in")), QStringLiteral("Sign in to manage MCP servers."));
    shoot(window, QStringLiteral("signed-out"));
}

// One server serves the whole scenario: the row that is added is the one later switched off and
// removed, and the second account needs a server that already has its owner.
TEST(McpServersWindow, AddTrySwitchAndRemoveAServerOnTheRealServer)
{
    ASSERT_TRUE(LocalServerProcess::available()) << LocalServerProcess::unavailableReason();
    const QString node = LocalServerProcess::node();
    LocalServerProcess server;
    // An empty string means success; otherwise the text is the reason and is shown by the
    // assertion.
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The order of the two sign-ups matters. This account, the first on a fresh server, may manage
    // the tool servers; the one signed up at the end may not.
    const ZerezuvAccount owner = signUp(server, "mcp-owner@example.test");
    auto root = std::make_shared<SessionRoot>(owner);

    SettingsWindow window;
    McpServersSettingsView *view = openToolsTab(window);
    ASSERT_TRUE(view);
    view->setConnection(McpServersSettingsView::Connection{owner, SessionRoot::mcpServers(root)});
    ASSERT_TRUE(waitUntil(
        [&] { return textOf(view, QStringLiteral("mcp-empty")) == QLatin1String("No MCP servers yet."); }));
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(window, QStringLiteral("empty"));

    QTest::mouseClick(shown<QPushButton>(view, QStringLiteral("mcp-add")), Qt::LeftButton);
    McpServerEditor *editor = nullptr;
    // The lookup is stored from inside the condition, so the pointer is set once the wait
    // succeeds. Visibility is awaited too, since the editor may be found before it is on screen.
    ASSERT_TRUE(
        waitUntil([&] { return (editor = view->findChild<McpServerEditor *>()) && editor->isVisible(); }));
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("mcp-editor-name"));
    auto *command = editor->findChild<QLineEdit *>(QStringLiteral("mcp-editor-command"));
    auto *args = editor->findChild<QPlainTextEdit *>(QStringLiteral("mcp-editor-args"));
    auto *test = editor->findChild<QPushButton *>(QStringLiteral("mcp-editor-test"));
    auto *save = editor->findChild<QPushButton *>(QStringLiteral("mcp-editor-save"));
    // Six characters are within the allowed 1 to 64 and a dash is an allowed character; only its
    // place at the start breaks the rule.
    typeInto(name, QStringLiteral("-adder"));
    // A command is filled in as well, so that the name is the one thing left to complain about.
    typeInto(command, QStringLiteral("node"));
    EXPECT_EQ(textOf(editor, QStringLiteral("mcp-editor-problem")),
              QStringLiteral(
                  "Name: 1\u201364 letters, digits, dash or underscore, starting with a letter or digit."));
    EXPECT_FALSE(test->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(AccessibleTree::problems(editor).isEmpty())
        << AccessibleTree::problems(editor).join(u'\n').toStdString();
    shoot(*editor, QStringLiteral("editor-problem"));

    typeInto(name, QStringLiteral("adder"));
    typeInto(command, node);
    // A second argument the tool server ignores makes the command line longer than its row.
    typeInto(args, QStringLiteral(TARSEL_SOURCE_DIR "/server/test/fixtures/mcpServer.mjs"));
    // Return begins the second argument on a line of its own. The text after it is sent with
    // keyClicks directly, because typeInto would clear the first line.
    QTest::keyClick(args, Qt::Key_Return);
    QTest::keyClicks(args, QStringLiteral("--workspace=/home/someone/projects/a-folder-with-a-long-name/"
                                          "and-another-one-inside-it/and-one-more"));
    EXPECT_TRUE(textOf(editor, QStringLiteral("mcp-editor-problem")).isEmpty());
    // A click on a disabled button does nothing, so without this stop the wait below would run its
    // full 40 seconds and fail for a less obvious reason.
    ASSERT_TRUE(test->isEnabled());
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return textOf(editor, QStringLiteral("mcp-editor-test-result")).contains(u"Started."); },
        std::chrono::seconds(40)));
    // Only the end is compared, which leaves the label free to put other text before it. The four
    // names come from the started tool server itself, so they prove that it ran and answered.
    EXPECT_TRUE(textOf(editor, QStringLiteral("mcp-editor-test-result"))
                    .endsWith(u"Started. 4 tools: add, environment, pid, huge"))
        << textOf(editor, QStringLiteral("mcp-editor-test-result")).toStdString();
    shoot(*editor, QStringLiteral("editor-tested"));

    QTest::mouseClick(save, Qt::LeftButton);
    // The closed editor may be hidden or already deleted. When no editor is left, the first half
    // is true and the old pointer is not touched.
    ASSERT_TRUE(waitUntil([&] { return !view->findChild<McpServerEditor *>() || !editor->isVisible(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return textOf(view, QStringLiteral("mcp-notice")) == QLatin1String("Saved adder."); }));
    ASSERT_TRUE(view->list());
    ASSERT_EQ(view->list()->model()->servers().size(), 1);
    // The row's object name carries the server's id, so id "a1" gives "mcp-row-a1". The same name
    // is used below to find the row again after the list changes.
    const QString rowName = QStringLiteral("mcp-row-") + view->list()->model()->servers().front().id;
    // Rows added to a shown page show on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return shown<QWidget>(view, rowName) != nullptr; }));
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(window, QStringLiteral("saved"));

    // A command line longer than its row is shortened on screen, in its middle so that both the program
    // and the end of its arguments show; a screen reader reads the whole command line.
    {
        const QString full = view->list()->model()->servers().front().commandLine();
        auto *command = shown<QWidget>(view, rowName)->findChild<QLabel *>(QStringLiteral("mcp-row-command"));
        ASSERT_TRUE(command);
        // A precondition for the checks that follow: if the whole command line fitted, nothing
        // would be shortened and they would prove nothing about it.
        ASSERT_LT(command->contentsRect().width(), command->fontMetrics().horizontalAdvance(full))
            << "the row is narrower than its command line";
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(command);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), full.toStdString());
        auto *elided = qobject_cast<ElidedLabel *>(command);
        ASSERT_TRUE(elided) << "the command line is drawn to the room it has";
        const QString drawn = elided->shownText();
        EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
        // Three characters at each end are enough to rule out cutting at either end. For a line
        // running from "/usr/bin/node" to "and-one-more" they are "/us" and "ore".
        EXPECT_TRUE(drawn.startsWith(full.left(3)) && drawn.endsWith(full.right(3)))
            << "shortened in the middle: " << drawn.toStdString();
        // The shortened text must also fit, since one that is still too wide would be clipped at
        // the edge.
        EXPECT_LE(command->fontMetrics().horizontalAdvance(drawn), command->contentsRect().width());
    }

    // Off with its switch; the list the server sends back shows it off.
    auto *toggle = shown<QWidget>(view, rowName)->findChild<QCheckBox *>(QStringLiteral("mcp-row-on"));
    // A newly saved server starts switched on, so the toggle below has to turn it off.
    ASSERT_TRUE(toggle && toggle->isChecked());
    // Flipped as a screen reader flips it: the toggle action sets the state without a click.
    ASSERT_TRUE(AccessibleTree::toggle(toggle));
    // Both the model and the row must agree. The row is found afresh at each poll, and may be
    // missing for a moment, because the old check box need not survive an update of the list.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *row = shown<QWidget>(view, rowName);
        return !view->list()->model()->servers().front().enabled && row &&
               !row->findChild<QCheckBox *>(QStringLiteral("mcp-row-on"))->isChecked();
    }));

    // Removed after confirming.
    ASSERT_TRUE(waitUntil([&] { return shown<QWidget>(view, rowName) != nullptr; }));
    // Remove is an action rather than a button of the row, so it is triggered directly instead of
    // being clicked.
    auto *remove = shown<QWidget>(view, rowName)->findChild<QAction *>(QStringLiteral("mcp-row-remove"));
    ASSERT_TRUE(remove);
    remove->trigger();
    QMessageBox *box = nullptr;
    // Triggering must only open the question; nothing is removed until its own button is clicked
    // below.
    ASSERT_TRUE(waitUntil([&] { return (box = view->findChild<QMessageBox *>()) && box->isVisible(); }));
    EXPECT_EQ(box->text(), QStringLiteral("Remove adder?"));
    EXPECT_EQ(
        box->informativeText(),
        QStringLiteral(
            "Teammates lose its tools on their next turn. Its secret values are deleted from the server."));
    shoot(*box, QStringLiteral("remove-confirm"));
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("mcp-remove-confirm-remove")),
                      Qt::LeftButton);
    // The notice is awaited first, so that the row is looked for only after the removal has been
    // reported.
    ASSERT_TRUE(waitUntil(
        [&] { return textOf(view, QStringLiteral("mcp-notice")) == QLatin1String("Removed adder."); }));
    EXPECT_FALSE(shown<QWidget>(view, rowName));
    EXPECT_TRUE(waitUntil(
        [&] { return textOf(view, QStringLiteral("mcp-empty")) == QLatin1String("No MCP servers yet."); }));

    // Another account of the same server: its owner manages the servers.
    const ZerezuvAccount other = signUp(server, "mcp-other@example.test");
    auto otherRoot = std::make_shared<SessionRoot>(other);
    // The same view is given the second account's connection, so this also checks that what it
    // showed for the owner is replaced.
    view->setConnection(McpServersSettingsView::Connection{other, SessionRoot::mcpServers(otherRoot)});
    ASSERT_TRUE(waitUntil([&] {
        return textOf(view, QStringLiteral("mcp-phase-message")) ==
               QLatin1String("MCP servers are managed by whoever runs this Tarsel server.");
    }));
    // Without the right to manage servers, the button to add one must not be offered at all, not
    // merely fail when used.
    EXPECT_FALSE(shown<QPushButton>(view, QStringLiteral("mcp-add")));
    shoot(window, QStringLiteral("other-account"));
}
