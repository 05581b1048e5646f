/*
 * Builds messages in code or from JSON, turns them into row widgets and checks what a reader would
 * see: side, text, symbols, actions and drawn pixels. Most row tests take the same path: a message
 * from one of the helpers goes through shownRow, which lays it out off screen, and the resulting
 * child widgets are looked up by type or object name. Those names, such as "messageText" and
 * "activityChip", are therefore shared with the widget code and must change in both places. The
 * later tests cover the read-aloud button with a fake voice, the list delegate's reuse of measured
 * heights, and drawing part of a row compared with QWidget::render().
 */
#include "TarselMac/Messages/MessageRow.h"
#include "../ImageDifference.h"
#include "../PaintCount.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Voice/SpeakReplyButton.h"
#include "TarselMac/Workbench/WorkbenchToolRow.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "support/FakeSpeechOutput.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMac;
using ZuzodozizOrir::Message;

namespace {

// A short prefix followed by a JSON body. The tests expect a row to show the value of
// error.message inside that body, "Incorrect API key provided", and not the whole string.
const QString providerFailure =
    QStringLiteral(R"(Error: openai (gpt-4o) HTTP 401: {"error":{"message":"Incorrect API key provided"}})");

// Used where a case depends on which tool fields are present, since a key left out of the JSON,
// such as "ok", is itself part of what is tested.
Message messageFromJson(const char *json)
{
    return ZuzodozizOrir::Json::decode<Message>(QByteArray(json));
}

// The id is "m" for each message made here, so a test that needs two distinct messages has to
// change one of them. A null optional means no text at all, which differs from an empty string;
// both are tried below.
Message withText(Message::Role role, std::optional<QString> text, Message::Kind kind = Message::Kind::text)
{
    Message result;
    result.id = QStringLiteral("m");
    result.role = role;
    result.kind = kind;
    result.text = std::move(text);
    return result;
}

// A shown row (off screen), laid out at a width.
std::unique_ptr<MessageRow> shownRow(const Message &value, int width = 600)
{
    // The height depends on the width, so the row gets its width first with a placeholder height
    // of 10, is shown, and is then resized to the height it reports for that width.
    auto row = std::make_unique<MessageRow>(value);
    row->setAttribute(Qt::WA_DontShowOnScreen);
    row->resize(width, 10);
    row->show();
    row->resize(width, row->heightForWidth(width));
    // Delivers the layout and show events still queued, so that callers read settled geometry.
    QApplication::processEvents();
    return row;
}

// Returns the first visible direct child, the block whose position inside the row shows the
// alignment. Hidden children are skipped, and a row without a visible child gives null.
QWidget *content(const MessageRow &row)
{
    for (QWidget *child : row.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            return child;
    return nullptr;
}

// Reads the plain label only. A teammate's Markdown text sits in "markdownParagraph" labels
// instead, so for such a row this finds no "messageText" and gives a null string.
QString shownText(const MessageRow &row)
{
    const auto *label = row.findChild<QLabel *>("messageText");
    return label ? label->text() : QString();
}

} // namespace

TEST(MessageRow, AlignmentFollowsTheRoleForEveryKind)
{
    for (const auto kind : {Message::Kind::text, Message::Kind::activity, Message::Kind::options}) {
        const auto user = shownRow(withText(Message::Role::user, "hi", kind));
        const auto bot = shownRow(withText(Message::Role::bot, "hi", kind));
        const QRect right = content(*user)->geometry();
        const QRect left = content(*bot)->geometry();
        // QRect::right() is left + width - 1, so a block flush with the right edge of a 600 wide
        // row has right() 599, not 600.
        EXPECT_EQ(right.right(), user->width() - 1) << int(kind);
        EXPECT_GE(right.left(), MessageRow::oppositeEdgeGap) << int(kind);
        EXPECT_EQ(left.left(), 0) << int(kind);
        // The mirror of the user's case: a teammate's block starts at 0 and has to end at least
        // oppositeEdgeGap before the last column.
        EXPECT_LE(left.right(), bot->width() - 1 - MessageRow::oppositeEdgeGap) << int(kind);
    }
    // Long text wraps rather than coming closer than the gap to the opposite edge.
    const auto wrapped =
        shownRow(withText(Message::Role::user, QString(40, u'w').append(" ").repeated(20)), 400);
    // The text is 20 words of 40 letters, 820 characters with the spaces, which cannot fit on one
    // line of a 400 wide row. Without a width limit the block would spread over the gap.
    EXPECT_GE(content(*wrapped)->geometry().left(), MessageRow::oppositeEdgeGap);
}

TEST(MessageRow, UserTextIsPlainAndTeammateTextIsMarkdown)
{
    // Both rows are handed a speaker: only the teammate's reply offers to be read aloud.
    ReplySpeaker speaker;
    const auto user = shownRow(withText(Message::Role::user, "a **bold** <i>tag</i>"));
    user->setSpeaker(&speaker);
    EXPECT_EQ(shownText(*user), "a **bold** <i>tag</i>");
    // Plain format is what keeps the asterisks and the tag literal. A QLabel left on its automatic
    // format may take text with tags as rich text.
    EXPECT_EQ(user->findChild<QLabel *>("messageText")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(user->findChild<MarkdownMessageView *>());
    EXPECT_EQ(user->findChild<QLabel *>("messageSender")->text(), "You");
    EXPECT_FALSE(user->findChild<SpeakReplyButton *>());

    const auto bot = shownRow(withText(Message::Role::bot, "a **bold** <i>tag</i>"));
    // Checked before setSpeaker, so the same row shows both states: no button at first, then one
    // once the speaker is set.
    EXPECT_FALSE(bot->findChild<SpeakReplyButton *>()) << "no read aloud without a speaker";
    bot->setSpeaker(&speaker);
    ASSERT_TRUE(bot->findChild<MarkdownMessageView *>());
    const QString html = bot->findChild<QLabel *>("markdownParagraph")->text();
    EXPECT_TRUE(html.contains("<b>bold</b>"));
    // The Markdown bold becomes a tag, while a tag typed in the reply is escaped, so it is shown
    // as characters and not obeyed.
    EXPECT_TRUE(html.contains("&lt;i&gt;tag&lt;/i&gt;"));
    EXPECT_EQ(bot->findChild<QLabel *>("messageSender")->text(), "Tarsel");
    EXPECT_TRUE(bot->findChild<SpeakReplyButton *>());
}

TEST(MessageRow, ProviderErrorShowsTheSentenceInsteadOfTheRawError)
{
    ReplySpeaker speaker;
    const auto bot = shownRow(withText(Message::Role::bot, providerFailure));
    bot->setSpeaker(&speaker);
    ASSERT_TRUE(bot->findChild<QWidget *>("providerError"));
    EXPECT_EQ(shownText(*bot), "Incorrect API key provided");
    EXPECT_FALSE(bot->findChild<SpeakReplyButton *>());
    EXPECT_FALSE(bot->copyAction()); // no menu
    EXPECT_FALSE(bot->findChild<MarkdownMessageView *>());

    // The same string from the user is left as typed: the role decides whether it is read as a
    // provider error, not the text alone.
    const auto user = shownRow(withText(Message::Role::user, providerFailure));
    EXPECT_FALSE(user->findChild<QWidget *>("providerError"));
    EXPECT_EQ(shownText(*user), providerFailure);
    EXPECT_FALSE(MessageRow::providerError(withText(Message::Role::bot, "All good")));
}

TEST(MessageRow, ActivityChip)
{
    // The cases fix the order of choice. The text is the tool's name, else the message's text,
    // else "Activity". The symbol is the branch for a name starting "Answered by", even with ok
    // true, then the check mark for ok true, else the gear. A missing ok counts like false, and
    // the lower-case "answered by x" does not get the branch.
    struct Case {
        const char *json;
        const char *symbol;
        const char *text;
    } cases[] = {
        {R"({"id":"a","at":1,"kind":"activity","tool":{"name":"Answered by Quill","ok":true}})",
         "arrow.triangle.branch", "Answered by Quill"},
        {R"({"id":"a","at":1,"kind":"activity","tool":{"name":"Read file","ok":true}})", "checkmark.circle",
         "Read file"},
        {R"({"id":"a","at":1,"kind":"activity","tool":{"name":"Read file","ok":false}})", "gearshape",
         "Read file"},
        {R"({"id":"a","at":1,"kind":"activity","tool":{"name":"answered by x"}})", "gearshape",
         "answered by x"},
        {R"({"id":"a","at":1,"kind":"activity"})", "gearshape", "Activity"},
        {R"({"id":"a","at":1,"kind":"activity","text":"Thinking"})", "gearshape", "Thinking"},
    };
    for (const auto &c : cases) {
        const Message value = messageFromJson(c.json);
        EXPECT_EQ(MessageRow::chipSymbol(value), c.symbol) << c.json;
        EXPECT_EQ(MessageRow::chipText(value), c.text) << c.json;
        const auto row = shownRow(value);
        EXPECT_TRUE(row->findChild<QWidget *>("activityChip")) << c.json;
        // Symbol labels carry their symbol in the object name, for example "symbol-gearshape", so
        // finding the child proves which one was drawn.
        EXPECT_TRUE(row->findChild<QLabel *>(QStringLiteral("symbol-") + c.symbol)) << c.json;
        EXPECT_EQ(shownText(*row), c.text);
    }
    // A provider error without a tool reads as its sentence.
    Message failed = withText(Message::Role::bot, providerFailure, Message::Kind::activity);
    EXPECT_EQ(MessageRow::chipText(failed), "Incorrect API key provided");
}

TEST(MessageRow, InTheWorkbenchAnActivityIsAToolStepAndOtherKindsAreUnchanged)
{
    using Step = MessageRow::ToolStep;
    // With a tool, its name is the title and the message text the detail. Without one, the text
    // moves up to be the title and the detail is empty, so "Thinking" is not shown twice. A
    // missing ok gives false, as in the second-to-last case with a tool.
    struct Case {
        const char *json;
        Step step;
    } cases[] = {
        {R"({"id":"a","at":1,"kind":"activity","text":"2 files","tool":{"name":"Read folder","ok":true}})",
         {"Read folder", QStringLiteral("2 files"), true}},
        {R"({"id":"a","at":1,"kind":"activity","tool":{"name":"Read folder","ok":false}})",
         {"Read folder", std::nullopt, false}},
        {R"({"id":"a","at":1,"kind":"activity","text":"x","tool":{"name":"Read folder"}})",
         {"Read folder", QStringLiteral("x"), false}},
        {R"({"id":"a","at":1,"kind":"activity","text":"Thinking"})", {"Thinking", std::nullopt, false}},
        {R"({"id":"a","at":1,"kind":"activity"})", {"Activity", std::nullopt, false}},
    };
    for (const auto &c : cases) {
        const Message value = messageFromJson(c.json);
        EXPECT_EQ(MessageRow::toolStep(value), c.step) << c.json;
        const auto row = shownRow(value);
        // The layout is switched on a row already built and shown, so this also covers the change
        // from chip to tool step in place.
        row->setWorkbenchLayout(true);
        ASSERT_TRUE(row->toolRow()) << c.json;
        EXPECT_EQ(row->toolRow()->title(), c.step.title);
        EXPECT_EQ(row->toolRow()->detail(), c.step.detail);
        EXPECT_FALSE(row->findChild<QWidget *>("activityChip"));
        // A one-line step still has a height for the list to give it.
        EXPECT_GT(row->heightForWidth(600), 0) << c.json;
    }
    // A provider failure without a tool is titled with its sentence, never the raw error.
    EXPECT_EQ(MessageRow::toolStep(withText(Message::Role::bot, providerFailure, Message::Kind::activity)),
              (Step{"Incorrect API key provided", std::nullopt, false}));

    // An open step stays open when a new version of its message arrives, and back in the classic layout
    // the row is the chip again.
    const auto row = shownRow(
        messageFromJson(R"({"id":"a","at":1,"kind":"activity","text":"one","tool":{"name":"Run"}})"));
    row->setWorkbenchLayout(true);
    // Taken before the step is opened, as the height the opened step must exceed further down.
    const int closed = row->heightForWidth(600);
    row->setToolExpanded(true);
    EXPECT_FALSE(row->toolRow()->isAnimating()) << "a kept state is shown, not animated";
    // The new version keeps id "a" and gains a second line, as a running tool's output does.
    // Content rebuilt for it has to carry over the expanded state.
    row->setMessage(
        messageFromJson(R"({"id":"a","at":1,"kind":"activity","text":"one\ntwo","tool":{"name":"Run"}})"));
    ASSERT_TRUE(row->toolRow()->isExpanded());
    EXPECT_GT(row->heightForWidth(600), closed);
    row->setWorkbenchLayout(false);
    EXPECT_FALSE(row->toolRow());
    EXPECT_TRUE(row->findChild<QWidget *>("activityChip"));

    for (const auto kind : {Message::Kind::text, Message::Kind::options, Message::Kind::screen}) {
        const auto other = shownRow(withText(Message::Role::bot, "hi", kind));
        other->setWorkbenchLayout(true);
        EXPECT_FALSE(other->toolRow()) << int(kind);
    }
}

TEST(MessageRow, OptionsMessageIsASmallLabel)
{
    // Null text, not an empty string, is what brings out the fallback label here.
    const auto untitled = shownRow(withText(Message::Role::bot, std::nullopt, Message::Kind::options));
    EXPECT_TRUE(untitled->findChild<QWidget *>("approvalCardLabel"));
    EXPECT_TRUE(untitled->findChild<QLabel *>("symbol-seal"));
    EXPECT_EQ(shownText(*untitled), "Approval card");
    const auto titled = shownRow(withText(Message::Role::bot, "Allow?", Message::Kind::options));
    EXPECT_EQ(shownText(*titled), "Allow?");
}

TEST(MessageRow, CopyTakesTheRawTextAndIsDisabledWithoutText)
{
    const auto bot = shownRow(withText(Message::Role::bot, "**raw** source"));
    ASSERT_TRUE(bot->copyAction());
    EXPECT_EQ(bot->copyAction()->text(), "Copy");
    EXPECT_TRUE(bot->copyAction()->isEnabled());
    // The clipboard is shared by the whole process, so it is given a known value first; the later
    // check then proves that the action wrote to it.
    QApplication::clipboard()->setText("before");
    bot->copyAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "**raw** source");

    // Missing text and empty text are treated alike. The action still exists but is disabled,
    // unlike a provider error row, which has no copy action at all.
    for (const auto &empty : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto row = shownRow(withText(Message::Role::bot, empty));
        ASSERT_TRUE(row->copyAction());
        EXPECT_FALSE(row->copyAction()->isEnabled());
        EXPECT_FALSE(row->findChild<SpeakReplyButton *>());
    }
    // Screen and unknown messages are bubbles too.
    const auto screen = shownRow(withText(Message::Role::bot, "seen", Message::Kind::screen));
    EXPECT_TRUE(screen->findChild<QWidget *>("messageBubble"));
}

TEST(SpeakReplyButton, TogglesReadingThroughTheSpeaker)
{
    // The log is held outside the speaker, so what was said can be read here whichever output
    // object said it. It is declared before the speaker because the factory captures it by
    // reference.
    auto voice = std::make_shared<TestSupport::FakeSpeechOutput::Log>();
    ReplySpeaker speaker([&] { return std::make_unique<TestSupport::FakeSpeechOutput>(voice); });
    const Message first = withText(Message::Role::bot, "First reply");
    Message second = first;
    // The copy would otherwise keep the id "m", and speakingMessageId() could not tell the two
    // messages apart.
    second.id = "other";
    second.text = "Second reply";
    SpeakReplyButton firstButton(speaker, first);
    SpeakReplyButton secondButton(speaker, second);
    EXPECT_EQ(firstButton.toolTip(), "Read aloud");
    EXPECT_EQ(firstButton.symbolName(), "speaker.wave.2");

    firstButton.click();
    EXPECT_EQ(speaker.speakingMessageId(), "m");
    EXPECT_EQ(firstButton.accessibleName(), "Stop reading");
    EXPECT_EQ(firstButton.symbolName(), "stop.circle.fill");
    EXPECT_EQ(secondButton.accessibleName(), "Read aloud");

    secondButton.click(); // another message takes over
    EXPECT_EQ(speaker.speakingMessageId(), "other");
    EXPECT_EQ(firstButton.toolTip(), "Read aloud");
    secondButton.click(); // the same one stops
    EXPECT_FALSE(speaker.speakingMessageId());
    // Moving from the first reply to the second adds no "<stop>" entry. The single one comes from
    // the second click on the button that was already reading.
    EXPECT_EQ(voice->said, QStringList({"First reply", "Second reply", "<stop>"}));

    firstButton.click();
    // Ends the speech from the voice's side, with no click. The button has to return to "Read
    // aloud" by itself, following the speaker's state.
    TestSupport::FakeSpeechOutput::finish(*voice);
    EXPECT_FALSE(speaker.speakingMessageId());
    EXPECT_EQ(firstButton.toolTip(), "Read aloud");
}

TEST(MessageRowDelegate, MeasuresEachRowOncePerWidthAndContent)
{
    QList<Message> messages{withText(Message::Role::user, "short"), withText(Message::Role::bot, "reply")};
    messages[1].id = "b";
    // The model supplies just the number of rows, so its strings are empty. The messages come from
    // the callback below.
    QStringListModel rows(QStringList{"", ""});
    // Captures the list by reference, so editing messages[1] changes what the delegate sees
    // without a signal from the model. An index past the end gives no message.
    MessageListView view([&](const QModelIndex &index) -> std::optional<Message> {
        return index.row() < messages.size() ? std::optional(messages[index.row()]) : std::nullopt;
    });
    view.setModel(&rows);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(500, 400);
    view.show();
    MessageRowDelegate *delegate = view.rowDelegate();
    // The same default option is passed before and after the view is resized, so the change of
    // width has to reach the delegate from the view.
    const QStyleOptionViewItem option;
    const QSize first = delegate->sizeHint(option, rows.index(1));
    // Showing the view may already have measured rows, so the count is compared with this starting
    // value and not with zero.
    const int measured = delegate->measuredCount();
    EXPECT_EQ(delegate->sizeHint(option, rows.index(1)), first);
    EXPECT_EQ(delegate->measuredCount(), measured);

    // A reply that grows, as a streamed one does, is measured again and grows.
    messages[1].text = QString("word ").repeated(200);
    const QSize grown = delegate->sizeHint(option, rows.index(1));
    // Exactly one more measurement, though the model announced nothing: the changed content alone
    // makes the kept size out of date.
    EXPECT_EQ(delegate->measuredCount(), measured + 1);
    EXPECT_GT(grown.height(), first.height());

    // A narrower list measures again and wraps into more lines.
    view.resize(300, 400);
    QApplication::processEvents();
    const QSize narrow = delegate->sizeHint(option, rows.index(1));
    const int afterResize = delegate->measuredCount();
    // Not an exact count, because the view may measure its rows itself while handling the resize.
    EXPECT_GT(afterResize, measured + 1);
    EXPECT_GT(narrow.height(), grown.height());
    EXPECT_EQ(delegate->sizeHint(option, rows.index(1)), narrow);
    EXPECT_EQ(delegate->measuredCount(), afterResize);
    EXPECT_NE(MessageRowDelegate::contentKey(messages[0]), MessageRowDelegate::contentKey(messages[1]));
}

// A row's key follows its text: a long text the key was taken of, then changed where it is held or freed and
// followed by another of the same length, gives another key each time.
TEST(MessageRowDelegate, aLongTextChangedInPlaceOrReplacedHasAnotherKey)
{
    Message message;
    message.role = Message::Role::bot;
    message.text = QString(600, u'a');
    const size_t first = MessageRowDelegate::contentKey(message);
    EXPECT_EQ(MessageRowDelegate::contentKey(message), first) << "the same text, the same key";
    (*message.text)[300] = u'b';
    // One letter changed in the middle, with the length still 600. A key made from the string's
    // address and length, or from its two ends, could miss this.
    const size_t changed = MessageRowDelegate::contentKey(message);
    EXPECT_NE(changed, first);
    QSet<size_t> keys{first, changed};
    for (int i = 0; i < 20; ++i) {
        // Assigning releases the old text, and the next one of equal length may land at the same
        // address. The letters run from c to v, so none repeats the earlier a or b.
        message.text = QString(600, QChar(u'c' + i));
        keys.insert(MessageRowDelegate::contentKey(message));
    }
    // The two keys from before plus 20 new ones; a smaller set would mean that two texts shared a
    // key.
    EXPECT_EQ(keys.size(), 22);
}

// A reply drawn in part (as the transcript draws a reply streaming in): the pixels render() would give,
// with its text, its code block and its table drawn straight, and the blocks the part does not meet not
// drawn.
TEST(MessageRow, aPartOfAReplyIsDrawnAsTheWholeRowWouldDrawIt)
{
    const auto row =
        shownRow(withText(Message::Role::bot,
                          QStringLiteral("A first paragraph of the reply, long enough to wrap onto "
                                         "a second line at this width.\n\n"
                                         "```cpp\nint main() { return 0; }\n```\n\n"
                                         "| Name | Value |\n|---|---|\n| rows | 3 |\n\n"
                                         "- an item\n- another item\n\nThe last paragraph.")),
                 420);
    const QWidget *code = row->findChild<QWidget *>(QStringLiteral("codeBlock"));
    const auto *table = row->findChild<QAbstractScrollArea *>(QStringLiteral("markdownTable"));
    const QLabel *last = nullptr;
    // The loop keeps the final label found, which stands for the reply's last paragraph.
    for (const QLabel *label : row->findChildren<QLabel *>(QStringLiteral("markdownParagraph")))
        last = label;
    ASSERT_TRUE(code && table && last);
    // A strip from 30 pixels above the last paragraph down to the row's bottom. With the paragraph
    // at y 300 in a row 330 high, it starts at 270 and is 60 high.
    const QRect below(0, last->mapTo(row.get(), QPoint(0, 0)).y() - 30, row->width(),
                      row->height() - last->mapTo(row.get(), QPoint(0, 0)).y() + 30);
    ASSERT_FALSE(below.intersects(QRect(code->mapTo(row.get(), QPoint(0, 0)), code->size())));
    PaintCount codePaints(const_cast<QWidget *>(code));
    // A scroll area paints its contents on its viewport, so paint events are counted there and not
    // on the frame around it.
    PaintCount tablePaints(table->viewport());
    PaintCount rowPaints(row.get());
    // First the strip that misses the code block, then the whole row, which takes in the code
    // block and the table.
    for (const QRegion &part : {QRegion(below), QRegion(row->rect())}) {
        const QRect box = part.boundingRect();
        QImage drawn(row->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        QImage rendered = drawn;
        // Reset for each part, because the render() call at the end of the previous turn sends
        // paint events of its own. For the same reason the counts are checked before render() is
        // called.
        codePaints.count = 0;
        tablePaints.count = 0;
        rowPaints.count = 0;
        {
            QPainter painter(&drawn);
            painter.setClipRegion(part);
            row->drawPart(&painter, QPoint(0, 0), part);
        }
        EXPECT_EQ(rowPaints.count, 0) << "the row draws nothing of its own";
        // Where the part meets the code block, the block draws itself straight (its pixels are compared
        // with render()'s below); neither it nor its parts are painted through a paint event.
        EXPECT_EQ(codePaints.count, 0) << "the code block is drawn without being rendered";
        EXPECT_EQ(tablePaints.count, 0) << "the table is drawn without being rendered";
        {
            QPainter painter(&rendered);
            // render() places the top left of the source region at the given offset, so passing
            // the box's own corner keeps the pixels at their row positions. DrawChildren alone
            // leaves out the window background, so both images keep their white fill.
            row->render(&painter, box.topLeft(), part, QWidget::DrawChildren);
        }
        // Allows a difference of 2 per colour channel, room for small rounding differences in
        // blending but not for shifted or missing text.
        EXPECT_LE(largestChannelDifference(drawn, rendered), 2);
        // Two blank images would also match, so the pixels that are no longer white are counted to
        // prove that something was drawn.
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                inked += drawn.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        EXPECT_GT(inked, 100) << "the part's text is drawn";
    }
}
