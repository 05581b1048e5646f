// Every screen of a signed-in window, walked as a person walks it: the whole application on its own local
// server, its teammates answering through a scripted provider whose every reply is Markdown (emphasis, a
// list and a fenced code block). After one teammate has answered, the test opens every sidebar
// destination, every teammate tool of the conversation header and every Settings tab, and checks on each
// that its main control shows with a name a screen reader speaks, that no shown control lacks a name, and
// that no text a reply fills shows the reply's Markdown markers ("**", a line starting with ```). Each
// screen is photographed in light and in dark.
#include "TarselMac/AccessibleTree.h"
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/TestHttpServer.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>

using namespace WholeApplication;
using TarselMac::ColorScheme;
using TarselMacCore::LiveSessionModel;
using TestSupport::waitUntil;

namespace {

// The reply every turn gets: each Markdown element whose markers must never reach the screen.
const QString markdownReply = QStringLiteral("Here is the plan.\n\n"
                                             "**Answer questions** first, then *review* the notes:\n\n"
                                             "- one\n- two\n\n"
                                             "```python\nprint(\"tarsel\")\n```\n");
// Words of the reply that show once it is rendered.
const QString replyWords = QStringLiteral("Answer questions");

TestSupport::ScriptedReply answerInMarkdown(const TestSupport::RecordedRequest &request)
{
    if (!EndToEnd::lastMessage(request.body))
        return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
    return TestSupport::ScriptedReply::stream(
        {{EndToEnd::chatEvent({{"content", markdownReply.toStdString()}}), 0}, {"data: [DONE]\n\n", 0}});
}

void settle()
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << "still moving: " << TestSupport::runningAnimations().toStdString();
}

// The text a label shows: rich text read as the words it draws.
QString shownText(const QLabel *label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

// Every place under `root` where a reply's Markdown markers show as text: shown labels, read-only text
// views, and what the accessible tree reads (painted rows included). Editors hold what the user writes
// and are not looked at.
QStringList rawMarkdown(QWidget *root)
{
    QStringList found;
    const auto check = [&found](const QString &where, const QString &text) {
        bool raw = text.contains(u"**"_qs);
        for (const QStringView line : QStringView(text).split(u'\n'))
            raw = raw || line.trimmed().startsWith(u"```");
        if (raw)
            found << where + u": " + text.left(120).replace(u'\n', u"\u21B5"_qs);
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            check(u"label " + label->objectName(), shownText(label));
    }
    for (QTextEdit *edit : root->findChildren<QTextEdit *>()) {
        if (edit->isVisible() && edit->isReadOnly())
            check(u"text view " + edit->objectName(), edit->toPlainText());
    }
    const auto walk = [&](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || !node->isValid() || depth > 60)
            return;
        if (node->state().invisible || node->state().offscreen || node->state().editable)
            return;
        if (auto *widget = qobject_cast<QWidget *>(node->object()); widget && !widget->isVisible())
            return;
        for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
            check(u"accessible " + AccessibleTree::describe(node), node->text(kind));
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    walk(walk, QAccessible::queryAccessibleInterface(root), 0);
    return found;
}

// Checks one screen under `root`: its main control (the widget named `mainControl`) shows with an
// accessible name, no shown control lacks a name, no reply's Markdown shows; photographed in both schemes.
void expectFinished(QWidget *root, QWidget *shot, const QString &screen, const QString &mainControl)
{
    // Until the screen's first load is done: its main control shows.
    waitUntil(
        [&] {
            QWidget *shown = newest(root, mainControl);
            return shown && shown->isVisible();
        },
        std::chrono::seconds(20));
    settle();
    QWidget *main = newest(root, mainControl);
    ASSERT_TRUE(main) << screen.toStdString() << ": no " << mainControl.toStdString();
    EXPECT_TRUE(main->isVisible()) << screen.toStdString() << ": " << mainControl.toStdString() << " hidden";
    EXPECT_FALSE(main->accessibleName().trimmed().isEmpty())
        << screen.toStdString() << ": " << mainControl.toStdString() << " has no accessible name";
    const QStringList unnamed = AccessibleTree::problems(root) + AccessibleTree::strayTopLevels();
    EXPECT_TRUE(unnamed.isEmpty()) << screen.toStdString() << ":\n" << unnamed.join(u'\n').toStdString();
    const QStringList raw = rawMarkdown(root);
    EXPECT_TRUE(raw.isEmpty()) << screen.toStdString() << " shows Markdown markers:\n"
                               << raw.join(u'\n').toStdString();
    const QString name = screen.toLower().replace(u' ', u'-').remove(u'(').remove(u')');
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        TarselMac::TarselAppearance::setColorScheme(shot, scheme);
        settle();
        shoot(shot, name + (scheme == ColorScheme::light ? u"-light"_qs : u"-dark"_qs));
    }
    TarselMac::TarselAppearance::setColorScheme(shot, ColorScheme::light);
}

// The dialog that opened over `window` since `before` was taken.
QDialog *newDialog(QWidget *window, const QList<QDialog *> &before)
{
    QDialog *found = nullptr;
    waitUntil(
        [&] {
            for (QDialog *dialog : window->findChildren<QDialog *>()) {
                if (dialog->isVisible() && !before.contains(dialog))
                    found = dialog;
            }
            return found != nullptr;
        },
        std::chrono::seconds(10));
    return found;
}

} // namespace

TEST(EveryScreenWindow, eachScreenShowsItsNamedMainControlAndRenderedReplies)
{
    if (!runsHere(QStringLiteral("EveryScreenWindow.eachScreenShowsItsNamedMainControlAndRenderedReplies"),
                  280000))
        return;
    QAccessible::setActive(true);

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(&answerInMarkdown);
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("every-screen@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // A teammate that has answered once, in Markdown.
    ASSERT_TRUE(running.openWorkspace());
    const auto scout = TestSupport::runTask(live->createAgent(QStringLiteral("Scout")));
    ASSERT_TRUE(waitUntil([&] { return live->fleet().bots.size() == 1; }, std::chrono::seconds(20)));
    running.app->liveWindows()->reveal(scout.bot.threadId);
    QPlainTextEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"))) &&
               field->isVisible();
    }));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("What should I do first?"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ZuzodozizOrir::Message &message : live->transcript(scout.bot.threadId)) {
                if (message.text && message.text->contains(replyWords))
                    return !live->fleet().bots.value(0).busy.value_or(false);
            }
            return false;
        },
        std::chrono::seconds(30)))
        << "the teammate never answered";

    // Every sidebar destination, by its button in the sidebar.
    struct Destination {
        QString title;
        QString detail;      // the shell's detail content it shows
        QString mainControl; // its main control's object name
    };
    const Destination destinations[] = {
        {u"Deliverables"_qs, u"deliverablesLibrary"_qs, u"deliverables-filter"_qs},
        {u"Today"_qs, u"liveToday"_qs, u"today-request"_qs},
        {u"Ask Tarsel"_qs, u"nativeAssistantConversation"_qs, QString()},
        {u"Browser"_qs, u"native-browser-preview"_qs, u"browser-preview-start-bot"_qs},
        {u"Workspace"_qs, u"live-conversation"_qs, u"composer-field"_qs},
    };
    for (const Destination &destination : destinations) {
        SCOPED_TRACE(destination.title.toStdString());
        QAbstractButton *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (button = running.named(destination.title)) && button->isEnabled();
        })) << "the sidebar offers no "
            << destination.title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return shell->detailContent() && shell->detailContent()->objectName() == destination.detail;
        })) << "shows "
            << (shell->detailContent() ? shell->detailContent()->objectName().toStdString() : "");
        QString mainControl = destination.mainControl;
        if (mainControl.isEmpty()) {
            // Ask Tarsel sends a new account to Settings for its recovery key first.
            QAbstractButton *open = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (open = running.named(u"Open Settings"_qs)); },
                                  std::chrono::seconds(20)));
            mainControl = open->objectName();
            ASSERT_FALSE(mainControl.isEmpty());
        }
        expectFinished(shell->detailContent(), window, destination.title, mainControl);
    }

    // The teammate's conversation shows the reply rendered; every tool of its header opens its screen.
    ASSERT_TRUE(waitUntil([&] { return newest(window, QStringLiteral("teammate-tools")); }));
    QWidget *tools = newest(window, QStringLiteral("teammate-tools"));
    QList<QPushButton *> buttons;
    for (QPushButton *button : tools->findChildren<QPushButton *>()) {
        if (button->isVisible())
            buttons << button;
    }
    QStringList toolNames;
    for (QPushButton *button : buttons)
        toolNames << button->accessibleName();
    // Changes shows only while a task has a worktree, which this teammate's chat has not.
    ASSERT_EQ(toolNames, (QStringList{u"Memory"_qs, u"Activity"_qs, u"Call"_qs, u"Settings"_qs}));
    const QHash<QString, QString> toolMain{
        {u"Memory"_qs, u"memory-sections"_qs},
        {u"Activity"_qs, u"activity-tabs"_qs},
        {u"Call"_qs, u"call-hang-up"_qs},
        {u"Settings"_qs, u"settings-name"_qs},
    };
    for (QPushButton *button : buttons) {
        const QString tool = button->accessibleName();
        SCOPED_TRACE(tool.toStdString());
        const QList<QDialog *> before = window->findChildren<QDialog *>();
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog *sheet = newDialog(window, before);
        ASSERT_TRUE(sheet) << tool.toStdString() << " opened nothing";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        expectFinished(sheet, sheet, u"Teammate "_qs + tool, toolMain.value(tool));
        QPointer<QDialog> guard(sheet);
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isVisible(); }));
    }

    // Every Settings tab, by its tab.
    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    const QHash<QString, QString> tabMain{
        {u"Account"_qs, u"native-appearance-picker"_qs},
        {u"Companion"_qs, u"companion-toggle"_qs},
        {u"Dictation"_qs, u"dictation-notch"_qs},
        {u"Computers"_qs, u"computers-switch"_qs},
        {u"This Computer"_qs, u"this-computer-code"_qs},
        {u"Local server"_qs, u"local-server-restart"_qs},
        {u"Tools (MCP)"_qs, u"mcp-add"_qs},
        {u"Engines"_qs, u"engines-refresh"_qs},
        {u"Tarsel Kavri"_qs, u"kavri-find"_qs},
    };
    QTabBar *tabBar = settings->tabs()->tabBar();
    ASSERT_EQ(tabBar->count(), tabMain.size());
    // At its smallest the window still shows every tab's title whole, inside the window.
    settings->resize(settings->minimumSizeHint().expandedTo(settings->minimumSize()));
    settle();
    for (int i = 0; i < tabBar->count(); ++i) {
        const QRect tab(tabBar->mapTo(settings, tabBar->tabRect(i).topLeft()), tabBar->tabRect(i).size());
        EXPECT_TRUE(settings->rect().contains(tab))
            << tabBar->tabText(i).toStdString() << " is cut: " << tab.x() << "+" << tab.width() << " in "
            << settings->width();
        EXPECT_GT(tabBar->tabRect(i).width(), tabBar->fontMetrics().horizontalAdvance(tabBar->tabText(i)))
            << tabBar->tabText(i).toStdString();
    }
    shoot(settings, u"settings-smallest"_qs);
    settings->resize(std::max(settings->width(), 760), 760);
    for (int i = 0; i < tabBar->count(); ++i) {
        const QString title = tabBar->tabText(i);
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(tabMain.contains(title)) << "a tab the walk does not know: " << title.toStdString();
        QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(i).center());
        ASSERT_EQ(settings->tabs()->currentIndex(), i);
        expectFinished(settings->tabs()->currentWidget(), settings, u"Settings "_qs + title,
                       tabMain.value(title));
    }
}
