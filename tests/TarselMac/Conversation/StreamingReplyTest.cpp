// A teammate's long Markdown reply streaming into the conversation pane of a window, patch by patch as
// the server sends them: it ends looking exactly as the same reply loaded whole (light and dark), without a
// new picture of the growing row per patch; a reader who scrolls up during the stream stays where they
// are, and words selected in the reply stay selected while it grows.
#include "ConversationFixture.h"
#include "WindowShots.h"

#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/CodeBlockView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "support/WindowStill.h"

#include <QCursor>
#include <QLabel>
#include <QMainWindow>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::messageJson;
using ZuzodozizOrir::Fleet;

// About 12 KB of Markdown: headings, paragraphs with inline marks and links, a list, a table and two code
// blocks a section.
std::string longReply()
{
    std::string text;
    for (int n = 1; text.size() < 12 * 1024; ++n) {
        const std::string part = std::to_string(n);
        text += "## Step " + part + "\n\nThe change in step " + part +
                " keeps the **reader's place** while the text grows, and the `layout` of every earlier "
                "block stays as it was; see [the notes](https://example.test/notes) for why.\n\n"
                "- check the first thing\n- then the second, which is a little longer than the first one\n\n"
                "| Name | Value |\n|---|---|\n| rows | " +
                part +
                "0 |\n\n```cpp\nint measure(int width)\n{\n    return layout.heightForWidth(width) + " +
                part + ";\n}\n```\n\nA second paragraph says what the numbers mean.\n\n```sh\nmake step-" +
                part + "\n```\n\n";
    }
    return text;
}

Fleet team(std::optional<std::string> reply)
{
    auto pilot = bot("b1", "t1", {{"name", "Pilot"}, {"color", "orange"}});
    pilot.messages = QList<ZuzodozizOrir::Message>{
        StoreFixtures::message("m1", "user", "text", 1, {{"text", "How does the transcript keep up?"}}),
    };
    if (reply)
        pilot.messages->append(StoreFixtures::message("r1", "bot", "text", 2, {{"text", *reply}}));
    return Fleet{{pilot}, {}};
}

struct Window {
    ConnectedSession session;
    ShownConversation pane{session};
    QMainWindow &window = pane.window;
    LiveConversationView *view = pane.view;

    explicit Window(Fleet fleet)
        : session(std::move(fleet), u"t1"_qs)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The pointer stays off the window: no row is opened under it.
        QCursor::setPos(window.mapToGlobal(QPoint(-50, -50)));
        settle();
    }
    static void settle()
    {
        Session::settle();
        EXPECT_TRUE(TestSupport::waitUntilStill());
    }
    TranscriptListView *list() const { return view->transcript()->list(); }
    void patch(const std::string &text)
    {
        session.patch("t1", messageJson("r1", "bot", "text", 2, {{"text", text}}));
        settle();
    }
    // The transcript as it is on screen.
    QImage transcript()
    {
        settle();
        return list()->viewport()->grab().toImage();
    }
    MessageRow *open(const QString &id)
    {
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            const QModelIndex index = list()->model()->index(row, 0);
            if (index.data(TranscriptListModel::IdRole).toString() == id)
                list()->openRow(index);
        }
        settle();
        return qobject_cast<MessageRow *>(list()->openedRow());
    }
};

// The texts a stream sends: the reply cut at every `step` bytes, wherever that falls (inside a word, a
// code fence, a table row).
QList<std::string> cuts(const std::string &text, size_t step)
{
    QList<std::string> parts;
    for (size_t size = step; size < text.size(); size += step)
        parts.append(text.substr(0, size));
    parts.append(text);
    return parts;
}

TEST(StreamingReply, aStreamedReplyEndsAsTheSameReplyLoadedWhole)
{
    const std::string reply = longReply();
    Window streamed(team(std::nullopt));
    streamed.session.message("t1", messageJson("r1", "bot", "text", 2, {{"text", "Let"}}));
    streamed.settle();
    const int picturesBefore = streamed.list()->rowDelegate()->picturesDrawn();
    // The reply stays live (drawn from its own row, block by block) until it is compared below.
    streamed.list()->rowDelegate()->setSettleMilliseconds(600000);
    for (const std::string &text : cuts(reply, 211))
        streamed.patch(text);
    QScrollBar *bar = streamed.list()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the view followed the reply to its end";
    EXPECT_EQ(streamed.list()->rowDelegate()->picturesDrawn(), picturesBefore)
        << "the growing reply was painted from its own row, without a new picture per patch";
    Window whole(team(reply));
    // Drawn live, the reply looks as the one loaded whole, drawn from a picture of its row (but for a
    // rounding step where the edges of its rounded code blocks blend with the page).
    ASSERT_TRUE(streamed.list()->rowDelegate()->isLive(u"r1"_qs));
    const QImage live = streamed.transcript();
    EXPECT_GT(WindowShots::distinctColours(live), 20);
    const QImage pictured = whole.transcript();
    const int difference = largestChannelDifference(live, pictured);
    EXPECT_LE(difference, 2) << "the reply drawn live differs from its picture";
    if (difference > 2) {
        const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
        live.save(folder + u"/live-transcript.png"_qs);
        pictured.save(folder + u"/pictured-transcript.png"_qs);
    }
    streamed.list()->rowDelegate()->setSettleMilliseconds(MessageRowDelegate::settleMilliseconds);
    // Its code blocks are there, each with its Copy button.
    MessageRow *row = streamed.open(u"r1"_qs);
    ASSERT_TRUE(row);
    const QList<CodeBlockView *> blocks = row->findChildren<CodeBlockView *>();
    EXPECT_GT(blocks.size(), 20);
    for (const CodeBlockView *block : blocks)
        EXPECT_TRUE(block->findChild<QWidget *>(u"codeCopyButton"_qs)) << block->code().toStdString();
    streamed.list()->openRow({});
    // A second after the last patch the reply has settled, and is drawn as every other row.
    QTRY_VERIFY_WITH_TIMEOUT(!streamed.list()->rowDelegate()->isLive(u"r1"_qs), 10000);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        TarselAppearance::setColorScheme(&streamed.window, scheme);
        TarselAppearance::setColorScheme(&whole.window, scheme);
        const QString name = scheme == ColorScheme::light ? u"light"_qs : u"dark"_qs;
        const QImage afterStream = streamed.transcript();
        const QImage loadedWhole = whole.transcript();
        WindowShots::shoot(&streamed.window, u"streamed-reply-"_qs + name);
        WindowShots::shoot(&whole.window, u"whole-reply-"_qs + name);
        EXPECT_GT(WindowShots::distinctColours(afterStream), 20) << name.toStdString();
        EXPECT_TRUE(afterStream == loadedWhole)
            << "the streamed reply differs from the one loaded whole, " << name.toStdString();
        if (afterStream != loadedWhole) {
            const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
            afterStream.save(folder + u"/streamed-transcript-"_qs + name + u".png"_qs);
            loadedWhole.save(folder + u"/whole-transcript-"_qs + name + u".png"_qs);
        }
    }
}

// The parts of the transcript's view each paint drew, as one region.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget *viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    qint64 area() const
    {
        qint64 pixels = 0;
        for (const QRect &rect : painted)
            pixels += qint64(rect.width()) * rect.height();
        return pixels;
    }
    QRegion painted;
};

TEST(StreamingReply, aPatchDrawsOnlyWhatChangedAndTheScreenShowsTheReplyAsDrawnWhole)
{
    const std::string reply = longReply();
    // Patches of a few words, as the server sends them while a reply streams.
    const QList<std::string> texts = cuts(reply, 40);
    Window w(team(std::nullopt));
    w.session.message("t1", messageJson("r1", "bot", "text", 2, {{"text", "Let"}}));
    // The reply grows until it fills the view, which follows its end (and shows its scroll bar, which
    // narrows the rows once).
    qsizetype next = texts.size() / 4;
    for (int patch = 0; patch < 3; ++patch)
        w.patch(texts[next++]);
    QWidget *viewport = w.list()->viewport();
    QScrollBar *bar = w.list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), viewport->height()) << "the reply is taller than the view";
    const qint64 viewArea = qint64(viewport->width()) * viewport->height();

    for (int patch = 0; patch < 30 && next < texts.size(); ++patch) {
        PaintedRegion region(viewport);
        w.patch(texts[next++]);
        ASSERT_EQ(bar->value(), bar->maximum()) << "patch " << patch;
        // What moved up is moved, not drawn again: only the block that grew, and what the view scrolled
        // into sight below it, are drawn.
        EXPECT_GT(region.area(), 0) << "patch " << patch;
        EXPECT_LT(region.area(), viewArea / 2)
            << "patch " << patch << " drew " << region.painted.boundingRect().height() << " of "
            << viewport->height() << " rows of pixels";
        // What the window holds for the screen is the reply as it is drawn whole, not pixels left from an
        // earlier patch.
        const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
        const QImage onScreen = viewport->screen()
                                    ->grabWindow(0, at.x(), at.y(), viewport->width(), viewport->height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage drawnWhole = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(onScreen == drawnWhole) << "patch " << patch;
        if (onScreen != drawnWhole) {
            const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
            onScreen.save(folder + u"/patched-on-screen.png"_qs);
            drawnWhole.save(folder + u"/patched-drawn-whole.png"_qs);
        }
    }
}

TEST(StreamingReply, aReaderWhoScrolledUpStaysWhileTheReplyGrows)
{
    const std::string reply = longReply();
    const QList<std::string> texts = cuts(reply, 397);
    Window w(team(std::nullopt));
    w.session.message("t1", messageJson("r1", "bot", "text", 2, {{"text", "Let"}}));
    qsizetype next = 0;
    while (next < texts.size() / 2)
        w.patch(texts[next++]);
    QScrollBar *bar = w.list()->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());

    // Words of an earlier paragraph of the reply are selected with the mouse's help (the row under the
    // pointer is the real one).
    MessageRow *row = w.open(u"r1"_qs);
    ASSERT_TRUE(row);
    QLabel *paragraph = nullptr;
    for (QLabel *label : row->findChildren<QLabel *>(u"markdownParagraph"_qs)) {
        if (label->text().contains(u"step 2 keeps"_qs))
            paragraph = label;
    }
    ASSERT_TRUE(paragraph);
    paragraph->setSelection(4, 10);
    const QString selected = paragraph->selectedText();
    ASSERT_FALSE(selected.isEmpty());

    // The reader scrolls up with the wheel, away from the end.
    const QPoint middle = w.list()->viewport()->rect().center();
    for (int notch = 0; notch < 5; ++notch) {
        QWheelEvent wheel(middle, w.list()->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.list()->viewport(), &wheel);
    }
    w.settle();
    ASSERT_LT(bar->value(), bar->maximum());
    ASSERT_FALSE(w.view->transcript()->isNearBottom());
    const int scrolledTo = bar->value();
    const QImage before = w.transcript();
    const int pictures = w.list()->rowDelegate()->picturesDrawn();

    // The rest of the reply arrives: the view stays where the reader put it, showing the same, and the
    // words stay selected.
    while (next < texts.size())
        w.patch(texts[next++]);
    EXPECT_EQ(bar->value(), scrolledTo);
    EXPECT_LT(bar->value(), bar->maximum());
    const QImage after = w.transcript();
    WindowShots::shoot(&w.window, u"streamed-reply-scrolled-up"_qs);
    EXPECT_TRUE(before == after) << "the part of the reply in view moved or changed";
    EXPECT_EQ(w.list()->rowDelegate()->picturesDrawn(), pictures)
        << "a patch drew a new picture of the reply";
    EXPECT_EQ(paragraph->selectedText(), selected);

    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    w.settle();
    w.patch(reply + "\n\nOne more line.");
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace
