// The offline demo workspace in a real window: its pages, a conversation with Markdown, a reply written
// word by word, and grabs of what the window shows.
#include "TarselMac/Demo/ConversationView.h"
#include "TarselMac/Demo/DemoWorkspaceView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMacCore/Demo/FixtureFleet.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/Demo/WireMessageFactory.h"
#include "support/WindowStill.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMac;
using TarselMacCore::PrototypeModel;
using TarselMacCore::ViewDestination;

namespace {

// Gives an empty path when TARSEL_SCREENSHOT_DIR is unset or empty, which callers read as "save
// nothing". Otherwise the folder is made first, since saving an image does not create missing
// folders: with the variable at /tmp/shots, "today" becomes /tmp/shots/today.png.
QString screenshotPath(const QString &name)
{
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (base.isEmpty())
        return {};
    QDir().mkpath(base);
    return QDir(base).filePath(name + QStringLiteral(".png"));
}

// Grabs once the animations have ended. The stillness check is an EXPECT, so a window that still
// moves fails the test but is grabbed all the same, and its picture can be looked at. The image is
// returned even when nothing is saved, so colour counts work without a screenshot folder.
QImage shoot(QWidget *window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QImage image = window->grab().toImage();
    if (const QString path = screenshotPath(name); !path.isEmpty())
        image.save(path);
    return image;
}

// How many distinct colours a grab holds: a blank or failed draw has very few.
int distinctColours(const QImage &image)
{
    // Sampling each third pixel both ways reads about a ninth of the image: 1040 by 700 gives 347
    // * 234 = 81198 lookups. The result is therefore a lower bound, and a null image gives 0.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// The code line inside the fence is repeated in the clipboard check of
// TeammateMarkdownIsDrawnAsBlocks, so both must change together. The numbered list starts at 3 on
// purpose of variety in the blocks, and the box characters are why readers go through
// QString::fromUtf8.
const char *markdownReply =
    "# Weekly routine\n\nA **calm** start and a [guide](https://example.com/guide).\n\n"
    "- ☐ Plan Monday\n- ☑ Review notes\n- Stretch\n\n3. Draft\n4. Send\n\n"
    "> Keep it small.\n\n```swift\nlet plan = Plan(days: 5)\n```\n\n---\n\nDone.";

// Member order matters: the view keeps a raw pointer to the model, and members die in reverse
// order, so the window deletes the view before the model goes.
struct DemoWindow {
    std::unique_ptr<PrototypeModel> model = PrototypeModel::fixture();
    bool demoMode = true;
    QMainWindow window;
    DemoWorkspaceView *view;

    DemoWindow()
    {
        view = new DemoWorkspaceView(model.get(), [this](bool value) { demoMode = value; });
        // The window takes ownership of the view here, which is why nothing deletes it by hand.
        window.setCentralWidget(view);
        window.resize(1040, 700);
        window.show();
        // A constructor cannot use ASSERT, which returns from the function, so a window that is
        // never exposed is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

TEST(DemoWorkspaceWindow, OpensOnTodayAndShowsTheSampleConversation)
{
    DemoWindow demo;
    EXPECT_EQ(demo.view->currentPage()->objectName(), "demo-page-today");
    EXPECT_GT(distinctColours(shoot(&demo.window, "today")), 20);

    auto *scout = demo.view->findChild<QAbstractButton *>("demo-bot-bot-scout");
    ASSERT_TRUE(scout);
    QTest::mouseClick(scout, Qt::LeftButton);
    // The page is read straight after the click, with no wait, so the click has to switch pages
    // before it returns.
    auto *conversation = qobject_cast<ConversationView *>(demo.view->currentPage());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->transcript()->model()->rowCount(), 6);
    EXPECT_TRUE(demo.view->findChild<QWidget *>("approvalCard")->isVisible());
    shoot(&demo.window, "conversation");

    // This selection goes through the model instead of a click. The conversation pointer taken
    // above is used again below, so the same view has to follow the new selection.
    demo.model->setSelection(TarselMacCore::ConversationSelection::bot("bot-ledger"));
    demo.model->setDraft("Show me a routine");
    demo.model->sendDraft();
    EXPECT_EQ(conversation->transcript()->model()->rowCount(), 1);
    demo.model->setDraft(QString::fromUtf8(markdownReply));
    demo.model->sendDraft(); // the user's Markdown stays plain text
    shoot(&demo.window, "conversation-ledger");
}

TEST(DemoWorkspaceWindow, TeammateMarkdownIsDrawnAsBlocks)
{
    const auto fixture = TarselMacCore::FixtureFleet::standard();
    auto reply =
        TarselMacCore::WireMessageFactory::bot("m-md", QString::fromUtf8(markdownReply), 1724000200000.0);
    auto failure = TarselMacCore::WireMessageFactory::bot(
        "m-err", R"(Error: openai (gpt-4o) HTTP 401: {"error":{"message":"Incorrect API key provided"}})",
        1724000300000.0);
    // Both factory results can be empty, so this check has to come before they are dereferenced
    // for the transcript.
    ASSERT_TRUE(reply && failure);
    QHash<QString, QList<ZuzodozizOrir::Message>> transcripts{{"thread-scout", {*reply, *failure}}};
    PrototypeModel model(fixture.fleet, transcripts, fixture);
    // Set before the view is built, so that its first page is already the conversation the cast
    // below expects.
    model.setDestination(ViewDestination::conversations);
    QMainWindow window;
    auto *view = new DemoWorkspaceView(&model, {});
    window.setCentralWidget(view);
    window.resize(1040, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *conversation = qobject_cast<ConversationView *>(view->currentPage());
    ASSERT_TRUE(conversation);
    conversation->transcript()->scrollToTop();
    const QImage shot = shoot(&window, "markdown");
    EXPECT_GT(distinctColours(shot), 40);

    // The row under the pointer opens as a live row whose code block copies only the code.
    MessageListView *list = conversation->transcript();
    // Row 0 is the Markdown reply, row 1 the failure. The copy button is looked for in the opened
    // row's widget, so the row must be opened first.
    list->openRow(list->model()->index(0, 0));
    QApplication::processEvents();
    QWidget *opened = list->openedRow();
    ASSERT_TRUE(opened);
    auto *copy = opened->findChild<QToolButton *>("codeCopyButton");
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "let plan = Plan(days: 5)");
    EXPECT_EQ(copy->text(), "Copied");
    shoot(&window, "markdown-copied");
}

TEST(DemoWorkspaceWindow, SendingWritesTheSampleReplyWordByWord)
{
    DemoWindow demo;
    QTest::mouseClick(demo.view->findChild<QAbstractButton *>("demo-bot-bot-quill"), Qt::LeftButton);
    auto *field = demo.view->findChild<QPlainTextEdit *>("composer-field");
    ASSERT_TRUE(field);
    EXPECT_TRUE(demo.view->findChild<QWidget *>("transcript-empty")->isVisible());
    shoot(&demo.window, "conversation-empty");
    field->setFocus();
    QTest::keyClicks(field, "What is on my plan today?");
    EXPECT_EQ(demo.model->draft(), "What is on my plan today?");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(demo.model->streaming());
    EXPECT_TRUE(demo.view->findChild<QWidget *>("streaming-tail")->isVisible());
    EXPECT_TRUE(demo.view->findChild<QToolButton *>("composer-stop"));
    // Two messages are the sent question and the reply. The text is optional and may still be
    // empty, so both are checked before the stop below; stopping earlier would leave no partial
    // reply to examine.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const auto shown = demo.model->selectedMessages();
        return shown.size() == 2 && shown.last().text && !shown.last().text->isEmpty();
    })) << "the reply never starts";
    shoot(&demo.window, "streaming");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(demo.model->streaming());
    EXPECT_FALSE(demo.view->findChild<QWidget *>("streaming-tail")->isVisible());
    const auto messages = demo.model->selectedMessages();
    ASSERT_EQ(messages.size(), 2);
    // Escape keeps what was already written. How many words that is depends on timing, so just the
    // beginning is compared.
    EXPECT_TRUE(messages.last().text->startsWith("Choose"));
}

TEST(DemoWorkspaceWindow, TheApplicationOpensTheDemoWithItsArgument)
{
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.setStandardInputFile(QProcess::nullDevice());
    app.start(QStringLiteral(TARSEL_MAC_PATH), {QStringLiteral("--tarsel-demo")});
    ASSERT_TRUE(app.waitForStarted(10000));
    // The demo needs no server: its window shows without one. An empty display has hardly any colours.
    QImage screen;
    // The wait also ends as soon as the process exits, so a crash at start does not use up the 30
    // seconds; the state check below then tells it from a window that appeared.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return distinctColours(screen) > 20 || app.state() != QProcess::Running;
        },
        30000));
    EXPECT_EQ(app.state(), QProcess::Running);
    if (const QString path = screenshotPath(QStringLiteral("app-demo")); !path.isEmpty())
        screen.save(path);
    EXPECT_GT(distinctColours(screen), 20);
    // A polite end comes first, and kill follows if the application has not left within 10
    // seconds, so that it does not stay on the display after the test.
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}
