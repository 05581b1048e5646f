/*
 * Shows one encrypted assistant conversation as a header over three stacked pages (loading,
 * recovery key missing, conversation) and draws the transcript rows as chat bubbles. User actions
 * go to the model, and its changed signal leads back to refresh, which rewrites the widgets from
 * the model's state. The bubble delegate works out a row's rectangles in one place and uses them
 * for the size, the painting and the opened text, so the three line up. Showing the view unlocks
 * and prepares the model; hiding it locks the model again. The model must exist before the widgets
 * are built, and the widgets before the first refresh.
 */
#include "TarselMac/Assistant/NativeAssistantConversationView.h"

#include "Platform/Keychain.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/EmptyStateView.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeyNotices.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationModel.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationRules.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Markdown/MessageMarkdown.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace TarselMac {

using TarselMacCore::NativeAssistantConversationModel;
using TarselMacCore::NativeAssistantTranscriptModel;
using State = NativeAssistantConversationModel::State;
namespace Rules = TarselMacCore::NativeAssistantConversationRules;

namespace {

// Measures in pixels. Text is inset by 13 on the left and right and by 10 at top and bottom, with
// 5 between the role label and the text; the delegate's geometry and its painting both depend on
// these values.
constexpr int bubbleSide = 13;
constexpr int bubbleTop = 10;
constexpr int labelGap = 5;
constexpr qreal bubbleRadius = 13;
// Alpha of the accent colour behind the user's own messages; replies are filled with the
// opaque-as-given panel colour instead.
constexpr qreal userBubbleOpacity = 0.11;
constexpr int sideMargin = 18;

// Used twice: as the visible line under the progress bar and as the bar's accessible name.
const QString loadingText = QStringLiteral("Unlocking encrypted history…");
const QString missingTitle = QStringLiteral("Set up encrypted history");
// Shown on the missing-key page when the model has no notice of its own.
const QString missingDescription = QStringLiteral("Create or restore a recovery key in Settings.");
const QString readOnlyText = QStringLiteral("Legacy history is read-only until its Drive key is restored.");
// The state row's text for both the disconnected and the failed-sync state; a failed sync with
// history kept by the server takes the next text instead.
const QString disconnectedText =
    QStringLiteral("Connect Drive in Settings, then sync this encrypted conversation.");
// There is no Drive to connect where the server keeps the history itself; only a sync is left to do.
const QString keptUnsyncedText =
    QStringLiteral("Sync this encrypted conversation with this computer's Tarsel server before sending.");
// A fallback: in the no-provider state the model's notice takes precedence over it.
const QString noProviderText = QStringLiteral("Add an API provider in Engines to use Ask Tarsel.");
const QString retryText =
    QStringLiteral("Retry sends this message to the provider again and may create another charge.");
// This text and the kept variant are swapped by refresh, depending on where the model says the
// history is kept.
const QString privacyText = QStringLiteral(
    "Google Drive stores encrypted events. Tarsel temporarily handles decrypted context in memory to send up "
    "to 16 recent messages to this provider. The provider's data policy and usage charges may apply.");
// A local server keeps the encrypted events in its own folder, not in a Drive.
const QString keptPrivacyText =
    QStringLiteral("This computer's Tarsel server keeps the encrypted events. Tarsel temporarily handles "
                   "decrypted context in memory to send up to 16 recent messages to this provider. The "
                   "provider's data policy and usage charges may apply.");
// The greeting's promise, paired with the kept variant in the same way. The two differ in length,
// so swapping them also means measuring the label's height again.
const QString promiseText =
    QStringLiteral("Your conversation is encrypted on this computer before it syncs to your Google Drive.");
const QString keptPromiseText = QStringLiteral(
    "Your conversation is encrypted on this computer before this computer's Tarsel server keeps it.");

// Without a widget the style starts from the application's default font.
QFont styled(TextStyle style, const QWidget *widget, bool semibold = false)
{
    QFont font = textStyleFont(style, widget ? widget->font() : QFont());
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// The text of a row laid out for a width: its height and the width of its longest line.
struct Measured {
    // Both values are whole pixels, rounded up from the layout's fractional ones.
    int height = 0;
    int width = 0;
};

// Breaks at word boundaries first and inside a word where it is wider than the line, so a long
// link can't run out of its bubble. BubbleReader uses the same mode, which keeps its line breaks
// equal to the painted ones.
QTextOption wrapping()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays the text out line by line and adds up the heights. A caller that passes its own layout gets
// the finished lines back and can draw them, as paint does for the user's messages; otherwise a
// temporary layout is used and only the size is returned.
Measured measure(const QString &text, const QFont &font, int width, QTextLayout *layout = nullptr)
{
    QTextLayout own;
    QTextLayout &shaped = layout ? *layout : own;
    // A line feed ends a line of the message; the text layout breaks only at the line separator.
    QString lines = text;
    // The replacement is one character for one, so positions in the laid-out text match those in
    // the message.
    lines.replace(u'\n', QChar::LineSeparator);
    shaped.setText(lines);
    shaped.setFont(font);
    shaped.setTextOption(wrapping());
    shaped.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    // QTextLine::height leaves the leading out by default, so it is added for each line. With a
    // line height of 16 and a leading of 1, three lines take 3 × 17 = 51 pixels.
    const qreal leading = QFontMetricsF(font).leading();
    for (QTextLine line = shaped.createLine(); line.isValid(); line = shaped.createLine()) {
        // The width must be set before the height and natural width are read, since it decides how
        // much text the line takes.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
        widest = std::max(widest, line.naturalTextWidth());
    }
    shaped.endLayout();
    const int lineHeight = QFontMetrics(font).height();
    // Rounding up matters because the width found here is used to lay the text out again: 80.3
    // becomes 81, whereas 80 could push the last word onto a new line. The height is at least one
    // line of the font, also for an empty message.
    return {std::max(int(std::ceil(y)), lineHeight), int(std::ceil(widest))};
}

// Used both to measure the label and to paint it, so the bubble is wide enough for the words
// actually drawn.
QString roleLabel(bool isUser)
{
    return isUser ? QStringLiteral("You") : QStringLiteral("Tarsel");
}

// The text of an open row: read-only, selectable, laid out as the row paints it.
class BubbleReader final : public QPlainTextEdit {
public:
    explicit BubbleReader(QWidget *parent)
        : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("assistant-message-reader"));
        setAccessibleName(QStringLiteral("Message text"));
        setReadOnly(true);
        // Selecting works by mouse and by keyboard; with these flags and the read-only state the
        // text can be copied but not edited.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        // The delegate sizes the reader to its full text, so scroll bars would only take width
        // away and change the wrapping.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A text document has a margin by default, which would shift the text away from where the
        // row painted it.
        document()->setDocumentMargin(0);
        // The viewport and the palette's base colour are both made clear, so the bubble painted by
        // the delegate shows behind the text.
        viewport()->setAutoFillBackground(false);
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
    }
};

// The transcript list, with blank space above its first row and below its last.
class TranscriptList final : public QListView {
public:
    explicit TranscriptList(QWidget *parent)
        : QListView(parent)
    {
    }
    // Viewport margins can be set only from within a scroll area's subclass, which is why the list
    // has a class of its own. The margins lie outside the viewport and don't scroll with the rows.
    void setBlankEnds(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }
};

// One voice draft of the inbox on the panel colour, resolved at each paint so it follows the appearance.
class DraftCard final : public QWidget {
public:
    explicit DraftCard(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    // Resolving the colour here rather than in the constructor means a repaint is enough after a
    // change of appearance.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, TarselAppearance::panel().resolve(this));
    }
};

} // namespace

// ---- AssistantBubbleDelegate ------------------------------------------------------------------------------

AssistantBubbleDelegate::AssistantBubbleDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Defined in this file, where MarkdownMessageView is a complete type, so the stamp the delegate
// holds can be destroyed.
AssistantBubbleDelegate::~AssistantBubbleDelegate() = default;

// Returns the one hidden reply view that measuring and painting share, set to this text, font and
// colour scheme. It is created at the first need and then reused, so its contents are valid only
// until the next call with another text; callers use it at once and don't keep the reference.
MarkdownMessageView &AssistantBubbleDelegate::stamp(const QString &text, const QFont &font,
                                                    const QWidget *view) const
{
    // The view is shown with WA_DontShowOnScreen so that Qt treats it and its children as visible
    // for layout while no window appears.
    if (!m_stamp) {
        m_stamp = std::make_unique<MarkdownMessageView>(QString());
        m_stamp->setAttribute(Qt::WA_DontShowOnScreen);
        m_stamp->show();
    }
    // The hidden view has no window of its own: it takes the appearance and the font of the list's.
    const ColorScheme scheme = view ? TarselAppearance::colorScheme(view->window()) : ColorScheme::light;
    // The scheme and font are compared first, because a change of either makes both the existing
    // blocks and the remembered heights out of date.
    if (int(scheme) != m_stampedScheme || m_stamp->font() != font) {
        TarselAppearance::setColorScheme(m_stamp.get(), scheme);
        m_stamp->setFont(font);
        m_stampedScheme = int(scheme);
        // Block views take their colours and fonts when they are made: they are made again.
        m_stamp->setText(QString());
        // An empty optional is unequal to every string, so the comparison below sets the text
        // again, even when it is the same text or an empty one.
        m_stampedText.reset();
        m_replyHeights.clear();
    }
    // Setting the text rebuilds blocks, so it is skipped when the stamp already holds this text,
    // for example when the same reply is painted twice in a row.
    if (m_stampedText != text) {
        m_stamp->setText(text);
        m_stampedText = text;
    }
    return *m_stamp;
}

namespace {

// A reply whose blocks are all paragraphs hugs its text like a typed message; any other block (a code
// block, a list, a heading, a quote, a rule) takes the bubble's whole width.
bool onlyParagraphs(const QString &text)
{
    // With no blocks, as for an empty message, all_of yields true and the bubble hugs its label.
    const QList<TarselMacCore::MarkdownBlock> blocks = TarselMacCore::MessageMarkdown::blocks(text);
    return std::all_of(blocks.cbegin(), blocks.cend(), [](const TarselMacCore::MarkdownBlock &block) {
        return std::holds_alternative<TarselMacCore::MarkdownBlock::Paragraph>(block.value);
    });
}

// A widget whose layout has no height-for-width answers -1; its plain size hint is used then.
int heightAt(QWidget &view, int width)
{
    const int height = view.heightForWidth(width);
    return height >= 0 ? height : view.sizeHint().height();
}

} // namespace

// Works out the bubble, label and text rectangles of a row. The column is centred in the list, the
// bubble takes the width its content needs up to a limit, and replies get their height from the
// shared Markdown view. sizeHint, paint and updateEditorGeometry all call this, so a change here
// moves the three together.
AssistantBubbleDelegate::Geometry AssistantBubbleDelegate::geometry(const QStyleOptionViewItem &option,
                                                                    const QModelIndex &index) const
{
    // Rows span the list's width, whatever rectangle the list asks a size for.
    const auto *list = qobject_cast<const QAbstractItemView *>(option.widget);
    // The viewport's width already excludes a visible scroll bar, so rows wrap again when one
    // appears.
    const int rowWidth = list ? list->viewport()->width() : option.rect.width();
    const QRect row(option.rect.left(), option.rect.top(), rowWidth, option.rect.height());
    // In a list narrower than columnWidth the column shrinks to the list; in a wider one the
    // surplus is split evenly on both sides by the next line.
    const int column = std::min(columnWidth, row.width()) - 2 * columnMargin;
    const int left = row.left() + (row.width() - std::min(columnWidth, row.width())) / 2 + columnMargin;
    // The widest line of text a bubble may hold: the bubble's limit less 13 on each side, so 26 in
    // all. The lower bound of 1 keeps the layout width positive in a very narrow list.
    const int widest = std::max(1, std::min(maximumBubbleWidth, column) - 2 * bubbleSide);
    const bool isUser = index.data(NativeAssistantTranscriptModel::IsUserRole).toBool();
    const QString text = index.data(NativeAssistantTranscriptModel::TextRole).toString();
    const QFont labelFont = textStyleFont(TextStyle::caption, option.font);
    QFont semibold = labelFont;
    semibold.setWeight(QFont::DemiBold);
    const QFontMetrics labelMetrics(semibold);
    // For a reply this measures the Markdown source, whose width serves as the estimate for the
    // bubble; the height is replaced further down by that of the rendered blocks.
    Measured measured = measure(text, option.font, widest);
    if (!isUser && !onlyParagraphs(text))
        measured.width = widest;
    // A short message such as "OK" still gets a bubble at least as wide as its role label, as long
    // as that fits within the limit.
    const int inner =
        std::min(widest, std::max(measured.width, labelMetrics.horizontalAdvance(roleLabel(isUser))));
    if (!isUser) {
        // Handing the stamp its own current text leaves the text alone and only brings the font
        // and scheme up to date. That may clear the heights, so it has to come before the lookup.
        MarkdownMessageView &reply = stamp(m_stampedText.value_or(QString()), option.font, option.widget);
        // The height depends on the text and the width it wraps at, so both form the key; font and
        // scheme are covered by clearing the table when they change.
        const std::pair<QString, int> key{text, inner};
        const auto known = m_replyHeights.constFind(key);
        if (known != m_replyHeights.cend()) {
            measured.height = *known;
        } else {
            // The text is set directly here, so m_stampedText has to be updated with it; otherwise
            // a later call of stamp would compare against a text the view no longer holds.
            reply.setText(text);
            m_stampedText = text;
            measured.height = heightAt(reply, inner);
            m_replyHeights.insert(key, measured.height);
        }
    }
    const int width = inner + 2 * bubbleSide;
    // From top to bottom: 10, the label, 5, the text, 10. With a label of 14 and a text of 40 the
    // bubble is 10 + 14 + 5 + 40 + 10 = 79 pixels tall.
    const int height = bubbleTop + labelMetrics.height() + labelGap + measured.height + bubbleTop;
    // The user's bubbles end at the column's right edge and replies start at its left edge.
    const int x = isUser ? left + column - width : left;
    Geometry g;
    g.bubble = QRect(x, row.top(), width, height);
    g.label = QRect(x + bubbleSide, row.top() + bubbleTop, inner, labelMetrics.height());
    // QRect::bottom is the last row of pixels inside the rectangle, hence the 1. For a row at 0
    // with a label of 14, the label spans 10 to 23 and the text starts at 23 + 1 + 5 = 29.
    g.text = QRect(x + bubbleSide, g.label.bottom() + 1 + labelGap, inner, measured.height);
    return g;
}

// The gap between messages is part of the row, below its bubble, so it stays unpainted. The last
// row has it too, which transcriptList takes off the blank space at the end.
QSize AssistantBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Geometry g = geometry(option, index);
    const auto *list = qobject_cast<const QAbstractItemView *>(option.widget);
    return {list ? list->viewport()->width() : option.rect.width(), g.bubble.height() + rowGap};
}

// Draws the bubble, the role label and then the text. The user's text is drawn from a text layout,
// while a reply is rendered from the shared Markdown view through a pixmap.
void AssistantBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QWidget *>(option.widget);
    const Geometry g = geometry(option, index);
    const bool isUser = index.data(NativeAssistantTranscriptModel::IsUserRole).toBool();
    // The view uses one painter for its rows, so pen, font and render hints are restored at the
    // end and don't carry over to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = TarselAppearance::panel().resolve(view);
    if (isUser) {
        fill = TarselAppearance::accent().resolve(view);
        fill.setAlphaF(userBubbleOpacity);
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(g.bubble), bubbleRadius, bubbleRadius);
    painter->fillPath(shape, fill);

    // The same font that geometry measured the label with; a different weight here could clip the
    // words.
    QFont label = textStyleFont(TextStyle::caption, option.font);
    label.setWeight(QFont::DemiBold);
    painter->setFont(label);
    painter->setPen(ViewInk::hierarchical(view, ViewInk::Level::secondary));
    painter->drawText(g.label, Qt::AlignLeading | Qt::AlignVCenter, roleLabel(isUser));

    // An open reader draws the text itself.
    const auto *list = qobject_cast<const QAbstractItemView *>(view);
    const QString text = index.data(NativeAssistantTranscriptModel::TextRole).toString();
    // With an editor open on the row, painting the text as well would show it twice, slightly
    // doubled at the edges. An empty text rectangle is skipped because there is nothing to render.
    if ((!list || !list->isPersistentEditorOpen(index)) && !g.text.isEmpty()) {
        if (isUser) {
            QTextLayout layout;
            // Laying out again at the measured width gives the same line breaks that the row's
            // height was computed from.
            measure(text, option.font, g.text.width(), &layout);
            painter->setPen(option.palette.color(QPalette::Text));
            layout.draw(painter, g.text.topLeft());
        } else {
            MarkdownMessageView &reply = stamp(text, option.font, view);
            // The view still has the size of whichever reply it served last. Activating the layout
            // places the blocks for the new size now instead of when a posted layout event
            // arrives, which would be after the rendering.
            reply.resize(g.text.size());
            if (reply.layout())
                reply.layout()->activate();
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            // The pixmap holds device pixels, so text stays sharp on a high-density screen: a text
            // area of 300 × 40 at a ratio of 2 becomes 600 × 80 pixels, drawn at 300 × 40.
            QPixmap drawn(g.text.size() * ratio);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(Qt::transparent);
            // DrawChildren without the window background leaves the pixmap transparent between the
            // blocks, so the bubble's fill shows through.
            reply.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            painter->drawPixmap(g.text.topLeft(), drawn);
        }
    }
    painter->restore();
}

// The "editor" is a way to select text and use links, not to change the message: a plain reader
// for the user's rows and a live Markdown view for replies. The view that opens the row owns it
// through the parent.
QWidget *AssistantBubbleDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    if (index.data(NativeAssistantTranscriptModel::IsUserRole).toBool())
        return new BubbleReader(parent);
    auto *reply = new MarkdownMessageView(QString(), parent);
    reply->setObjectName(QStringLiteral("assistant-reply"));
    reply->setAccessibleName(QStringLiteral("Reply from Tarsel"));
    reply->setFont(option.font);
    return reply;
}

// Called when the row opens and again when its data changes, so a reply open under the pointer can
// follow new text.
void AssistantBubbleDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString text = index.data(NativeAssistantTranscriptModel::TextRole).toString();
    if (auto *reply = qobject_cast<MarkdownMessageView *>(editor)) {
        // Only the blocks that changed are made again.
        reply->setText(text);
        return;
    }
    // createEditor makes just these two kinds of widget, so what isn't a Markdown view is the
    // plain reader.
    auto *reader = static_cast<QPlainTextEdit *>(editor);
    // Setting the text drops the selection and the cursor position, so an unchanged text is left
    // alone.
    if (reader->toPlainText() != text)
        reader->setPlainText(text);
}

// Places the opened text exactly over the area where the row painted it, using the same geometry.
void AssistantBubbleDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    const Geometry g = geometry(option, index);
    if (qobject_cast<MarkdownMessageView *>(editor)) {
        editor->setGeometry(g.text);
        return;
    }
    // A reply gets its font in createEditor, the reader gets it here; without it the lines could
    // break differently from the painted ones.
    editor->setFont(option.font);
    // One line more than the text needs keeps the editor from scrolling by a pixel.
    editor->setGeometry(g.text.adjusted(0, 0, 0, 2));
}

// ---- AssistantSendButton
// ------------------------------------------------------------------------------------

AssistantSendButton::AssistantSendButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("assistant-composer-send"));
    setAccessibleName(QStringLiteral("Send to Tarsel"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    // Takes focus by Tab but not by a click, so the cursor stays in the message field when the
    // button is pressed with the mouse.
    setFocusPolicy(Qt::TabFocus);
}

// Switches between the arrow and the turning ring. It doesn't touch the enabled state, which
// refresh sets on its own.
void AssistantSendButton::setBusy(bool busy)
{
    // refresh calls this each time the model changes; without the check a second call with true
    // would start another timer and lose the id of the first.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_timer = startTimer(80);
    else if (m_timer) {
        // The id goes back to 0, which no running timer has, so timerEvent then passes its events
        // on to the base class.
        killTimer(m_timer);
        m_timer = 0;
    }
    update();
}

void AssistantSendButton::timerEvent(QTimerEvent *event)
{
    // The button's own timers (the click that a screen reader's "press" animates) are the base class's.
    if (event->timerId() != m_timer) {
        QAbstractButton::timerEvent(event);
        return;
    }
    // A step of 30 degrees at every 80 ms tick makes a full turn in 12 ticks, or 960 ms. The
    // remainder keeps the angle below 360.
    m_spin = (m_spin + 30) % 360;
    update();
}

void AssistantSendButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // While busy only the ring is drawn, without the accent background or the arrow.
    if (m_busy) {
        QPen pen(ViewInk::hierarchical(this, ViewInk::Level::secondary), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // QPainter counts angles in sixteenths of a degree, so this is a three-quarter ring
        // starting at the current angle. The 14-pixel circle is centred in the 36-pixel button: 11
        // + 14 + 11.
        painter.drawArc(QRectF(11, 11, 14, 14), m_spin * 16, 270 * 16);
        return;
    }
    if (!isEnabled())
        painter.setOpacity(0.4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, TarselAppearance::accent().resolve(this));
    const int side = 16;
    // Centres the 16-pixel arrow: (36 - 16) / 2 leaves 10 pixels on each side.
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                       SymbolRegistry::tintedPixmap(QStringLiteral("arrow.up"),
                                                    TarselAppearance::accentInk().resolve(this), side,
                                                    devicePixelRatioF()));
}

// ---- NativeAssistantConversationView
// ------------------------------------------------------------------------

namespace {

// Builds the model used when the services bring none of their own. Without a session root it is
// still created, with default collaborators in place of those built over the core.
NativeAssistantConversationModel *modelOverRoot(const TarselMacCore::ZerezuvAccount &account,
                                                const NativeAssistantConversationView::Links &links,
                                                const NativeAssistantConversationView::Services &services,
                                                QObject *parent)
{
    NativeAssistantConversationModel::Collaborators collaborators;
    if (const std::shared_ptr<TarselMacCore::SessionRoot> root = links.root ? links.root() : nullptr)
        collaborators = NativeAssistantConversationModel::Collaborators::overCore(root->clients().core());
    // This has to follow the assignment above, which replaces the whole set of collaborators and
    // would discard a keychain set earlier. The account and link below are in the same position.
    if (services.keychain)
        collaborators.keychain = services.keychain;
    collaborators.liveAccount = links.account;
    collaborators.link = services.link;
    return new NativeAssistantConversationModel(account, std::move(collaborators), parent);
}

} // namespace

NativeAssistantConversationView::Links
NativeAssistantConversationView::Links::of(TarselMacCore::LiveSessionModel *live)
{
    using TarselMacCore::LiveSessionModel;
    // The three functions below may be called after the session model is gone. The guarded pointer
    // turns null then, and they answer with no account, no connection and no root.
    const QPointer<LiveSessionModel> session(live);
    Links links;
    links.account = [session]() -> std::optional<TarselMacCore::ZerezuvAccount> {
        return session ? session->account() : std::nullopt;
    };
    links.watchAccount = [session](QObject *context, std::function<void()> then) {
        if (!session)
            return;
        // The connection lives as long as the context object, so the view passes itself and needs
        // no disconnecting.
        QObject::connect(session, &LiveSessionModel::changed, context,
                         [then = std::move(then)](LiveSessionModel::Changes changes) {
                             // The session model reports several kinds of change through one
                             // signal; only those that include the account are passed on.
                             if (changes.testFlag(LiveSessionModel::AccountChanged))
                                 then();
                         });
    };
    links.root = [session]() -> std::shared_ptr<TarselMacCore::SessionRoot> {
        return session ? session->sessionRoot() : nullptr;
    };
    return links;
}

// Takes the account the conversation belongs to and keeps the links and services for later calls.
// The order inside matters: model, account seen, widgets, connections and then the first refresh.
NativeAssistantConversationView::NativeAssistantConversationView(const TarselMacCore::ZerezuvAccount &account,
                                                                 Links links, bool isEmbedded,
                                                                 Services services, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_isEmbedded(isEmbedded)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("nativeAssistantConversation"));
    setAccessibleName(QStringLiteral("Ask Tarsel"));
    setMinimumSize(560, 480);
    // m_links and m_services are used here rather than the parameters, which have already been
    // moved from.
    m_model =
        m_services.makeModel ? m_services.makeModel(this) : modelOverRoot(account, m_links, m_services, this);
    // Remembered before watching starts, so that the first notice is compared with the account
    // present at opening and not taken for a change.
    if (m_links.account)
        m_seenAccount = m_links.account();
    // Needs the model, whose transcript the list shows, and must come before the connections,
    // since refresh writes to the widgets made here.
    build();
    connect(m_model, &NativeAssistantConversationModel::changed, this,
            &NativeAssistantConversationView::refresh);
    if (m_links.watchAccount)
        m_links.watchAccount(this, [this] { accountMayHaveChanged(); });
    if (m_services.link)
        connect(m_services.link, &TarselMacCore::TarselOSLinkService::incomingDraftsChanged, this,
                &NativeAssistantConversationView::refresh);
    // A key saved, restored or forgotten in Settings while this stays on screen: unlock again, so the
    // conversation opens (or goes back to "Set up encrypted history") without leaving and coming back.
    connect(TarselMacCore::AssistantRecoveryKeyNotices::instance(),
            &TarselMacCore::AssistantRecoveryKeyNotices::keyChanged, this, [this] {
                // A hidden view is left locked; showEvent unlocks it when it is next shown, and
                // the new key is taken into account then.
                if (isVisible())
                    unlock();
            });
    // Nothing has signalled a change yet, so the first page and texts are set by hand.
    refresh();
}

// The body runs before the base class deletes the child objects, so a model parented to this view
// is still there to be locked. A view that was hidden first has normally been locked by hideEvent
// already.
NativeAssistantConversationView::~NativeAssistantConversationView()
{
    // A voice draft still in the composer hears the closing sentence.
    if (m_model && !m_model->isLocked())
        m_model->lock();
}

void NativeAssistantConversationView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(ViewInk::hairline(this));

    // The pages are parented to this stack, so it has to exist before they are built; refresh
    // alone picks which one shows.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_loading = new QWidget(m_pages);
    m_loading->setObjectName(QStringLiteral("assistant-loading"));
    auto *loading = new QVBoxLayout(m_loading);
    loading->addStretch();
    auto *bar = new QProgressBar(m_loading);
    // A range of 0 to 0 makes the bar show activity without a known end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 6);
    bar->setAccessibleName(loadingText);
    loading->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel *loadingLabel = PageKit::fadedLabel(loadingText, TextStyle::callout, m_loading,
                                               QStringLiteral("assistant-loading-text"));
    loadingLabel->setAlignment(Qt::AlignCenter);
    loading->addWidget(loadingLabel);
    loading->addStretch();
    m_pages->addWidget(m_loading);

    m_missing = new QWidget(m_pages);
    m_missing->setObjectName(QStringLiteral("assistant-recovery-missing"));
    // Holds a stretch, the button and another stretch at first. refreshMissingPanel later inserts
    // the explanation at index 1, between the first stretch and the button, so that order must be
    // kept.
    m_missingLayout = new QVBoxLayout(m_missing);
    m_missingLayout->addStretch();
    auto *openSettings = PageKit::button(QStringLiteral("Open Settings"),
                                         QStringLiteral("assistant-open-settings"), m_missing);
    connect(openSettings, &QPushButton::clicked, this, [this] {
        // The callback is optional; without it the button does nothing.
        if (m_services.showSettings)
            m_services.showSettings();
    });
    m_missingLayout->addWidget(openSettings, 0, Qt::AlignHCenter);
    m_missingLayout->addStretch();
    m_pages->addWidget(m_missing);

    m_conversation = buildConversation();
    m_pages->addWidget(m_conversation);
}

// Builds the title line with the flower that shows a reply being made, "Sync" and, in a standalone
// view, a close button.
QWidget *NativeAssistantConversationView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("assistant-header"));
    header->setFixedHeight(66);
    QHBoxLayout *line = PageKit::row(header, 12, {sideMargin, 0, sideMargin, 0});
    m_flower = new FlowerView(std::nullopt, false, -4, header);
    m_flower->setFixedSize(34, 34);
    line->addWidget(m_flower, 0, Qt::AlignVCenter);
    // Title and subtitle together, centred in the header's height (not spread over it).
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addStretch(1);
    titles->addWidget(ViewInk::styledLabel(QStringLiteral("Ask Tarsel"), TextStyle::headline, header,
                                           QStringLiteral("assistant-title")));
    QLabel *subtitle = PageKit::fadedLabel(QStringLiteral("Encrypted assistant conversation"),
                                           TextStyle::caption, header, QStringLiteral("assistant-subtitle"));
    subtitle->setWordWrap(false);
    titles->addWidget(subtitle);
    titles->addStretch(1);
    line->addLayout(titles);
    line->addStretch();
    m_sync = PageKit::button(QStringLiteral("Sync"), QStringLiteral("assistant-sync"), header);
    connect(m_sync, &QPushButton::clicked, this, [this] { m_model->beginSync(); });
    line->addWidget(m_sync);
    // An embedded view has no close button, in line with accountMayHaveChanged, which asks for
    // closing only when the view isn't embedded.
    if (!m_isEmbedded) {
        auto *close = new QPushButton(header);
        close->setObjectName(QStringLiteral("assistant-close"));
        close->setAccessibleName(QStringLiteral("Close Ask Tarsel"));
        close->setFlat(true);
        close->setFixedSize(26, 26);
        ViewInk::setSymbol(close, QStringLiteral("xmark"),
                           ViewInk::hierarchical(header, ViewInk::Level::secondary), 11);
        connect(close, &QPushButton::clicked, this, &NativeAssistantConversationView::closeRequested);
        line->addWidget(close);
    }
    return header;
}

QWidget *NativeAssistantConversationView::buildConversation()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("assistant-conversation"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The transcript, or above it while there are no rows, the greeting.
    column->addWidget(emptyState(page), 1);
    // The greeting and the list have equal stretch, and refresh shows one of them at a time, so
    // whichever is visible fills the free height.
    column->addWidget(transcriptList(page), 1);
    column->addWidget(branchRow(page));
    m_notice = PageKit::fadedLabel(QString(), TextStyle::caption, page, QStringLiteral("assistant-notice"));
    m_notice->setContentsMargins(sideMargin, 5, sideMargin, 5);
    column->addWidget(m_notice);

    // The rows below are created once and kept; refresh hides those that don't apply, and a hidden
    // row takes no space in the layout.
    column->addWidget(stateRow(page));
    column->addWidget(retryRow(page));
    column->addWidget(inbox(page));
    column->addWidget(engineRow(page));
    column->addWidget(composer(page));
    return page;
}

// The greeting, which takes the transcript's place while there are no rows.
QWidget *NativeAssistantConversationView::emptyState(QWidget *page)
{
    m_emptyState = new QWidget(page);
    m_emptyState->setObjectName(QStringLiteral("assistant-empty-state"));
    auto *empty = new QVBoxLayout(m_emptyState);
    // The large top margin and the stretch at the end hold the greeting near the top rather than
    // in the middle.
    empty->setContentsMargins(sideMargin, 64, sideMargin, sideMargin);
    empty->setSpacing(10);
    auto *bigFlower = new FlowerView(std::nullopt, false, -4, m_emptyState);
    bigFlower->setFixedSize(54, 54);
    empty->addWidget(bigFlower, 0, Qt::AlignHCenter);
    QLabel *question =
        ViewInk::styledLabel(QStringLiteral("What would you like help with?"), TextStyle::title3,
                             m_emptyState, QStringLiteral("assistant-empty-title"));
    question->setFont(styled(TextStyle::title3, m_emptyState, true));
    question->setAlignment(Qt::AlignCenter);
    empty->addWidget(question);
    QLabel *promise = PageKit::fadedLabel(promiseText, TextStyle::callout, m_emptyState,
                                          QStringLiteral("assistant-empty-note"));
    // Kept because refresh replaces the text when the server keeps the history.
    m_promise = promise;
    promise->setAlignment(Qt::AlignCenter);
    // A fixed width, so the wrapped lines get the height they need.
    promise->setFixedWidth(340);
    // Reserves the height of the wrapped text at 340 pixels. It holds for the current text only,
    // so refresh computes it again after a swap.
    promise->setMinimumHeight(promise->heightForWidth(340));
    empty->addWidget(promise, 0, Qt::AlignHCenter);
    empty->addStretch();
    return m_emptyState;
}

// The transcript: the conversation's rows, painted.
QListView *NativeAssistantConversationView::transcriptList(QWidget *page)
{
    auto *list = new TranscriptList(page);
    // The last row already ends with rowGap of blank space. Taking that off the bottom margin
    // leaves 18 pixels below the last bubble, the same as above the first.
    list->setBlankEnds(sideMargin, sideMargin - AssistantBubbleDelegate::rowGap);
    m_list = list;
    m_list->setObjectName(QStringLiteral("assistant-transcript"));
    m_list->setAccessibleName(QStringLiteral("Conversation"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Bubbles can be taller than the viewport, so scrolling row by row would jump over text;
    // followNewest also needs pixel values to glide.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows differ in height with their text, so the list has to ask the delegate for each one.
    m_list->setUniformItemSizes(false);
    // Lays the rows out again when the list is resized, since their wrapping and height depend on
    // its width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::SinglePass);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setItemDelegate(new AssistantBubbleDelegate(m_list));
    m_list->setModel(m_model->transcript());
    // A click opens the row's text for selecting, and a reply opens under the pointer, so its links and
    // its code blocks' Copy buttons answer the first click; one row at a time.
    const auto openRow = [this](const QModelIndex &index) {
        // Both conditions are needed: the index may still be remembered while its editor has been
        // closed. Returning early keeps the selection and avoids reopening under a moving pointer.
        if (m_openEditor == index && m_list->isPersistentEditorOpen(index))
            return;
        // The previous row goes back to being painted before the new one opens.
        if (m_openEditor.isValid() && m_openEditor != index)
            m_list->closePersistentEditor(m_openEditor);
        m_openEditor = index;
        m_list->openPersistentEditor(index);
    };
    // Without tracking, the entered signal comes only while a mouse button is held down.
    m_list->setMouseTracking(true);
    connect(m_list, &QListView::clicked, this, openRow);
    connect(m_list, &QListView::entered, this, [openRow](const QModelIndex &index) {
        // The user's own messages open on a click, not on hovering; they have no links or buttons
        // that must be ready beforehand.
        if (!index.data(NativeAssistantTranscriptModel::IsUserRole).toBool())
            openRow(index);
    });
    // Runs before the rows go, while the index still points at its row and can be used to close
    // the editor. It does so whichever rows are removed.
    connect(m_model->transcript(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] {
        if (m_openEditor.isValid())
            m_list->closePersistentEditor(m_openEditor);
        // The persistent index is cleared so the next click or hover starts with no open row.
        m_openEditor = QPersistentModelIndex();
    });
    // At the end, the list stays at the end while rows are laid out again (a scroll bar that appears
    // narrows the rows, which wrap taller); once the reader scrolls up it is left where it is.
    QScrollBar *bar = m_list->verticalScrollBar();
    // Records whether the list stands at its very end each time it scrolls, whether by the user or
    // by the code.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_atEnd = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // A running follow animation is left to finish, as it goes to the maximum itself at its
        // end; setting the value here would make it jump.
        if (m_atEnd && !m_follow)
            bar->setValue(maximum);
    });
    return m_list;
}

// The conversation branch to show, where devices wrote different ones.
QWidget *NativeAssistantConversationView::branchRow(QWidget *page)
{
    m_branchRow = new QWidget(page);
    QHBoxLayout *branches = PageKit::row(m_branchRow, 8, {sideMargin, 6, sideMargin, 6});
    m_branchPicker = new QComboBox(m_branchRow);
    m_branchPicker->setObjectName(QStringLiteral("assistant-branch-picker"));
    AccessibleControls::nameChoice(m_branchPicker, QStringLiteral("Conversation branch"));
    // Together with the minimum length of 30 characters, this makes the width independent of the
    // labels, so a long branch label doesn't widen the window.
    m_branchPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_branchPicker->setMinimumContentsLength(30);
    // activated comes only from a choice by the user, so setting the index in refreshBranchPicker
    // doesn't lead back into chooseBranch.
    connect(m_branchPicker, &QComboBox::activated, this, &NativeAssistantConversationView::chooseBranch);
    branches->addWidget(PageKit::fadedLabel(QStringLiteral("Conversation branch"), TextStyle::caption,
                                            m_branchRow, QStringLiteral("assistant-branch-title")),
                        0);
    branches->addWidget(m_branchPicker, 1);
    return m_branchRow;
}

// The sync state, with "Connect Drive" and "Sync now".
QWidget *NativeAssistantConversationView::stateRow(QWidget *page)
{
    // One row serves several states: refresh hides it when the conversation is ready and otherwise
    // chooses its text and which of the two buttons shows.
    m_stateRow = new QWidget(page);
    m_stateRow->setObjectName(QStringLiteral("assistant-state-row"));
    QHBoxLayout *state = PageKit::row(m_stateRow, 8, {sideMargin, 0, sideMargin, 8});
    m_stateText = PageKit::fadedLabel(QString(), TextStyle::caption, m_stateRow,
                                      QStringLiteral("assistant-state-text"));
    state->addWidget(m_stateText, 1);
    m_connectDrive = PageKit::button(QStringLiteral("Connect Drive"),
                                     QStringLiteral("assistant-connect-drive"), m_stateRow);
    connect(m_connectDrive, &QPushButton::clicked, this, [this] {
        if (m_services.showSettings)
            m_services.showSettings();
    });
    state->addWidget(m_connectDrive);
    m_syncNow = PageKit::button(QStringLiteral("Sync now"), QStringLiteral("assistant-sync-now"), m_stateRow);
    connect(m_syncNow, &QPushButton::clicked, this, [this] { m_model->beginSync(); });
    state->addWidget(m_syncNow);
    return m_stateRow;
}

// Offers to ask the provider again, with the warning about another charge beside the button.
// refresh shows it while the model says a reply can be retried and disables it during sending.
QWidget *NativeAssistantConversationView::retryRow(QWidget *page)
{
    m_retryRow = new QWidget(page);
    m_retryRow->setObjectName(QStringLiteral("assistant-retry-row"));
    QHBoxLayout *retry = PageKit::row(m_retryRow, 8, {sideMargin, 6, sideMargin, 6});
    retry->addWidget(PageKit::fadedLabel(retryText, TextStyle::caption, m_retryRow,
                                         QStringLiteral("assistant-retry-text")),
                     1);
    m_retry = PageKit::button(QStringLiteral("Retry reply"), QStringLiteral("assistant-retry"), m_retryRow);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model->beginRetryLastReply(); });
    retry->addWidget(m_retry);
    return m_retryRow;
}

// The voice drafts sent from TARSEL OS, each to adopt as the draft.
QWidget *NativeAssistantConversationView::inbox(QWidget *page)
{
    m_inbox = new QWidget(page);
    m_inbox->setObjectName(QStringLiteral("tarsel-os-incoming-drafts"));
    m_inbox->setAccessibleName(QStringLiteral("Voice drafts from TARSEL OS"));
    auto *inbox = new QVBoxLayout(m_inbox);
    inbox->setContentsMargins(sideMargin, 8, sideMargin, 8);
    inbox->setSpacing(8);
    auto *heading = new QWidget(m_inbox);
    QHBoxLayout *headingLine = PageKit::row(heading, 6, {0, 0, 0, 0});
    headingLine->addWidget(ViewInk::symbolLabel(
        QStringLiteral("waveform"), ViewInk::hierarchical(m_inbox, ViewInk::Level::secondary), 12, heading));
    QLabel *headingText =
        ViewInk::styledLabel(QStringLiteral("Voice drafts from TARSEL OS"), TextStyle::caption, heading,
                             QStringLiteral("tarsel-os-incoming-drafts-title"));
    headingText->setFont(styled(TextStyle::caption, heading, true));
    headingLine->addWidget(headingText);
    headingLine->addStretch();
    inbox->addWidget(heading);
    // Left empty here, between the heading and the note; refreshInbox fills it with one card for
    // each waiting draft.
    m_inboxColumn = new QVBoxLayout;
    m_inboxColumn->setSpacing(8);
    inbox->addLayout(m_inboxColumn);
    inbox->addWidget(
        PageKit::fadedLabel(QStringLiteral("The text stays an unsent draft until you press Send."),
                            TextStyle::caption2, m_inbox, QStringLiteral("tarsel-os-incoming-drafts-note")));
    return m_inbox;
}

// The provider and model the replies come from, and what that means for privacy.
QWidget *NativeAssistantConversationView::engineRow(QWidget *page)
{
    // The privacy text sits in the same row widget as the pickers, so it shows and hides together
    // with them.
    m_engineRow = new QWidget(page);
    auto *engine = new QVBoxLayout(m_engineRow);
    engine->setContentsMargins(0, 0, 0, 0);
    engine->setSpacing(0);
    auto *pickers = new QWidget(m_engineRow);
    QHBoxLayout *pickerLine = PageKit::row(pickers, 8, {sideMargin, 6, sideMargin, 0});
    m_providerPicker = new QComboBox(pickers);
    m_providerPicker->setObjectName(QStringLiteral("assistant-provider-picker"));
    AccessibleControls::nameChoice(m_providerPicker, QStringLiteral("Provider"));
    m_providerPicker->setMaximumWidth(200);
    // As with the branch picker, activated reports the user's choice and not the index set by
    // refreshProviderPickers.
    connect(m_providerPicker, &QComboBox::activated, this, &NativeAssistantConversationView::chooseProvider);
    pickerLine->addWidget(m_providerPicker);
    m_modelPicker = new QComboBox(pickers);
    m_modelPicker->setObjectName(QStringLiteral("assistant-model-picker"));
    AccessibleControls::nameChoice(m_modelPicker, QStringLiteral("Model"));
    m_modelPicker->setMaximumWidth(250);
    connect(m_modelPicker, &QComboBox::activated, this, &NativeAssistantConversationView::chooseModel);
    pickerLine->addWidget(m_modelPicker);
    pickerLine->addStretch();
    pickerLine->addWidget(PageKit::fadedLabel(QStringLiteral("Text only · no tools"), TextStyle::caption2,
                                              pickers, QStringLiteral("assistant-text-only"),
                                              ViewInk::Level::tertiary));
    engine->addWidget(pickers);
    QLabel *privacy = PageKit::fadedLabel(privacyText, TextStyle::caption2, m_engineRow,
                                          QStringLiteral("assistant-privacy"), ViewInk::Level::tertiary);
    m_privacy = privacy;
    privacy->setContentsMargins(sideMargin, 3, sideMargin, 0);
    engine->addWidget(privacy);
    return m_engineRow;
}

// The composer: the message's limit, the field and "Send".
QWidget *NativeAssistantConversationView::composer(QWidget *page)
{
    m_composer = new QWidget(page);
    m_composer->setObjectName(QStringLiteral("assistant-composer"));
    auto *composer = new QVBoxLayout(m_composer);
    composer->setContentsMargins(sideMargin, 8, sideMargin, 12);
    composer->setSpacing(6);
    m_limit = PageKit::fadedLabel(QString(), TextStyle::caption2, m_composer,
                                  QStringLiteral("assistant-message-limit"));
    // Orange marks the overflow message as a warning; the label stays hidden while the model
    // reports no overflow.
    ViewInk::setInk(m_limit, QColor::fromRgba(ViewInk::systemOrange));
    composer->addWidget(m_limit);
    auto *entry = new QWidget(m_composer);
    QHBoxLayout *entryLine = PageKit::row(entry, 10, {0, 0, 0, 0});
    m_field = new ComposerField(nullptr, QString(), entry);
    m_field->setObjectName(QStringLiteral("assistant-composer-field"));
    m_field->setAccessibleName(QStringLiteral("Message Tarsel"));
    m_field->setPlaceholderText(QStringLiteral("Message Tarsel…"));
    m_field->setSidePadding(14);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_field->toPlainText();
        // When refresh puts the model's draft into the field, this handler runs too. The texts are
        // equal then, and returning here stops the round trip.
        if (text == m_model->draft())
            return;
        // Tells a refresh that runs during setDraft not to write the field. Otherwise a draft that
        // the model stores differently would replace the text while it is being typed and move the
        // cursor to the end.
        m_writingDraft = true;
        m_model->setDraft(text);
        m_writingDraft = false;
    });
    // Return sends whether or not the button is enabled; the model checks the draft itself.
    connect(m_field, &ComposerField::submitted, this, [this] { m_model->beginSendDraft(); });
    // Aligned to the bottom like the button, so the button stays beside the last line when the
    // field grows taller.
    entryLine->addWidget(m_field, 1, Qt::AlignBottom);
    m_send = new AssistantSendButton(entry);
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_model->beginSendDraft(); });
    entryLine->addWidget(m_send, 0, Qt::AlignBottom);
    composer->addWidget(entry);
    return m_composer;
}

void NativeAssistantConversationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

// Each time the view comes on screen the model is unlocked and prepared again, as hiding had
// locked it.
void NativeAssistantConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restored window. The matching hide
    // didn't lock the model, so there is nothing to unlock.
    if (event->spontaneous())
        return;
    unlock();
}

void NativeAssistantConversationView::unlock()
{
    // The lock is lifted before preparing, so the results of the preparation belong to the
    // unlocked conversation.
    m_model->setLocked(false);
    auto preparing = m_model->prepare();
    Q_UNUSED(preparing); // runs on by itself; a lock makes its results stale
}

void NativeAssistantConversationView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A window that is merely minimised keeps its conversation open; only hiding by the
    // application, such as changing to another screen, locks it.
    if (event->spontaneous())
        return;
    m_model->lock();
}

// Locks the conversation when the signed-in account no longer matches it, and asks to be closed if
// it stands alone.
void NativeAssistantConversationView::accountMayHaveChanged()
{
    const std::optional<TarselMacCore::ZerezuvAccount> account =
        m_links.account ? m_links.account() : std::nullopt;
    // The notice says that the account may have changed; an equal account, compared by value,
    // needs no action.
    if (account == m_seenAccount)
        return;
    m_seenAccount = account;
    // The account may differ in some detail while the model still counts it as its own; the
    // conversation stays open in that case.
    if (m_model->isBound(account))
        return;
    // Locking comes before the request to close, so the history is locked even if the receiver
    // closes the view later or not at all. An embedded view remains in place, locked.
    m_model->lock();
    if (!m_isEmbedded)
        Q_EMIT closeRequested();
}

// Brings the widgets in line with the model, and runs after each of its changes and each change of
// the incoming drafts. Nothing here depends on what changed, so it can be called at any time after
// build; the parts that are costly or would disturb the user compare first and write only
// differences.
void NativeAssistantConversationView::refresh()
{
    const NativeAssistantConversationModel &model = *m_model;
    const State state = model.state();
    m_flower->setBusy(model.isSending());
    m_sync->setEnabled(!model.isSyncing() && !model.isSending() && state != State::loading);

    if (state == State::loading) {
        m_pages->setCurrentWidget(m_loading);
        // Forgetting the last event makes the first conversation after loading count as newly
        // opened, so followNewest doesn't glide through the whole history. The other pages are
        // left as they are, being hidden.
        m_lastEventID.reset();
        return;
    }
    // Where the history is kept, as the server last said.
    const bool kept = model.historyKeptByThisServer();
    m_privacy->setText(kept ? keptPrivacyText : privacyText);
    // The height is worked out again only when the wording really changes, not at each refresh.
    if (m_promise->text() != (kept ? keptPromiseText : promiseText)) {
        m_promise->setText(kept ? keptPromiseText : promiseText);
        m_promise->setMinimumHeight(m_promise->heightForWidth(m_promise->width()));
    }
    // The rest of the method deals with the conversation page, which isn't shown without a key.
    if (state == State::recoveryKeyMissing) {
        refreshMissingPanel();
        m_pages->setCurrentWidget(m_missing);
        return;
    }
    m_pages->setCurrentWidget(m_conversation);

    // Visibility is settled before followNewest, which lays the page out and reads the list's
    // scroll range.
    m_emptyState->setVisible(model.visibleRecords().isEmpty());
    m_list->setVisible(!model.visibleRecords().isEmpty());
    followNewest();
    refreshBranchPicker();

    const std::optional<QString> &notice = model.notice();
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
    // The same label carries ordinary notices and sync failures; the ink is set each time so the
    // orange goes away once the sync succeeds.
    ViewInk::setInk(m_notice, state == State::syncFailed
                                  ? QColor::fromRgba(ViewInk::systemOrange)
                                  : ViewInk::hierarchical(this, ViewInk::Level::secondary));

    m_stateRow->setVisible(state != State::ready);
    m_connectDrive->setVisible(state == State::transcriptKeyUnavailable);
    // In these two states a sync may help. With the transcript key unavailable, "Connect Drive"
    // shows instead.
    const bool offersSync = state == State::driveDisconnected || state == State::syncFailed;
    m_syncNow->setVisible(offersSync);
    m_syncNow->setText(model.isSyncing() ? QStringLiteral("Syncing…") : QStringLiteral("Sync now"));
    // The accessible name is set along with the text, so a screen reader also hears "Syncing…".
    m_syncNow->setAccessibleName(m_syncNow->text());
    m_syncNow->setEnabled(!model.isSyncing() && !model.isSending());
    switch (state) {
    case State::transcriptKeyUnavailable:
        m_stateText->setText(readOnlyText);
        break;
    case State::driveDisconnected:
    case State::syncFailed:
        // The text about this computer's server needs both conditions; a disconnected Drive shows
        // the Drive text wherever the history is kept.
        m_stateText->setText(kept && state == State::syncFailed ? keptUnsyncedText : disconnectedText);
        break;
    case State::noProvider:
        m_stateText->setText(notice.value_or(noProviderText));
        break;
    default:
        // Covers the ready state, whose row is hidden, and any other state without words of its
        // own; clearing removes the text of an earlier state.
        m_stateText->clear();
    }

    m_retryRow->setVisible(model.canRetryReply());
    m_retry->setEnabled(!model.isSending());

    refreshInbox();

    // Without the transcript key the history can be read but not continued, so both the engine row
    // and the composer are hidden.
    const bool writable = state != State::transcriptKeyUnavailable;
    m_engineRow->setVisible(writable && !model.providers().isEmpty());
    refreshProviderPickers();
    m_composer->setVisible(writable);
    const std::optional<QString> overflow = model.overflowMessage();
    m_limit->setVisible(overflow.has_value());
    m_limit->setText(overflow.value_or(QString()));
    // The field is written only when its text differs, because setPlainText discards the cursor
    // and the undo history. This happens after sending, say, or when a voice draft is adopted.
    if (!m_writingDraft && m_field->toPlainText() != model.draft()) {
        m_field->setPlainText(model.draft());
        // setPlainText leaves the cursor at the start; moving it to the end lets the user go on
        // typing after an adopted draft.
        m_field->moveCursor(QTextCursor::End);
    }
    m_send->setBusy(model.isSending());
    // The model's permission isn't enough by itself: a draft with nothing left after normalizing
    // keeps the button disabled.
    m_send->setEnabled(model.canSend() && !ZuzodozizOrir::ComposerText::normalized(model.draft()).isEmpty());
}

// Rebuilds the explanation on the missing-key page when its description changes, since the panel
// gets its text on construction.
void NativeAssistantConversationView::refreshMissingPanel()
{
    const QString description = m_model->notice().value_or(missingDescription);
    // The pointer is checked first, so the first call builds the panel even though there is no
    // earlier description to compare with.
    if (m_missingPanel && description == m_missingDescription)
        return;
    // Deleting a widget also takes it out of its layout, so the new panel can go in at the same
    // index. On the first call the pointer is null and delete does nothing.
    delete m_missingPanel;
    m_missingDescription = description;
    m_missingPanel =
        new EmptyStateView(missingTitle, QStringLiteral("key.horizontal"), description, m_missing);
    m_missingPanel->setObjectName(QStringLiteral("assistant-recovery-missing-panel"));
    // As tall as its text, so the button sits right under it and the stretches around centre both.
    m_missingPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Above the "Open Settings" button, between the two stretches.
    m_missingLayout->insertWidget(1, m_missingPanel);
}

void NativeAssistantConversationView::refreshBranchPicker()
{
    const QList<NativeAssistantConversationModel::Record> &heads = m_model->branchHeads();
    // With a single head there is nothing to choose between, so the row stays hidden.
    m_branchRow->setVisible(heads.size() >= 2);
    // Entry 0 has an empty value and stands for "no branch chosen"; the branches follow from index
    // 1.
    QStringList values{QString()};
    QStringList labels{QStringLiteral("Choose a branch…")};
    for (const auto &head : heads) {
        values << head.eventID.rawValue();
        labels << Rules::branchLabel(head);
    }
    const QSignalBlocker quiet(m_branchPicker);
    // Entries are compared by value and label and rebuilt only on a difference, so the frequent
    // refreshes don't disturb a picker in use.
    bool same = m_branchPicker->count() == values.size();
    for (int i = 0; same && i < values.size(); ++i)
        same = m_branchPicker->itemData(i).toString() == values.at(i) &&
               m_branchPicker->itemText(i) == labels.at(i);
    if (!same) {
        m_branchPicker->clear();
        for (qsizetype i = 0; i < values.size(); ++i)
            m_branchPicker->addItem(labels.at(i), values.at(i));
    }
    // With the second branch selected, indexOf gives 2, its row in the picker. A selected branch
    // that is no longer among the heads gives -1, which becomes 0, "Choose a branch…".
    const int chosen = m_model->selectedBranchID() ? int(values.indexOf(*m_model->selectedBranchID())) : 0;
    m_branchPicker->setCurrentIndex(std::max(chosen, 0));
}

void NativeAssistantConversationView::refreshProviderPickers()
{
    const QList<TarselMacCore::NativeAssistantProvider> &providers = m_model->providers();
    {
        // The inner scope ends this blocker before the model picker is handled, which has its own.
        const QSignalBlocker quiet(m_providerPicker);
        bool same = m_providerPicker->count() == providers.size();
        for (qsizetype i = 0; same && i < providers.size(); ++i)
            same = m_providerPicker->itemData(int(i)).toString() == providers.at(i).instanceID &&
                   m_providerPicker->itemText(int(i)) == providers.at(i).displayName;
        if (!same) {
            m_providerPicker->clear();
            for (const auto &provider : providers)
                m_providerPicker->addItem(provider.displayName, provider.instanceID);
        }
        const auto &selected = m_model->selectedProviderID();
        // An index of -1 shows no choice. It results both when nothing is selected and when
        // findData doesn't find the selected provider.
        m_providerPicker->setCurrentIndex(selected ? m_providerPicker->findData(*selected) : -1);
    }
    const TarselMacCore::NativeAssistantProvider *provider = m_model->selectedProvider();
    m_modelPicker->setVisible(provider != nullptr);
    const QSignalBlocker quiet(m_modelPicker);
    // Without a selected provider the list is empty, which clears the models of the previous
    // provider from the hidden picker.
    const QList<TarselMacCore::NativeAssistantProviderModel> models =
        provider ? provider->models : QList<TarselMacCore::NativeAssistantProviderModel>{};
    // The picker depends on the provider, so it is compared with the current provider's models;
    // another provider with different models leads to a rebuild.
    bool same = m_modelPicker->count() == models.size();
    for (qsizetype i = 0; same && i < models.size(); ++i)
        same = m_modelPicker->itemData(int(i)).toString() == models.at(i).id &&
               m_modelPicker->itemText(int(i)) == models.at(i).label;
    if (!same) {
        m_modelPicker->clear();
        for (const auto &model : models)
            m_modelPicker->addItem(model.label, model.id);
    }
    const auto &selectedModel = m_model->selectedModelID();
    m_modelPicker->setCurrentIndex(selectedModel ? m_modelPicker->findData(*selectedModel) : -1);
}

// Matches the cards to the waiting drafts in two steps: cards whose draft has gone are removed,
// then the remaining and new ones are placed in the drafts' order. Without a link service there
// are no drafts and the inbox is hidden.
void NativeAssistantConversationView::refreshInbox()
{
    const QList<TarselMacCore::TarselOSIncomingDraft> drafts =
        m_services.link ? m_services.link->incomingDrafts() : QList<TarselMacCore::TarselOSIncomingDraft>{};
    m_inbox->setVisible(m_model->showsVoiceInbox() && !drafts.isEmpty());
    // Cards are kept by the draft's id, so a button being pressed is never replaced under the pointer.
    QSet<QString> waiting;
    for (const auto &draft : drafts)
        waiting.insert(draft.id);
    // erase returns the next entry, so the iterator is advanced by hand only for cards that stay.
    for (auto card = m_inboxCards.begin(); card != m_inboxCards.end();) {
        if (waiting.contains(card.key())) {
            ++card;
            continue;
        }
        if (*card) {
            // The card may be removed while the click on its own button is still being handled, so
            // it is hidden at once and deleted later, when control is back in the event loop.
            m_inboxColumn->removeWidget(*card);
            (*card)->hide();
            (*card)->deleteLater();
        }
        card = m_inboxCards.erase(card);
    }
    const QString title = m_model->adoptButtonTitle();
    const bool canAdopt = m_model->canAdoptVoiceDraft();
    int index = 0;
    for (const TarselMacCore::TarselOSIncomingDraft &draft : drafts) {
        // For a new id the lookup inserts an empty pointer, and the test below then creates the
        // card in that place.
        QPointer<QWidget> &card = m_inboxCards[draft.id];
        if (!card) {
            card = new DraftCard(m_inbox);
            card->setObjectName(QStringLiteral("tarsel-os-draft-") + draft.id);
            QHBoxLayout *line = PageKit::row(card, 8, {10, 10, 10, 10});
            QLabel *text = ViewInk::styledLabel(draft.text, TextStyle::callout, card,
                                                QStringLiteral("tarsel-os-draft-text"));
            // The draft is shown literally; automatic detection could read markup in it as
            // formatting.
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            // At most three lines of the text show.
            text->setMaximumHeight(3 * text->fontMetrics().lineSpacing());
            line->addWidget(text, 1, Qt::AlignTop);
            auto *adopt = PageKit::button(title, QStringLiteral("tarsel-os-draft-adopt"), card);
            // The draft is copied into the handler, so the button still adopts the right one after
            // the list it came from has changed.
            connect(adopt, &QPushButton::clicked, this,
                    [this, draft] { m_model->adoptTarselOSDraft(draft); });
            line->addWidget(adopt, 0, Qt::AlignTop);
        }
        // Taking the card out and inserting it at the running index keeps the layout in the
        // drafts' order, also when one arrives in the middle. The widget itself isn't recreated.
        m_inboxColumn->removeWidget(card);
        m_inboxColumn->insertWidget(index++, card);
        // Found by the object name given at creation; each card gets such a button, and changing
        // the name in one place would make this lookup return null.
        auto *adopt = card->findChild<QPushButton *>(QStringLiteral("tarsel-os-draft-adopt"));
        adopt->setText(title);
        adopt->setAccessibleName(title);
        adopt->setEnabled(canAdopt);
    }
}

// Scrolls to the end when the newest event differs from the last one seen. It compares ids instead
// of counting rows, so refreshes without a new last row leave the scroll position alone.
void NativeAssistantConversationView::followNewest()
{
    const auto &records = m_model->visibleRecords();
    // An empty string stands for "no rows", distinct from the unset optional, which means that
    // nothing has been looked at since loading.
    const QString last = records.isEmpty() ? QString() : records.last().eventID.rawValue();
    const bool first = !m_lastEventID.has_value();
    if (!first && *m_lastEventID == last)
        return;
    m_lastEventID = last;
    // A conversation just opened isn't animated, and one without rows has nowhere to scroll. The
    // id is stored before this, so the next message is recognised as new.
    if (first || last.isEmpty())
        return;
    // The rows and the list's own size are laid out now, so the end is where the newest row ends.
    if (QLayout *layout = m_conversation->layout())
        layout->activate();
    // Forces the row layout now; otherwise the scroll bar's maximum read below would still be the
    // one from before the new row.
    m_list->doItemsLayout();
    QScrollBar *bar = m_list->verticalScrollBar();
    // Two animations on the same scroll bar would pull against each other, so the earlier one ends
    // where it is and the new one starts from there.
    if (m_follow)
        m_follow->stop();
    // Jumps straight to the end when the view isn't visible or when reduced motion is asked for;
    // without the optional callback, motion is allowed.
    if (!isVisible() || (m_services.reduceMotion && m_services.reduceMotion())) {
        bar->setValue(bar->maximum());
        return;
    }
    auto *follow = new QPropertyAnimation(bar, "value", this);
    follow->setObjectName(QStringLiteral("assistant-follow"));
    follow->setDuration(followDurationMs);
    follow->setEasingCurve(QEasingCurve::OutCubic);
    follow->setStartValue(bar->value());
    // The end is fixed when the animation starts; if the range grows on the way, the handler for
    // finished covers the remaining distance.
    follow->setEndValue(bar->maximum());
    m_follow = follow;
    // Rows laid out meanwhile may move the end: it is reached all the same.
    connect(follow, &QPropertyAnimation::finished, bar, [bar] { bar->setValue(bar->maximum()); });
    follow->start(QAbstractAnimation::DeleteWhenStopped);
}

// Passes the picked branch to the model and has it refreshed. The first entry, with its empty
// value, clears the choice.
void NativeAssistantConversationView::chooseBranch(int index)
{
    const QString value = m_branchPicker->itemData(index).toString();
    m_model->setSelectedBranchID(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    auto refreshing = m_model->refreshSelectedBranch();
    Q_UNUSED(refreshing); // not an operation: runs on by itself
}

void NativeAssistantConversationView::chooseProvider(int index)
{
    const QString value = m_providerPicker->itemData(index).toString();
    // The provider is set before the model is chosen, because selectedProvider below has to return
    // the new one. If it returns null, the model choice is left as it was.
    m_model->setSelectedProviderID(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    // A newly chosen provider answers with its preferred model.
    if (const TarselMacCore::NativeAssistantProvider *provider = m_model->selectedProvider())
        m_model->setSelectedModelID(Rules::preferredModelID(*provider));
}

// Stores the chosen model's id; an entry without a value clears the choice.
void NativeAssistantConversationView::chooseModel(int index)
{
    const QString value = m_modelPicker->itemData(index).toString();
    m_model->setSelectedModelID(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

} // namespace TarselMac

#include "moc_NativeAssistantConversationView.cpp"
