/*
 * Builds the demo's conversation page: a transcript on top, then a streaming indicator, a waiting
 * approval card and a composer, all driven by one shared PrototypeModel. User actions go into the
 * model as draft edits, sends, stops and card answers, and the widgets read their state back when
 * its signals fire, so they never call each other. ConversationView swaps the transcript when the
 * selected thread changes; the card and the composer listen to the model on their own. Each
 * constructor ends its setup with an explicit first update, since signals report only later
 * changes.
 */
#include "TarselMac/Demo/ConversationView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageListView.h"
#include "TarselMacCore/Demo/DemoSession.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace TarselMac {

using TarselMacCore::PrototypeModel;

// ---- StreamingRow -------------------------------------------------------------------------------------

StreamingRow::StreamingRow(bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_reduceMotion(reduceMotion)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("streaming-tail"));
    auto *layout = new QHBoxLayout(this);
    // The left margin of 52 leaves room for the dots that paintEvent draws: 16 of inset, three
    // dots of 6, two gaps of 6 and 6 before the label. Change it together with the positions used
    // there.
    layout->setContentsMargins(16 + 3 * 6 + 2 * 6 + 6, 0, 16, 6);
    m_label = PageKit::styledLabel(QStringLiteral("arriving…"), TextStyle::caption, this,
                                   QStringLiteral("streamingLabel"), {}, PageKit::Wrap::yes);
    ViewInk::setInk(m_label, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    layout->addWidget(m_label);
    layout->addStretch();
    // Out and back in 0.6 seconds each way, for as long as the row shows.
    m_animation->setStartValue(0.0);
    // The peak sits halfway through the loop and both ends are 0, so the endless repeat has no
    // jump where one round meets the next.
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(1200);
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pulse = value.toDouble();
        update();
    });
}

std::array<double, 3> StreamingRow::dotOpacities() const
{
    const double outer = 1.0 - 0.7 * m_pulse;
    const double middle = 0.3 + 0.7 * m_pulse;
    return {outer, middle, outer};
}

bool StreamingRow::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void StreamingRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing starts from the same picture. With reduced motion the animation is not started,
    // so the pulse stays 0 and the row shows still dots at 1.0, 0.3 and 1.0.
    m_pulse = 0;
    if (!m_reduceMotion)
        m_animation->start();
}

void StreamingRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The animation loops without end, so it has to be stopped here or it would go on ticking for
    // a row nobody sees.
    m_animation->stop();
}

void StreamingRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto opacities = dotOpacities();
    // Half a dot's height above the label's centre, which lines the dots up with the middle of the
    // text even when the label wraps.
    const double y = m_label->geometry().center().y() - 3;
    for (int i = 0; i < 3; ++i) {
        painter.setOpacity(opacities[i]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewInk::hierarchical(this, ViewInk::Level::secondary));
        // The dots start at 16, 28 and 40, so the last one ends at 46 and leaves 6 before the
        // label at 52.
        painter.drawEllipse(QRectF(16 + i * 12, y, 6, 6));
    }
}

// ---- ComposerView -------------------------------------------------------------------------------------

ComposerView::ComposerView(PrototypeModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("composer"));
    setAutoFillBackground(true);
    QPalette bar = palette();
    bar.setColor(QPalette::Window, TarselAppearance::panel().resolve(this));
    setPalette(bar);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("composer-field"));
    m_field->setPlaceholderText(QStringLiteral("Ask anything, or let's take the next step…"));
    m_field->setAccessibleName(QStringLiteral("Message"));
    // Tab moves the focus on to the button instead of putting a tab character into the draft.
    m_field->setTabChangesFocus(true);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(128,128,128,0.12); border-radius: 10px; "
                       "padding: 4px; }"));
    m_field->installEventFilter(this);
    // The model's draft is loaded before textChanged is connected, so filling the field does not
    // write the same text back to the model. The price is that the constructor must size the field
    // and set up the button itself at its end.
    m_field->setPlainText(m_model->draft());
    row->addWidget(m_field, 1, Qt::AlignBottom);

    m_button = new QToolButton(this);
    m_button->setFixedSize(26, 26);
    m_button->setIconSize(QSize(14, 14));
    m_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_button, 0, Qt::AlignBottom);
    stack->addLayout(row);

    QLabel *footer = PageKit::styledLabel(
        QStringLiteral("You choose what Tarsel can access. Actions wait for your approval. "
                       "Fixture prototype — no model request is sent."),
        TextStyle::caption2, this, QStringLiteral("composerFooter"), {}, PageKit::Wrap::yes);
    ViewInk::setInk(footer, ViewInk::hierarchical(this, ViewInk::Level::tertiary));
    stack->addWidget(footer);

    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitField();
        // While the flag is set, a draftChanged that arrives during setDraft leaves the field
        // alone. Without it, a model that stored the text in another form would replace what the
        // user is typing and throw the cursor back to the start.
        m_writingDraft = true;
        m_model->setDraft(m_field->toPlainText());
        m_writingDraft = false;
        refresh();
    });
    connect(m_model, &PrototypeModel::draftChanged, this, [this] {
        // Takes over drafts that were changed outside the field. The comparison matters because
        // setPlainText resets the cursor and the undo history and also fires the textChanged
        // handler above, which writes to the model again.
        if (!m_writingDraft && m_field->toPlainText() != m_model->draft())
            m_field->setPlainText(m_model->draft());
        refresh();
    });
    connect(m_model, &PrototypeModel::streamingChanged, this, &ComposerView::refresh);
    connect(m_button, &QToolButton::clicked, this, &ComposerView::pressButton);

    auto *sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut works while the focus is on the composer or one of its children, so it also
    // covers the button, whose key presses the event filter does not see.
    sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendShortcut, &QShortcut::activated, this, [this] {
        if (!m_model->streaming())
            send();
    });
    auto *stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stopShortcut, &QShortcut::activated, this, [this] {
        if (m_model->streaming())
            m_model->stopStreamingDemo();
    });
    fitField();
    refresh();
}

// Return and the shortcut can get here while the button is disabled, so the blank test from
// refresh is repeated. The draft goes out before the sample reply begins, and a blank draft starts
// neither.
void ComposerView::send()
{
    if (m_model->streaming())
        return;
    if (ZuzodozizOrir::ComposerText::normalized(m_model->draft()).isEmpty())
        return;
    m_model->sendDraft();
    m_model->beginStreamingDemo();
}

// Decides by the model's state at the moment of the click rather than by the icon on the button.
void ComposerView::pressButton()
{
    if (m_model->streaming())
        m_model->stopStreamingDemo();
    else
        send();
}

void ComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the composer appears the user can type at once, without clicking the field first.
    m_field->setFocus();
}

// Returning true keeps the key from the text field, and other events go on as usual. Return is
// swallowed even when send does nothing, so pressing it on a blank draft or during a reply adds no
// line break.
bool ComposerView::eventFilter(QObject *watched, QEvent *event)
{
    // Return (and the send shortcut, where the window does not route it) submits; Shift-Return starts a new
    // line; Escape stops a reply.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The modifiers are compared exactly, so Return with Alt, for example, is not a send and
        // falls through to the field.
        if (returnKey && (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ControlModifier)) {
            send();
            return true;
        }
        if (returnKey && key->modifiers() == Qt::ShiftModifier) {
            // Inserts an ordinary line break, which starts a new block and replaces any selected
            // text, where Qt's own Shift-Return would put a line separator inside the same block.
            m_field->insertPlainText(QStringLiteral("\n"));
            return true;
        }
        // Escape is taken only while a reply is being written; at other times it passes on.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && m_model->streaming()) {
            m_model->stopStreamingDemo();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps the field between one and four lines high; longer drafts scroll inside it. With a line
// spacing of 16 and a document margin of 4, two lines give 2 * 16 + 2 * 4 + 10 = 50, and four or
// more give 82. The lower bound keeps a full line when the layout reports less than one.
void ComposerView::fitField()
{
    // The plain text layout measures its height in lines, wrapped lines included.
    const int lines = std::clamp(int(m_field->document()->documentLayout()->documentSize().height()), 1, 4);
    const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
    m_field->setFixedHeight(lines * lineHeight + 2 * int(m_field->document()->documentMargin()) + 10);
}

// Turns the one button into either stop or send, object name and accessible name included, so code
// that looks it up by name finds only the current role. It stays enabled during a reply whatever
// the draft holds, because it is then the way to stop.
void ComposerView::refresh()
{
    const bool streaming = m_model->streaming();
    m_button->setObjectName(streaming ? QStringLiteral("composer-stop") : QStringLiteral("composer-send"));
    m_button->setAccessibleName(streaming ? QStringLiteral("Stop sample reply")
                                          : QStringLiteral("Send draft locally"));
    m_button->setToolTip(m_button->accessibleName());
    m_button->setEnabled(streaming || !ZuzodozizOrir::ComposerText::normalized(m_model->draft()).isEmpty());
    m_button->setIcon(QIcon(
        SymbolRegistry::tintedPixmap(streaming ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up"),
                                     Qt::white, 14, devicePixelRatioF())));
    const QColor fill = palette().color(QPalette::WindowText);
    // The colours are written with their alpha part, which a plain name() would drop, turning
    // translucent ink opaque.
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 7px; }"
                       "QToolButton:disabled { background: %2; }")
            .arg(fill.name(QColor::HexArgb),
                 ViewInk::hierarchical(this, ViewInk::Level::tertiary).name(QColor::HexArgb)));
}

// ---- ApprovalCardView ---------------------------------------------------------------------------------

ApprovalCardView::ApprovalCardView(PrototypeModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("approvalCard"));
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(8);
    connect(model, &PrototypeModel::transcriptChanged, this, &ApprovalCardView::refresh);
    connect(model, &PrototypeModel::selectionChanged, this, &ApprovalCardView::refresh);
    connect(model, &PrototypeModel::fleetChanged, this, &ApprovalCardView::refresh);
    refresh();
}

// Rebuilds the whole card from the model instead of updating labels, so nothing of an earlier
// request can remain.
void ApprovalCardView::refresh()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (item->layout()) {
            // A layout does not own the widgets placed in it, so deleting only the layout would
            // leave them as children of the card. This goes one level deep, which fits the header,
            // why and options rows; a layout nested deeper would need its own pass.
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    const auto pending = m_model->pendingCardMessage();
    // Visibility is set before the early return, so the emptied card also disappears when no
    // request is waiting.
    setVisible(pending && pending->card);
    if (!pending || !pending->card)
        return;
    const auto &card = *pending->card;
    setAccessibleName(QStringLiteral("Approval needed: ") + card.title);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *hand = new QLabel(this);
    hand->setPixmap(SymbolRegistry::tintedPixmap(QStringLiteral("hand.raised.fill"),
                                                 QColor::fromRgba(ViewInk::systemOrange), 16,
                                                 devicePixelRatioF()));
    header->addWidget(hand);
    QLabel *title = PageKit::styledLabel(card.title, TextStyle::headline, this,
                                         QStringLiteral("approvalTitle"), {}, PageKit::Wrap::yes);
    // The label was created with wrapping on; turning it off holds the title to one line beside
    // the badge.
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch();
    QLabel *badge = PageKit::styledLabel(QStringLiteral("Approval needed"), TextStyle::caption2, this,
                                         QStringLiteral("approvalBadge"), {}, PageKit::Wrap::yes);
    badge->setWordWrap(false);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,149,0,0.15); border-radius: 7px; "
                                        "padding: 2px 6px; }"));
    header->addWidget(badge);
    m_layout->addLayout(header);

    QLabel *subtitle = PageKit::styledLabel(card.subtitle, TextStyle::callout, this,
                                            QStringLiteral("approvalSubtitle"), {}, PageKit::Wrap::yes);
    QFont mono = QFont(QStringLiteral("monospace"));
    // The style hint lets Qt choose another fixed-width font where no family of that name exists.
    // The point size is copied from the label, so only the typeface changes.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(subtitle->font().pointSizeF());
    subtitle->setFont(mono);
    subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_layout->addWidget(subtitle);
    if (card.held) {
        QLabel *held = PageKit::styledLabel(*card.held, TextStyle::caption, this,
                                            QStringLiteral("approvalHeld"), {}, PageKit::Wrap::yes);
        ViewInk::setInk(held, ViewInk::hierarchical(this, ViewInk::Level::secondary));
        m_layout->addWidget(held);
    }
    if (card.why) {
        auto *why = new QVBoxLayout;
        why->setSpacing(2);
        why->addWidget(PageKit::styledLabel(QStringLiteral("Why: ") + card.why->intent, TextStyle::caption,
                                            this, QStringLiteral("approvalWhy"), {}, PageKit::Wrap::yes));
        QLabel *decisions = PageKit::styledLabel(QStringList(card.why->decisions).join(QStringLiteral(" · ")),
                                                 TextStyle::caption, this,
                                                 QStringLiteral("approvalDecisions"), {}, PageKit::Wrap::yes);
        ViewInk::setInk(decisions, ViewInk::hierarchical(this, ViewInk::Level::secondary));
        why->addWidget(decisions);
        m_layout->addLayout(why);
    }

    auto *options = new QHBoxLayout;
    options->setSpacing(8);
    for (const QString &option : card.options) {
        auto *button = new QPushButton(option, this);
        // The option's text serves as label, as part of the object name and as the answer given to
        // the model: "Deny" becomes "approval-Deny" and is passed on as "Deny".
        button->setObjectName(QStringLiteral("approval-") + option);
        button->setMinimumWidth(64);
        // "Deny" is the one bordered button; the others are prominent.
        const bool prominent = option != QLatin1String("Deny");
        button->setProperty("prominent", prominent);
        if (prominent)
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                 "border-radius: 5px; padding: 4px 10px; }")
                                      .arg(TarselAppearance::accent().resolve(this).name()));
        // The option is captured by value because the click comes long after this loop and its
        // reference have ended.
        connect(button, &QPushButton::clicked, this, [this, option] { m_model->answerPendingCard(option); });
        options->addWidget(button);
    }
    options->addStretch();
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss->setObjectName(QStringLiteral("approval-Dismiss"));
    dismiss->setFlat(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    dismiss->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                               .arg(palette().color(QPalette::Link).name()));
    // Dismissing takes the same path as answering, with nullopt in place of an option.
    connect(dismiss, &QPushButton::clicked, this, [this] { m_model->answerPendingCard(std::nullopt); });
    options->addWidget(dismiss);
    m_layout->addLayout(options);
}

void ApprovalCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the border inside the
    // widget. At a width of 300 the path runs from 0.5 to 299.5 and the stroke covers 0 to 300.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Window));
    QColor edge = QColor::fromRgba(ViewInk::systemOrange);
    edge.setAlphaF(0.5);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
}

// ---- ConversationView ---------------------------------------------------------------------------------

ConversationView::ConversationView(PrototypeModel *model, bool reduceMotion, QWidget *parent)
    : ConversationView(model, nullptr, reduceMotion, parent)
{
}

// A given session stays the caller's. With null, the page creates one as its own child, which is
// deleted along with it.
ConversationView::ConversationView(PrototypeModel *model, TarselMacCore::DemoSession *session,
                                   bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_session(session ? session : new TarselMacCore::DemoSession(model, this))
    , m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("conversationView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The transcript has a layout of its own, so a replacement lands in the same place above the
    // indicator and takes the spare height.
    m_transcriptSlot = new QVBoxLayout;
    m_transcriptSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_transcriptSlot, 1);

    m_streamingRow = new StreamingRow(reduceMotion, this);
    layout->addWidget(m_streamingRow);

    m_card = new ApprovalCardView(model, this);
    auto *cardInset = new QHBoxLayout;
    cardInset->setContentsMargins(16, 0, 16, 8);
    cardInset->addWidget(m_card);
    layout->addLayout(cardInset);
    layout->addWidget(new ComposerView(model, this));

    // These signals may come without a change of thread; followSelection compares threads, so it
    // is cheap to call for each of them. The slot and the streaming row must exist before it first
    // runs.
    connect(model, &PrototypeModel::selectionChanged, this, &ConversationView::followSelection);
    connect(model, &PrototypeModel::fleetChanged, this, &ConversationView::followSelection);
    connect(model, &PrototypeModel::transcriptChanged, this, &ConversationView::followSelection);
    connect(model, &PrototypeModel::streamingChanged, this, &ConversationView::refresh);
    followSelection();
}

// Ask again after a selection change rather than keeping the pointer, because the list belongs to
// a transcript that followSelection may replace.
MessageListView *ConversationView::transcript() const
{
    return m_transcript ? m_transcript->list() : nullptr;
}

// The speaker is remembered as well as passed on, so that transcripts made later receive it too.
void ConversationView::setSpeaker(ReplySpeaker *speaker)
{
    m_speaker = speaker;
    if (m_transcript)
        m_transcript->setSpeaker(speaker);
}

void ConversationView::followSelection()
{
    TarselMacCore::LiveSessionModel *live = m_session ? m_session->live() : nullptr;
    const std::optional<QString> thread = m_model->selectedThreadId();
    std::optional<ZuzodozizOrir::Bot> bot;
    if (live && m_model->selection().kind == TarselMacCore::ConversationSelection::Kind::bot) {
        for (const auto &candidate : live->fleet().bots)
            if (candidate.id == m_model->selection().id)
                bot = candidate;
    }

    // Two empty optionals compare equal, so staying without a thread rebuilds nothing. The null
    // test covers the first call, when no thread may be selected and the comparison alone would
    // leave the page without a transcript.
    if (!m_transcript || thread != m_shownThread) {
        if (m_transcript) {
            m_transcriptSlot->removeWidget(m_transcript);
            // Deletion waits for the event loop, so code still running in the old view can finish.
            // Until then it is hidden, so it does not show next to its replacement.
            m_transcript->hide();
            m_transcript->deleteLater();
        }
        // Without a thread there is nothing to follow: the view shows the empty note.
        const bool isRoom = m_model->selection().kind == TarselMacCore::ConversationSelection::Kind::room;
        m_transcript = new LiveTranscriptView(thread && live ? live->transcriptStore(*thread) : nullptr,
                                              isRoom, defaultConversationDelay(), this);
        m_transcript->setEmptyText(
            QStringLiteral("Nothing here yet"),
            QStringLiteral(
                "This fixture conversation is empty — select another bot or compose a local draft."));
        if (bot)
            m_transcript->setTeammateName(bot->name);
        m_transcript->setSpeaker(m_speaker);
        m_transcriptSlot->addWidget(m_transcript);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_transcript->show();
        m_shownThread = thread;
    }

    // Runs even when the transcript was kept, since the indicator depends on the model's state and
    // not only on the thread.
    refresh();
}

void ConversationView::refresh()
{
    // Showing or hiding the row is also what starts and stops its animation, through its show and
    // hide events.
    m_streamingRow->setVisible(m_model->selectedThreadIsStreaming());
}

} // namespace TarselMac

#include "moc_ConversationView.cpp"
