/*
 * Builds the widget that shows one message and keeps it current. A new message first goes through
 * updateInPlace(), which hands the changed text to the Markdown view already there; where that
 * refuses, rebuild() deletes the content and makes it again in the form the message's kind asks
 * for. The pointers to inner parts are cleared by rebuild() and set again only by the form that
 * has them, so a null one tells the other methods that the part is not shown. Colours of symbols
 * and text are resolved while building, which is why a palette change builds the row again.
 */
#include "TarselMac/Messages/MessageRow.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Messages/CodeBlockView.h"
#include "TarselMac/Messages/DrawnParts.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMac/Messages/MarkdownTableView.h"
#include "TarselMac/Messages/MessageLabels.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Voice/SpeakReplyButton.h"
#include "TarselMac/Workbench/WorkbenchToolRow.h"
#include "TarselMacCore/Conversation/MessageRowRules.h"
#include "TarselMacCore/Messages/ReplyEnding.h"
#include "ZuzodozizOrir/ProviderErrorText/ProviderErrorText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <functional>

namespace TarselMac {

using ZuzodozizOrir::Message;

namespace {

// A symbol as tall as the capitals of the text beside it.
QLabel *symbolLabel(const QString &symbol, const QColor &color, const QFont &font, QWidget *parent)
{
    // The size is the font's ascent in whole pixels, so callers pass the font of the text style
    // they want the symbol to match.
    return ViewInk::symbolLabel(symbol, color, QFontMetrics(font).ascent(), parent);
}

// A rounded panel behind the content: the user's bubble fill, or a capsule for the activity chip.
class Panel : public QWidget {
public:
    Panel(std::function<QColor(const QWidget *)> fill, bool capsule, QWidget *parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_capsule(capsule)
    {
    }

    // What its layout prefers, not that laid out once more at the width it prefers: the row measures the
    // bubble's height for the width it gives it.
    QSize sizeHint() const override
    {
        // The layout's hint counts the layout's margins but not the widget's own, so those are
        // added here.
        return layout() ? layout()->sizeHint().grownBy(contentsMargins()) : QWidget::sizeHint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Asked at each paint with the panel itself, so the fill follows the panel's present
        // palette without a rebuild.
        const QColor fill = m_fill(this);
        // A reply's bubble has a fully transparent fill: it is there for layout only, and
        // drawPart() relies on it drawing nothing.
        if (fill.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half the height turns the ends into half circles: a capsule 22 pixels high gets a radius
        // of 11. A bubble keeps 12 however tall its text makes it.
        const double radius = m_capsule ? height() / 2.0 : 12.0;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, fill);
    }

private:
    std::function<QColor(const QWidget *)> m_fill;
    bool m_capsule;
};

} // namespace

MessageRow::MessageRow(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("messageRow"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
}

// The row has no Markdown view yet, so setMessage() falls through to rebuild() and the content
// exists when the constructor returns.
MessageRow::MessageRow(const Message &message, QWidget *parent)
    : MessageRow(parent)
{
    setMessage(message);
}

// The read aloud button is given its speaker when bubble() makes it, so another speaker, or none,
// takes a rebuild.
void MessageRow::setSpeaker(ReplySpeaker *speaker)
{
    if (speaker == m_speaker)
        return;
    m_speaker = speaker;
    rebuild();
}

// The sender's label is written once, in bubble(), and updateInPlace() leaves the header alone, so
// a new name takes a rebuild.
void MessageRow::setTeammateName(const QString &name)
{
    if (name == m_teammateName)
        return;
    m_teammateName = name;
    rebuild();
}

void MessageRow::setWorkbenchLayout(bool on, std::function<bool()> reduceMotion)
{
    // Kept before the early return: a new motion setting counts even when the layout stays the
    // same, since the tool step asks for it through the row.
    m_reduceMotion = std::move(reduceMotion);
    if (on == m_workbenchLayout)
        return;
    m_workbenchLayout = on;
    rebuild();
}

void MessageRow::setToolExpanded(bool expanded)
{
    // Set before the step is told. When the step then announces the change, the handler in
    // toolStepRow() finds nothing new and the row does not report it back to the caller. With no
    // tool step showing, the value waits for the next one toolStepRow() makes.
    m_toolExpanded = expanded;
    if (m_toolRow && m_toolRow->isExpanded() != expanded)
        m_toolRow->setExpanded(expanded, false);
}

void MessageRow::setMessage(const Message &message)
{
    // This compares against the old m_message, so it must run before the assignment below; on
    // success it has stored the new message itself, and on refusal it has changed nothing.
    if (updateInPlace(message))
        return;
    m_message = message;
    rebuild();
}

namespace {

// Draws the children of `widget` that `part` (in the widget's coordinates) meets, the widget's top left
// corner at `topLeft` in the painter's coordinates: those `seeThrough` names are taken apart in turn, a
// message label draws its text and a code block or a table itself, any other child is rendered with its
// children.
// (Rendering any widget visits every widget of its window, hundreds in a long reply: a part that meets only
// text renders none.)
void drawChildrenOf(QWidget *widget, QPainter *painter, const QPoint &topLeft, const QRegion &part,
                    const std::function<bool(const QWidget *)> &seeThrough)
{
    // Children are listed in stacking order, so one drawn later lies over those before it.
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        // isHidden() holds only for a child hidden itself, so the children of a row that is merely
        // not on screen are still drawn.
        if (!child || child->isWindow() || child->isHidden())
            continue;
        QRegion childPart = part.intersected(child->geometry());
        if (childPart.isEmpty())
            continue;
        // Part and origin shift by opposite amounts, so pixels stay in place. For a child at (10,
        // 40) in a widget drawn at (0, 100), y 50 of the part becomes 10 in the child, whose top
        // is now drawn at 140: both ways give 150.
        childPart.translate(-child->pos());
        const QPoint childTopLeft = topLeft + child->pos();
        if (seeThrough(child)) {
            drawChildrenOf(child, painter, childTopLeft, childPart, seeThrough);
            continue;
        }
        const auto *code = qobject_cast<const CodeBlockView *>(child);
        const auto *table = qobject_cast<const MarkdownTableView *>(child);
        if (code || table) {
            painter->save();
            painter->translate(childTopLeft);
            if (code)
                code->draw(*painter, childPart);
            else
                table->draw(*painter, childPart);
            painter->restore();
            continue;
        }
        if (auto *label = qobject_cast<QLabel *>(child)) {
            painter->save();
            painter->translate(childTopLeft);
            // The label draws all its text, so the clip keeps it inside the part. It is set after
            // the translation because childPart is in the child's coordinates, and intersected so
            // that a clip the caller set still holds.
            painter->setClipRegion(childPart, Qt::IntersectClip);
            const bool drawn = MessageLabels::draw(label, *painter);
            // Restored before the result is looked at: a label that was not drawn goes on to
            // DrawnParts::render(), which is given childTopLeft and needs the painter without the
            // translation.
            painter->restore();
            if (drawn)
                continue;
        }
        DrawnParts::render(*child, *painter, childTopLeft, childPart);
    }
}

} // namespace

void MessageRow::drawPart(QPainter *painter, const QPoint &topLeft, const QRegion &part)
{
    // Only bubble() sets m_markdown, and only for a message that is neither the user's nor a
    // provider error. Options lines, chips, tool steps and errors therefore have no bubble here
    // and take the render() path.
    QWidget *bubble = m_markdown ? m_markdown->parentWidget() : nullptr;
    // Only a reply's bubble is see-through (the user's is filled); anything else is rendered whole.
    if (!bubble || bubble->parentWidget() != this || m_message.role == Message::Role::user) {
        // QWidget::render() puts the top left corner of the part's bounding rectangle, not of the
        // row, at the given offset, so that corner is added: for a row at y 200 and a part
        // starting at 30, 230 goes through the painter's transform. DrawChildren alone leaves out
        // the window background, so what lies behind the row stays.
        render(painter, painter->deviceTransform().map(topLeft + part.boundingRect().topLeft()), part,
               QWidget::DrawChildren);
        return;
    }
    // The row, its bubble, the Markdown view and a list's rows draw nothing of their own.
    const auto seeThrough = [this, bubble](const QWidget *widget) {
        // The name has to match the one the Markdown view gives its lists. A list that is not
        // matched is still drawn, but rendered as a whole widget.
        return widget == bubble || widget == m_markdown ||
               (widget->parentWidget() == m_markdown && widget->objectName() == u"markdownList");
    };
    drawChildrenOf(this, painter, topLeft, part, seeThrough);
}

bool MessageRow::updateInPlace(const Message &message)
{
    using TarselMacCore::ReplyEnding;
    // Each test covers something built around the text that new text alone cannot change. For
    // example, an empty reply that gets its first words while a speaker is set starts to offer
    // read aloud with no button made yet, so it is rebuilt once; the words after that pass here.
    // The user's bubbles, chips and tool steps have no Markdown view and are always rebuilt.
    if (!m_markdown || message.id != m_message.id || message.role != m_message.role ||
        message.kind != m_message.kind || message.tool.has_value() != m_message.tool.has_value() ||
        providerError(message) || (offersReadAloud(message) && m_speaker) != (m_speak != nullptr) ||
        TarselMacCore::MessageRowRules::senderName(message, m_teammateName) !=
            TarselMacCore::MessageRowRules::senderName(m_message, m_teammateName))
        return false;
    const ReplyEnding ending = ReplyEnding::of(message.text.value_or(QString()));
    // The note under the text is made only in bubble(), so a reply that gains, loses or changes
    // its mark has to be rebuilt.
    if (ending.mark != ReplyEnding::of(m_message.text.value_or(QString())).mark)
        return false;
    m_message = message;
    const std::optional<int> changed = m_markdown->setText(ending.body);
    m_changedFrom.reset();
    // Turned into the row's coordinates: a change 100 pixels down a Markdown view that starts 30
    // pixels down the row is kept as 130.
    if (changed)
        m_changedFrom = m_markdown->mapTo(this, QPoint(0, *changed)).y();
    // The blocks changed in place, with no widget shown or hidden: the layouts between the text and this
    // row are told now, so the row's height for a width is measured afresh (and only the changed blocks'
    // text is laid out again).
    for (QWidget *widget = m_markdown; widget && widget != this; widget = widget->parentWidget())
        widget->updateGeometry();
    if (m_speak)
        m_speak->setMessage(message);
    // copyText() reads m_message when the action is chosen, so only whether there is anything to
    // copy has to be kept up here.
    if (m_copyAction)
        m_copyAction->setEnabled(!message.text.value_or(QString()).isEmpty());
    return true;
}

// Gives the wording to show in place of the text when ProviderErrorText recognises it as an error.
// The user's messages, tool steps and messages without text are not asked about.
std::optional<QString> MessageRow::providerError(const Message &message)
{
    if (message.role != Message::Role::bot || message.tool || !message.text)
        return std::nullopt;
    return ZuzodozizOrir::ProviderErrorText::friendly(*message.text);
}

QString MessageRow::chipSymbol(const Message &message)
{
    // Tested before the result, so a step with this prefix shows the branch symbol even when it
    // succeeded.
    if (message.tool && message.tool->name.startsWith(QLatin1String("Answered by ")))
        return QStringLiteral("arrow.triangle.branch");
    // A result of false and one not given yet both fall through to the gear.
    if (message.tool && message.tool->ok == true)
        return QStringLiteral("checkmark.circle");
    return QStringLiteral("gearshape");
}

QString MessageRow::chipText(const Message &message)
{
    if (message.tool)
        return message.tool->name;
    if (const auto error = providerError(message))
        return *error;
    // Only a missing text becomes "Activity"; an empty one stays empty.
    return message.text.value_or(QStringLiteral("Activity"));
}

MessageRow::ToolStep MessageRow::toolStep(const Message &message)
{
    // Only a tool's message has a detail to open, its text. A result not given yet counts as not
    // ok.
    if (message.tool)
        return {message.tool->name, message.text, message.tool->ok.value_or(false)};
    if (const auto error = providerError(message))
        return {*error, std::nullopt, false};
    return {message.text.value_or(QStringLiteral("Activity")), std::nullopt, false};
}

bool MessageRow::offersReadAloud(const Message &message)
{
    // The body is the text without its ending mark, so a reply that is nothing but a mark is not
    // offered. Whether there is a speaker is left to the callers to test.
    return message.role == Message::Role::bot && !providerError(message) && message.text &&
           !TarselMacCore::ReplyEnding::of(*message.text).body.isEmpty();
}

void MessageRow::copyText()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    // Takes the message's text as it came, Markdown source included, and not the body that
    // bubble() splits off for display.
    clipboard->setText(m_message.text.value_or(QString()));
}

void MessageRow::rebuild()
{
    // Keeps a palette change that arrives during the building from starting a second rebuild in
    // changeEvent(), which would delete the content being made.
    m_rebuilding = true;
    // Everything is new, so the whole row counts as changed from its top.
    m_changedFrom = 0;
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // takeAt() hands the item over without deleting its widget, so both are deleted here; for
        // the spacer the widget is null and the delete does nothing.
        delete item->widget();
        delete item;
    }
    // The action's parent is the row, not the content, so it does not go with the widgets above.
    // The other pointers led into that content and are only cleared.
    delete m_copyAction;
    m_copyAction = nullptr;
    m_markdown = nullptr;
    m_speak = nullptr;
    m_toolRow = nullptr;

    const bool user = m_message.role == Message::Role::user;
    // The gap stands before the user's content and after anyone else's, which pushes them to
    // opposite edges. It keeps at least oppositeEdgeGap and takes the width the content leaves.
    if (user)
        m_layout->addSpacerItem(
            new QSpacerItem(oppositeEdgeGap, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    switch (m_message.kind) {
    case Message::Kind::options:
        m_content = optionsLabel();
        break;
    case Message::Kind::activity:
        m_content = m_workbenchLayout ? toolStepRow() : activityChip();
        break;
    default:
        m_content = bubble();
        break;
    }
    m_layout->addWidget(m_content, 0, Qt::AlignTop);
    // A row that already shows (the delegate's measuring row among them) lays the new content out at once.
    if (isVisible())
        m_content->show();
    if (!user)
        m_layout->addSpacerItem(
            new QSpacerItem(oppositeEdgeGap, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_rebuilding = false;
}

QWidget *MessageRow::optionsLabel()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("approvalCardLabel"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const QFont font = textStyleFont(TextStyle::caption, this->font());
    const TarselMacCore::MessageRowRules::OptionsLine line =
        TarselMacCore::MessageRowRules::optionsLine(m_message);
    // Symbol, words and this flag come from the same OptionsLine, so they agree with each other.
    row->setProperty("answered", line.answered);
    layout->addWidget(
        symbolLabel(line.symbol, ViewInk::hierarchical(this, ViewInk::Level::secondary), font, row), 0,
        Qt::AlignTop);
    QLabel *text = MessageLabels::plain(line.text, TextStyle::caption, row);
    text->setObjectName(QStringLiteral("messageText"));
    ViewInk::setInk(text, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    layout->addWidget(text, 1);
    return row;
}

QWidget *MessageRow::activityChip()
{
    auto *chip = new Panel(
        [](const QWidget *widget) { return ViewInk::hierarchical(widget, ViewInk::Level::quinary); }, true,
        this);
    chip->setObjectName(QStringLiteral("activityChip"));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(5);
    layout->addWidget(symbolLabel(chipSymbol(m_message),
                                  ViewInk::hierarchical(this, ViewInk::Level::secondary),
                                  textStyleFont(TextStyle::caption2, font()), chip),
                      0, Qt::AlignVCenter);
    QLabel *text = MessageLabels::plain(chipText(m_message), TextStyle::caption, chip);
    text->setObjectName(QStringLiteral("messageText"));
    ViewInk::setInk(text, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    layout->addWidget(text, 1);
    // Maximum makes the preferred width the upper limit: the chip may shrink in a narrow row but
    // does not stretch across a wide one.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return chip;
}

QWidget *MessageRow::toolStepRow()
{
    const ToolStep step = toolStep(m_message);
    // The motion setting is asked through the row (the step is its child), so a later answer counts.
    m_toolRow = new WorkbenchToolRow(
        step.title, step.detail, step.ok, [this] { return m_reduceMotion && m_reduceMotion(); }, this);
    // Done before the signals are connected, so giving a rebuilt step its earlier state is not
    // reported as a change.
    m_toolRow->setExpanded(m_toolExpanded, false);
    connect(m_toolRow, &WorkbenchToolRow::expandedChanged, this, [this](bool expanded) {
        if (expanded == m_toolExpanded)
            return;
        m_toolExpanded = expanded;
        Q_EMIT toolExpandedChanged(expanded);
    });
    connect(m_toolRow, &WorkbenchToolRow::revealChanged, this, &MessageRow::toolRevealChanged);
    return m_toolRow;
}

QWidget *MessageRow::bubble()
{
    const bool user = m_message.role == Message::Role::user;
    auto *bubble = new Panel(
        [user](const QWidget *widget) {
            // The role is captured by value because the panel goes on calling this after bubble()
            // has returned.
            return user ? TarselAppearance::userBubble().resolve(widget) : QColor(Qt::transparent);
        },
        false, this);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    auto *stack = new QVBoxLayout(bubble);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel *sender = MessageLabels::plain(
        TarselMacCore::MessageRowRules::senderName(m_message, m_teammateName), TextStyle::caption2, bubble);
    sender->setObjectName(QStringLiteral("messageSender"));
    sender->setWordWrap(false);
    ViewInk::setInk(sender, ViewInk::hierarchical(this, ViewInk::Level::tertiary));
    header->addWidget(sender);
    // Read aloud is offered where the application handed a speaker down.
    if (offersReadAloud(m_message) && m_speaker) {
        m_speak = new SpeakReplyButton(*m_speaker, m_message, bubble);
        header->addWidget(m_speak);
    }
    header->addStretch();
    stack->addLayout(header);

    // An error takes the place of the whole body and returns early, with no Markdown view and no
    // Copy action; updateInPlace() and drawPart() see that by the null m_markdown.
    if (const auto error = providerError(m_message)) {
        auto *warning = new QWidget(bubble);
        warning->setObjectName(QStringLiteral("providerError"));
        auto *line = new QHBoxLayout(warning);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        const QFont body = textStyleFont(TextStyle::body, font());
        line->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                    QColor::fromRgba(ViewInk::systemOrange), body, warning),
                        0, Qt::AlignTop);
        QLabel *text = MessageLabels::plain(*error, TextStyle::body, warning);
        text->setObjectName(QStringLiteral("messageText"));
        ViewInk::setInk(text, QColor::fromRgba(ViewInk::systemOrange));
        line->addWidget(text, 1);
        stack->addWidget(warning);
        return bubble;
    }

    QWidget *body = nullptr;
    TarselMacCore::ReplyEnding ending;
    if (user) {
        // The user's words are shown as plain text, unsplit: Markdown signs or an ending mark in
        // them stay as they are.
        QLabel *text = MessageLabels::plain(m_message.text.value_or(QString()), TextStyle::body, bubble);
        text->setObjectName(QStringLiteral("messageText"));
        body = text;
    } else {
        // The server's mark of a reply that did not end by itself reads as a note, not as text.
        ending = TarselMacCore::ReplyEnding::of(m_message.text.value_or(QString()));
        m_markdown = new MarkdownMessageView(ending.body, bubble);
        body = m_markdown;
    }
    m_copyAction = new QAction(QStringLiteral("Copy"), this);
    m_copyAction->setObjectName(QStringLiteral("copyMessageAction"));
    m_copyAction->setEnabled(!m_message.text.value_or(QString()).isEmpty());
    connect(m_copyAction, &QAction::triggered, this, &MessageRow::copyText);
    // The custom policy replaces the body's built-in menu with the row's Copy, which takes the
    // whole message whatever is selected.
    body->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(body, &QWidget::customContextMenuRequested, this, [this, body](const QPoint &at) {
        QMenu menu(body);
        menu.addAction(m_copyAction);
        menu.exec(body->mapToGlobal(at));
    });
    stack->addWidget(body);
    if (ending.mark != TarselMacCore::ReplyEnding::Mark::none) {
        auto *note = new QWidget(bubble);
        note->setObjectName(QStringLiteral("replyEnding"));
        auto *line = new QHBoxLayout(note);
        line->setContentsMargins(0, 2, 0, 0);
        line->setSpacing(5);
        const QFont caption = textStyleFont(TextStyle::caption, font());
        const QColor ink = ViewInk::hierarchical(this, ViewInk::Level::secondary);
        // A stopped reply gets a muted symbol, any other mark an orange warning; the words beside
        // it are muted in both cases.
        const bool stopped = ending.mark == TarselMacCore::ReplyEnding::Mark::stopped;
        line->addWidget(symbolLabel(stopped ? QStringLiteral("stop.circle.fill")
                                            : QStringLiteral("exclamationmark.triangle"),
                                    stopped ? ink : QColor::fromRgba(ViewInk::systemOrange), caption, note),
                        0, Qt::AlignVCenter);
        QLabel *text =
            MessageLabels::plain(TarselMacCore::ReplyEnding::note(ending.mark), TextStyle::caption, note);
        text->setObjectName(QStringLiteral("replyEndingNote"));
        ViewInk::setInk(text, ink);
        line->addWidget(text);
        line->addStretch(1);
        stack->addWidget(note);
    }
    // The bubble hugs its text and shrinks, wrapping, when the row is narrower.
    bubble->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return bubble;
}

int MessageRow::heightForWidth(int width) const
{
    // A closed tool step has nothing that wraps: its layout then has no height for a width of its own.
    const int height = m_layout->heightForWidth(width);
    // The layout answers -1 when nothing in it depends on the width, and its preferred height then
    // holds for any width.
    return height >= 0 ? height : m_layout->sizeHint().height();
}

void MessageRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours resolved into child palettes follow a change of appearance.
    if (event->type() == QEvent::PaletteChange && !m_rebuilding)
        rebuild();
}

} // namespace TarselMac

#include "moc_MessageRow.cpp"
