// The "Engines" tab of Settings in a real window, used as a person uses it: signed out; then against the
// real local server, where the five command-line engines are "Not installed" with their npm commands and
// the model providers "Not available"; the install command handed to a fake terminal named by $TERMINAL,
// and, with no terminal at all, only copied.
#include "../AccessibleTree.h"
#include "TarselMacCore/EndToEnd/LocalServerProcess.h"
#include "support/TaskRunner.h"

#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using EndToEnd::LocalServerProcess;
using TestSupport::waitUntil;

namespace {

// Saves the window as a PNG under an EngineSetup folder; the name is the file's stem, so a
// repeated name replaces the earlier picture. A failed assertion here marks the test failed but
// returns only from this helper, and the calling test goes on.
void shoot(QWidget &window, const QString &name)
{
    // Static, so that the folder outlives each call; it is deleted when the process ends, and
    // pictures last only if the variable names a folder.
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("EngineSetup"));
    // A grab during an animation would catch a half-drawn state, so the running ones have to end
    // first.
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    // This takes the pixels on the screen for the window's id, so the window must already be
    // shown.
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("EngineSetup/") + name + u".png"_qs)));
}

// Gives null when the page in front is not the engines page, which is why both tests assert the
// result. The exposure check is an EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value.
EngineSetupSettingsView *openEnginesTab(SettingsWindow &window)
{
    window.resize(720, 760);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.tabs();
    // The tab is found by its title, so its position among the tabs can change freely.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QLatin1String("Engines"))
            tabs->setCurrentIndex(i);
    }
    return qobject_cast<EngineSetupSettingsView *>(tabs->currentWidget());
}

// Accepts a null root, so a poll can pass it a row that does not exist yet and simply try again.
QLabel *labelIn(QWidget *root, const QString &name)
{
    return root ? root->findChild<QLabel *>(name) : nullptr;
}

// Looks the row up by object name on every call, "claude" giving "engine-row-claude"; null while
// there is no such row.
QWidget *engineRow(EngineSetupSettingsView *view, const QString &id)
{
    return view->findChild<QWidget *>(QStringLiteral("engine-row-") + id);
}

} // namespace

// No connection is ever given to the view here, so it has no account to ask for.
TEST(EngineSetupWindow, SignedOutAsksToSignIn)
{
    SettingsWindow window;
    EngineSetupSettingsView *view = openEnginesTab(window);
    ASSERT_TRUE(view);
    auto *status = labelIn(view, QStringLiteral("engines-status"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("Sign in to see your engines."));
    auto *refresh = view->findChild<QPushButton *>(QStringLiteral("engines-refresh"));
    ASSERT_TRUE(refresh);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(view->rows().isEmpty());
    shoot(window, QStringLiteral("signed-out"));
}

TEST(EngineSetupWindow, EnginesOfTheRealServerAndTheTerminalHandOff)
{
    // A machine that cannot run the server fails this test instead of skipping it.
    ASSERT_TRUE(LocalServerProcess::available()) << LocalServerProcess::unavailableReason();
    LocalServerProcess server;
    // An empty string means the server started; anything else is the reason it did not.
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount account = TestSupport::runTask(SignInClient::signIn(
        server.origin(), QStringLiteral("engines@example.test"),
        QStringLiteral("correct horse battery staple"), SignInClient::SignInMode::signUp));
    auto root = std::make_shared<SessionRoot>(account);

    SettingsWindow window;
    EngineSetupSettingsView *view = openEnginesTab(window);
    ASSERT_TRUE(view);
    // The view gets the same account that the session was made with, and the rows arrive later,
    // hence the wait.
    view->setConnection(EngineSetupSettingsView::Connection{account, SessionRoot::engineSetup(root)});
    // Eight is the five engines and three providers checked below. The row widget is awaited too,
    // since the data alone does not prove that the page has drawn it.
    ASSERT_TRUE(
        waitUntil([&] { return view->rows().size() >= 8 && engineRow(view, QStringLiteral("claude")); }));

    const struct {
        const char *id;
        const char *name;
        const char *package;
    } engines[] = {{"claude", "Claude Code", "@anthropic-ai/claude-code"},
                   {"codex", "Codex", "@openai/codex"},
                   {"gemini", "Gemini CLI", "@google/gemini-cli"},
                   {"grok", "Grok CLI", "@vibe-kit/grok-cli"},
                   {"opencodeGo", "OpenCode", "opencode-ai"}};
    for (const auto &engine : engines) {
        QWidget *row = engineRow(view, QLatin1String(engine.id));
        ASSERT_TRUE(row) << engine.id;
        EXPECT_EQ(labelIn(row, QStringLiteral("engine-name"))->text(), QLatin1String(engine.name));
        EXPECT_EQ(labelIn(row, QStringLiteral("engine-status"))->text(), QStringLiteral("Not installed"));
        EXPECT_EQ(labelIn(row, QStringLiteral("engine-command"))->toolTip(),
                  QStringLiteral("npm install -g ") + QLatin1String(engine.package));
        EXPECT_EQ(labelIn(row, QStringLiteral("engine-needs-node"))->text(),
                  QStringLiteral("Needs Node.js (npm) on this computer."));
    }
    // Either status passes, so the result does not hang on whether a provider is set up; "Not
    // installed" would fail.
    for (const char *provider : {"openai", "anthropic", "local"}) {
        QWidget *row = engineRow(view, QLatin1String(provider));
        ASSERT_TRUE(row) << provider;
        const QString status = labelIn(row, QStringLiteral("engine-status"))->text();
        EXPECT_TRUE(status == QLatin1String("Ready") || status == QLatin1String("Not available")) << provider;
    }
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(window, QStringLiteral("real-server"));

    // A terminal named by $TERMINAL: the command is on the clipboard and the terminal starts, empty, at home.
    QTemporaryDir fakes;
    const QString record = fakes.filePath(QStringLiteral("terminal-record"));
    const QString terminal = fakes.filePath(QStringLiteral("fake-terminal"));
    {
        QFile script(terminal);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its argument count and working folder, for example "args=0
        // cwd=/home/me". The single quotes keep a record path with spaces in one piece.
        script.write("#!/bin/sh\necho \"args=$# cwd=$(pwd)\" > '" + record.toUtf8() + "'\n");
        // Closing writes out the buffered text, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The view already exists, so the test relies on the click reading the variable afresh.
    qputenv("TERMINAL", terminal.toUtf8());
    auto *open = engineRow(view, QStringLiteral("claude"))
                     ->findChild<QPushButton *>(QStringLiteral("engine-open-terminal"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), QStringLiteral("Open install in Terminal"));
    QTest::mouseClick(open, Qt::LeftButton);
    // The button is looked up again on each try, so the test does not depend on the clicked one
    // outliving a redraw of the row.
    ASSERT_TRUE(waitUntil([&] {
        auto *button = engineRow(view, QStringLiteral("claude"))
                           ->findChild<QPushButton *>(QStringLiteral("engine-open-terminal"));
        return button && button->text() == QLatin1String("Terminal opened");
    }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("npm install -g @anthropic-ai/claude-code"));
    EXPECT_EQ(
        labelIn(engineRow(view, QStringLiteral("claude")), QStringLiteral("engine-handoff-note"))->text(),
        QStringLiteral("Paste the command and press Return."));
    // The terminal is a separate process and may write its record after the button has changed.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }));
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // Zero arguments shows that the command was not passed to the terminal, only left on the
    // clipboard. Trimming drops the newline that echo adds.
    EXPECT_EQ(recorded.readAll().trimmed(), "args=0 cwd=" + QDir::homePath().toUtf8());
    shoot(window, QStringLiteral("terminal-opened"));

    // No terminal anywhere: only copied.
    qunsetenv("TERMINAL");
    // Codex is used because the Claude row already reads "Terminal opened" and would not show a
    // fresh result.
    auto *codexOpen = engineRow(view, QStringLiteral("codex"))
                          ->findChild<QPushButton *>(QStringLiteral("engine-open-terminal"));
    ASSERT_TRUE(codexOpen);
    QTest::mouseClick(codexOpen, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        auto *note = labelIn(engineRow(view, QStringLiteral("codex")), QStringLiteral("engine-handoff-note"));
        return note && note->text() == QLatin1String("Copied. Paste it into Terminal.");
    }));
    // The clipboard held Claude's command until now, so this text can only come from the second
    // click.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("npm install -g @openai/codex"));
    // The label stays as it was, because no terminal was opened.
    EXPECT_EQ(engineRow(view, QStringLiteral("codex"))
                  ->findChild<QPushButton *>(QStringLiteral("engine-open-terminal"))
                  ->text(),
              QStringLiteral("Open install in Terminal"));
    shoot(window, QStringLiteral("copied-only"));
}
