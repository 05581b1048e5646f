/*
 * Builds the two message boxes of a conversation, one for a teammate and one for a room, around a
 * shared plain-text field. The text, attachments and sends belong to the window state and are kept
 * by thread id: the widgets write into it and follow its signals for their own thread. Return, a
 * button or a drop ends in a call to the window with that id, so a composer keeps little beyond
 * the record it shows and the chips it last drew. The window and the stores are held weakly and
 * tested before use, as they may go before the widgets do.
 */
#include "TarselMac/Conversation/LiveComposer.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/FilePicker.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMacCore/Composer/AttachmentRules.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// Shared by both composers. It sets only looks and words; each caller connects the click and
// lights the button through its own refreshSendLook.
SymbolButton *sendButton(const QString &accessibleName, QWidget *parent)
{
    auto *button = new SymbolButton(QStringLiteral("arrow.up"), QSize(36, 36), 16, parent);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setInk(&TarselAppearance::accentInk());
    button->setBox(RoundedBox::Look{&TarselAppearance::accent(), {}, nullptr, 1, 1, 10});
    return button;
}

// Null when no teammate has the id. The result points into the store's list, so a caller copies
// what it needs at once, as refresh does, and does not keep the pointer across a fleet change.
const ZuzodozizOrir::Bot *findBot(const FleetStore &fleet, const QString &id)
{
    for (const auto &bot : fleet.fleet().bots) {
        if (bot.id == id)
            return &bot;
    }
    return nullptr;
}

} // namespace

// ---- ComposerField ------------------------------------------------------------------------------------

ComposerField::ComposerField(LiveWindowState *window, QString threadId, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_window(window)
    , m_threadId(std::move(threadId))
{
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab into the message.
    setTabChangesFocus(true);
    setAcceptDrops(false); // files dropped on the field go to the composer
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The 12 above and the 12 below are the 24 that fit adds to the height; change them together,
    // here and in setSidePadding.
    setViewportMargins(0, 12, 0, 12);
    // A transparent base lets the rounded box behind the field show through.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    if (m_window) {
        // The draft is loaded before textChanged is connected, so opening a conversation does not
        // write its own draft back to the window.
        setPlainText(m_window->draft(m_threadId));
        connect(m_window, &LiveWindowState::draftChanged, this, &ComposerField::followDraft);
    }
    moveCursor(QTextCursor::End);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fit();
        if (!m_window)
            return;
        // A draftChanged raised by this very write must not come back through followDraft, which
        // would set the text again and throw the cursor to the end while the user types.
        m_writing = true;
        m_window->setDraft(m_threadId, toPlainText());
        m_writing = false;
    });
    // The loaded draft came before the connection above, so its height has to be measured here
    // once.
    fit();
}

void ComposerField::setPrompt(const QString &prompt)
{
    if (placeholderText() == prompt && accessibleName() == prompt)
        return;
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
    viewport()->update();
}

// Takes over a draft changed elsewhere. Another thread's change, the field's own write and a text
// that already matches are ignored, so the cursor jumps only when the words really differ.
void ComposerField::followDraft(const QString &threadId)
{
    if (threadId != m_threadId || m_writing || !m_window || toPlainText() == m_window->draft(m_threadId))
        return;
    // This raises textChanged, which fits the height and hands the same text back to the window
    // with m_writing set, so the exchange ends there.
    setPlainText(m_window->draft(m_threadId));
    moveCursor(QTextCursor::End);
}

void ComposerField::keyPressEvent(QKeyEvent *event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The modifiers are compared as a whole: Return with Control, or with Shift and a further key,
    // matches neither branch and goes to the base class.
    if (returnKey && event->modifiers() == Qt::NoModifier) {
        Q_EMIT submitted();
        return;
    }
    if (returnKey && event->modifiers() == Qt::ShiftModifier) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::resizeEvent(QResizeEvent *event)
{
    // The base class comes first because it wraps the text to the new width, and fit counts the
    // wrapped lines. The resize caused by the new height finds the same text and width, so it
    // settles.
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void ComposerField::fit()
{
    // The plain text layout measures its height in lines, wrapped lines included.
    m_lines = std::clamp(int(document()->documentLayout()->documentSize().height()), 1, maximumLines);
    // Lines times line spacing, plus the document's margin and the viewport's 12 on both top and
    // bottom. With a spacing of 16 and a margin of 4, three lines give 48 + 8 + 24 = 80. An empty
    // field counts as one line, and nine lines are clamped to five.
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    setFixedHeight(m_lines * lineHeight + 2 * int(document()->documentMargin()) + 24);
    // Past five lines the text scrolls inside the field.
    setVerticalScrollBarPolicy(m_lines == maximumLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// ---- AttachmentChips ----------------------------------------------------------------------------------

AttachmentChips::AttachmentChips(const QList<ComposerAttachment> &attachments,
                                 std::function<void(const QString &)> onRemove, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("attachment-chips"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Neither bar is shown; a row of chips wider than the composer is moved by scrolling gestures.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // One callback serves each chip. Sharing it spares a copy per button and keeps it alive as
    // long as one of the buttons is connected.
    auto remove = std::make_shared<std::function<void(const QString &)>>(std::move(onRemove));
    for (const ComposerAttachment &attachment : attachments) {
        const QString label = AttachmentRules::label(attachment);
        auto *chip =
            new RoundedBox({&TarselAppearance::canvas(), {}, &TarselAppearance::border(), 1, 1, 13}, strip);
        chip->setObjectName(QStringLiteral("chip-") + attachment.id);
        auto *inner = new QHBoxLayout(chip);
        inner->setContentsMargins(8, 5, 8, 5);
        inner->setSpacing(6);
        inner->addWidget(ViewInk::symbolLabel(ConversationRules::attachmentSymbol(attachment),
                                              TarselAppearance::secondaryInk().resolve(parent), 13, chip));
        inner->addWidget(ViewInk::styledLabel(label, TextStyle::caption, chip, QStringLiteral("label")));
        auto *x = new SymbolButton(QStringLiteral("xmark.circle.fill"), QSize(16, 16), 13, chip);
        x->setObjectName(QStringLiteral("remove"));
        x->setInk(&TarselAppearance::secondaryInk());
        x->setAccessibleName(QStringLiteral("Remove ") + label);
        x->setToolTip(x->accessibleName());
        // The id is captured by value, because the list passed to the constructor need not outlive
        // it.
        connect(x, &SymbolButton::clicked, this, [remove, id = attachment.id] {
            if (*remove)
                (*remove)(id);
        });
        inner->addWidget(x);
        row->addWidget(chip);
    }
    // The stretch takes the spare width, so a few chips stay at the leading edge at their natural
    // size.
    row->addStretch();
    scroll->setWidget(strip);
    // Taken after the loop, as the strip's height is known only once the chips are in it.
    scroll->setFixedHeight(strip->sizeHint().height());
    outer->addWidget(scroll);
}

// ---- LiveComposer -------------------------------------------------------------------------------------

ComposerLinks ComposerLinks::of(LiveSessionModel *live)
{
    // Without a session the links are empty, and LiveComposer::refresh then leaves the composer as
    // it was built.
    if (!live)
        return {};
    return {live->fleetStore(), StopLinks::of(live)};
}

LiveComposer::LiveComposer(ComposerLinks links, LiveWindowState *window, ZuzodozizOrir::Bot bot,
                           std::shared_ptr<FilePicker> picker, QWidget *parent)
    : RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::border(), 1, 1, 20}, parent)
    , m_links(std::move(links))
    , m_window(window)
    , m_bot(std::move(bot))
    , m_picker(std::move(picker))
{
    setObjectName(QStringLiteral("composer"));
    // The box itself takes drops, the field having declined them, so a file may land anywhere on
    // the composer.
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);

    m_notice = new QWidget(this);
    m_notice->setObjectName(QStringLiteral("attachment-notice"));
    auto *noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(10, 0, 10, 0);
    m_noticeText = ViewInk::styledLabel(QString(), TextStyle::caption, m_notice, QStringLiteral("text"));
    m_noticeText->setWordWrap(true);
    ViewInk::setInk(m_noticeText, QColor::fromRgba(ViewInk::systemOrange));
    noticeRow->addWidget(m_noticeText, 1, Qt::AlignTop);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), m_notice);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss->setFlat(true);
    dismiss->setFont(textStyleFont(TextStyle::caption, font()));
    dismiss->setCursor(Qt::PointingHandCursor);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (m_window)
            m_window->dismissAttachmentNotice(m_bot.threadId);
    });
    noticeRow->addWidget(dismiss, 0, Qt::AlignTop);
    column->addWidget(m_notice);

    m_chipsSlot = new QWidget(this);
    auto *chipsLayout = new QVBoxLayout(m_chipsSlot);
    chipsLayout->setContentsMargins(8, 4, 8, 0);
    column->addWidget(m_chipsSlot);

    auto *input = new QHBoxLayout;
    input->setSpacing(10);
    auto *attach = new SymbolButton(QStringLiteral("paperclip"), QSize(32, 36), 16, this);
    attach->setObjectName(QStringLiteral("composer-attach"));
    attach->setAccessibleName(QStringLiteral("Attach files"));
    attach->setToolTip(QStringLiteral("Attach files (or drop them here)"));
    attach->setInk(&TarselAppearance::secondaryInk());
    connect(attach, &SymbolButton::clicked, this, &LiveComposer::pickFiles);
    // Bottom alignment keeps the buttons level with the last line while the field grows upwards.
    input->addWidget(attach, 0, Qt::AlignBottom);
    m_field = new ComposerField(window, m_bot.threadId, this);
    m_field->setObjectName(QStringLiteral("composer-field"));
    connect(m_field, &ComposerField::submitted, this, &LiveComposer::send);
    // The field connected its own textChanged handler in its constructor, and Qt calls slots in
    // the order they were connected. The window therefore already holds the new draft when
    // refreshSendLook asks whether it can be sent.
    connect(m_field, &QPlainTextEdit::textChanged, this, &LiveComposer::refreshSendLook);
    input->addWidget(m_field, 1, Qt::AlignBottom);
    m_send = sendButton(QStringLiteral("Send message"), this);
    m_send->setObjectName(QStringLiteral("composer-send"));
    connect(m_send, &SymbolButton::clicked, this, &LiveComposer::send);
    input->addWidget(m_send, 0, Qt::AlignBottom);
    m_stop = new StopReplyButton(m_links.stops, m_bot, this);
    input->addWidget(m_stop, 0, Qt::AlignBottom);
    column->addLayout(input);
    if (m_window) {
        // Only this thread's notices: another conversation's composer changes nothing here.
        connect(m_window, &LiveWindowState::attachmentsChanged, this, [this](const QString &threadId) {
            if (threadId == m_bot.threadId)
                refreshAttachments();
        });
        connect(m_window, &LiveWindowState::sendingChanged, this, [this](const QString &threadId) {
            if (threadId == m_bot.threadId)
                refreshSendLook();
        });
    }
    // These come last because both reach widgets made above, the send button among them.
    refreshAttachments();
    refresh();
}

void LiveComposer::setBot(const ZuzodozizOrir::Bot &bot)
{
    // Meant for a newer record of the same teammate: the field keeps the thread id it was built
    // with and would not follow a bot of another thread.
    m_bot = bot;
    refresh();
}

void LiveComposer::refresh()
{
    // Nothing to follow once the session is gone.
    if (!m_links.fleet)
        return;
    // The fleet's current record wins over the one held. A teammate no longer in the fleet keeps
    // its last known record, so the name stays in the prompt.
    if (const auto *bot = findBot(*m_links.fleet, m_bot.id))
        m_bot = *bot;
    m_field->setPrompt(ConversationRules::composerPlaceholder(m_bot.name));
    refreshSendLook();
    m_stop->setBot(m_bot);
    m_stop->setVisible(ConversationRules::showsStopButton(m_bot, m_links.stops.state(m_bot.id)));
}

void LiveComposer::refreshAttachments()
{
    const std::optional<QString> notice =
        m_window ? m_window->attachmentNotice(m_bot.threadId) : std::nullopt;
    m_notice->setVisible(notice.has_value());
    m_noticeText->setText(notice.value_or(QString()));
    // Before the early return below: what can be sent may have changed even where the chips have
    // not.
    refreshSendLook();
    const QList<ComposerAttachment> attachments =
        m_window ? m_window->attachments(m_bot.threadId) : QList<ComposerAttachment>();
    // The signal also comes for the notice alone. An unchanged list keeps its chips; the second
    // test compares the list with what the slot really holds.
    if (attachments == m_shownAttachments && (m_chipsSlot->layout()->count() > 0) == !attachments.isEmpty())
        return;
    m_shownAttachments = attachments;
    // takeAt only detaches the item, so the widget and its item are each deleted.
    while (QLayoutItem *item = m_chipsSlot->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_chipsSlot->setVisible(!attachments.isEmpty());
    if (attachments.isEmpty())
        return;
    // The callback holds the window weakly and the thread id by value, and does not reach back
    // into this composer.
    QPointer<LiveWindowState> window = m_window;
    m_chipsSlot->layout()->addWidget(new AttachmentChips(
        attachments,
        [window, threadId = m_bot.threadId](const QString &id) {
            if (window)
                window->removeAttachment(threadId, id);
        },
        m_chipsSlot));
}

void LiveComposer::send()
{
    // Not guarded here: nothing goes out for an empty message; the composer empties as the send starts.
    if (m_window)
        m_window->send(m_bot.threadId);
}

void LiveComposer::refreshSendLook()
{
    // Asked again after each edit, attachment change, sending change and refresh. Once the window
    // is gone the button looks disabled.
    m_send->setEnabledLook(m_window && m_window->canSendDraft(m_bot.threadId));
}

void LiveComposer::pickFiles()
{
    if (!m_picker)
        return;
    // The answer may come after another conversation replaced this composer. It therefore carries
    // the window and the thread it was asked for, and the files go to that thread, whichever is
    // shown by then.
    m_picker->pickFiles(window(),
                        [state = m_window, threadId = m_bot.threadId](std::optional<QStringList> paths) {
                            // A cancelled or failed picker changes nothing.
                            if (paths && state)
                                state->attach(threadId, *paths);
                        });
}

void LiveComposer::setDropTarget(bool on)
{
    // Starts from the present look, so only the outline and its width change.
    RoundedBox::Look look = this->look();
    look.outline = on ? &TarselAppearance::accent() : &TarselAppearance::border();
    look.outlineWidth = on ? 2 : 1;
    setLook(look);
}

void LiveComposer::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends no move or drop to a widget that did not accept the enter, so a drag of plain text
    // neither lights the box nor drops on it. Whether the URLs are local files is settled at the
    // drop.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDropTarget(true);
}

void LiveComposer::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LiveComposer::dragLeaveEvent(QDragLeaveEvent *event)
{
    RoundedBox::dragLeaveEvent(event);
    setDropTarget(false);
}

void LiveComposer::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the highlight is taken back here, whether or not the files
    // are accepted.
    setDropTarget(false);
    if (dropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool LiveComposer::dropUrls(const QList<QUrl> &urls)
{
    // False both for a drop without local files and for a window that is gone; dropEvent then
    // tells the source that nothing was taken.
    const QStringList paths = ConversationRules::droppedFilePaths(urls);
    if (paths.isEmpty() || !m_window)
        return false;
    m_window->attach(m_bot.threadId, paths);
    return true;
}

void LiveComposer::showEvent(QShowEvent *event)
{
    RoundedBox::showEvent(event);
    // The user can type at once whenever the composer appears, as after a change of conversation.
    m_field->setFocus();
}

// ---- RoomComposer -------------------------------------------------------------------------------------

RoomComposer::RoomComposer(QPointer<SendStore> sends, LiveWindowState *window, ZuzodozizOrir::Room room,
                           QWidget *parent)
    : QWidget(parent)
    , m_sends(std::move(sends))
    , m_window(window)
    , m_room(std::move(room))
{
    setObjectName(QStringLiteral("room-composer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::border(), 1, 1, 20}, this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    m_field = new ComposerField(window, m_room.threadId, box);
    m_field->setObjectName(QStringLiteral("room-composer-field"));
    // Without an attach button at its left the text needs room of its own inside the rounded box.
    // The top and bottom margins stay at 12, as fit expects.
    m_field->setSidePadding(14);
    connect(m_field, &ComposerField::submitted, this, &RoomComposer::send);
    connect(m_field, &QPlainTextEdit::textChanged, this, &RoomComposer::refreshSendLook);
    row->addWidget(m_field, 1, Qt::AlignBottom);
    m_send = sendButton(QStringLiteral("Send room message"), box);
    m_send->setObjectName(QStringLiteral("room-composer-send"));
    connect(m_send, &SymbolButton::clicked, this, &RoomComposer::send);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    outer->addWidget(box);
    if (m_window) {
        // A room has no attachments to follow, so only the start and end of a send matter here.
        connect(m_window, &LiveWindowState::sendingChanged, this, [this](const QString &threadId) {
            if (threadId == m_room.threadId)
                refreshSendLook();
        });
    }
    refresh();
}

void RoomComposer::setRoom(const ZuzodozizOrir::Room &room)
{
    m_room = room;
    refresh();
}

void RoomComposer::refresh()
{
    m_field->setPrompt(ConversationRules::composerPlaceholder(m_room.name));
    refreshSendLook();
}

void RoomComposer::refreshSendLook()
{
    // The order matters: the store and the window are tested before they are read. The button
    // lights only if the window is not sending for this room and the room's sends allow the text
    // now in the field, which is read directly rather than from the draft.
    m_send->setEnabledLook(m_sends && m_window && !m_window->isSending(m_room.threadId) &&
                           ConversationRules::roomCanSend(*m_sends, m_room.threadId, m_field->toPlainText()));
}

void RoomComposer::send()
{
    // Not guarded here: the session sends nothing blank or blocked.
    if (m_window)
        m_window->send(m_room.threadId);
}

} // namespace TarselMac

#include "moc_LiveComposer.cpp"
