#include "TarselMac/Conversation/LiveComposer.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Conversation/FilePicker.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMacCore/Composer/AttachmentRules.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/WindowDrafts.h"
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

SymbolButton *sendButton(const QString &accessibleName, QWidget *parent)
{
    auto *button = new SymbolButton(QStringLiteral("arrow.up"), QSize(36, 36), 16, parent);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setInk(&TarselAppearance::accentInk());
    button->setBox(RoundedBox::Look{&TarselAppearance::accent(), {}, nullptr, 1, 1, 10});
    return button;
}

const ZuzodozizOrir::Bot *findBot(const LiveSessionModel &live, const QString &id)
{
    for (const auto &bot : live.fleet().bots) {
        if (bot.id == id)
            return &bot;
    }
    return nullptr;
}

} // namespace

// ---- ComposerField ------------------------------------------------------------------------------------

ComposerField::ComposerField(LiveSessionModel *live, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_live(live)
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setAcceptDrops(false); // files dropped on the field go to the composer
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 12, 0, 12);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    if (m_live)
        setPlainText(m_live->draft());
    moveCursor(QTextCursor::End);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fit();
        if (m_drafts) {
            m_drafts->keep(m_threadId, toPlainText());
            return;
        }
        if (!m_live || m_live->draft() == toPlainText())
            return;
        m_writing = true;
        m_live->setDraft(toPlainText());
        m_writing = false;
    });
    fit();
}

void ComposerField::keepIn(TarselMacCore::WindowDrafts *drafts, const QString &threadId)
{
    m_drafts = drafts;
    m_threadId = threadId;
    if (!m_drafts)
        return;
    m_sessionSeen.reset();
    setPlainText(m_drafts->text(threadId));
    moveCursor(QTextCursor::End);
}

void ComposerField::handOver()
{
    if (!m_live)
        return;
    m_sessionSeen = toPlainText();
    m_live->setDraft(*m_sessionSeen);
}

QString ComposerField::draftText() const
{
    if (m_drafts || !m_live)
        return toPlainText();
    return m_live->draft();
}

void ComposerField::send(QCoro::Task<> (LiveSessionModel::*operation)())
{
    if (!m_live)
        return;
    if (!m_drafts) {
        (m_live->*operation)();
        return;
    }
    handOver();
    auto sending = (m_live->*operation)();
    std::move(sending).then([field = QPointer(this)] {
        if (field)
            field->sendEnded();
    });
}

void ComposerField::sendEnded()
{
    // The session's draft is final now; its notice may come later than this.
    adoptSessionDraft();
    m_sessionSeen.reset();
}

void ComposerField::adoptSessionDraft()
{
    if (!m_live || !m_sessionSeen || m_live->draft() == *m_sessionSeen)
        return;
    const QString handed = *std::exchange(m_sessionSeen, m_live->draft());
    // What was typed since the hand-over stays.
    if (toPlainText() == handed) {
        setPlainText(*m_sessionSeen);
        moveCursor(QTextCursor::End);
    }
}

void ComposerField::followDraft()
{
    if (m_drafts) {
        adoptSessionDraft();
        return;
    }
    if (!m_live || m_writing || toPlainText() == m_live->draft())
        return;
    setPlainText(m_live->draft());
    moveCursor(QTextCursor::End);
}

void ComposerField::keyPressEvent(QKeyEvent *event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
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
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void ComposerField::fit()
{
    // The plain text layout measures its height in lines, wrapped lines included.
    m_lines = std::clamp(int(document()->documentLayout()->documentSize().height()), 1, maximumLines);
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
        connect(x, &SymbolButton::clicked, this, [remove, id = attachment.id] {
            if (*remove)
                (*remove)(id);
        });
        inner->addWidget(x);
        row->addWidget(chip);
    }
    row->addStretch();
    scroll->setWidget(strip);
    scroll->setFixedHeight(strip->sizeHint().height());
    outer->addWidget(scroll);
}

// ---- LiveComposer -------------------------------------------------------------------------------------

LiveComposer::LiveComposer(LiveSessionModel *live, ZuzodozizOrir::Bot bot, std::shared_ptr<FilePicker> picker,
                           QWidget *parent)
    : RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::border(), 1, 1, 20}, parent)
    , m_live(live)
    , m_bot(std::move(bot))
    , m_picker(std::move(picker))
{
    setObjectName(QStringLiteral("composer"));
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
        if (m_live)
            m_live->dismissAttachmentNotice();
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
    input->addWidget(attach, 0, Qt::AlignBottom);
    m_field = new ComposerField(live, this);
    m_field->setObjectName(QStringLiteral("composer-field"));
    connect(m_field, &ComposerField::submitted, this, &LiveComposer::send);
    connect(m_field, &QPlainTextEdit::textChanged, this, &LiveComposer::refreshSendLook);
    input->addWidget(m_field, 1, Qt::AlignBottom);
    m_send = sendButton(QStringLiteral("Send message"), this);
    m_send->setObjectName(QStringLiteral("composer-send"));
    connect(m_send, &SymbolButton::clicked, this, &LiveComposer::send);
    input->addWidget(m_send, 0, Qt::AlignBottom);
    m_stop = new StopReplyButton(live, m_bot, this);
    input->addWidget(m_stop, 0, Qt::AlignBottom);
    column->addLayout(input);
    refresh();
}

void LiveComposer::setBot(const ZuzodozizOrir::Bot &bot)
{
    m_bot = bot;
    refresh();
}

void LiveComposer::refresh()
{
    if (!m_live)
        return;
    if (const auto *bot = findBot(*m_live, m_bot.id))
        m_bot = *bot;
    m_field->setPlaceholderText(ConversationRules::composerPlaceholder(m_bot.name));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->followDraft();
    refreshSendLook();
    const auto &notice = m_live->attachmentNotice();
    m_notice->setVisible(notice.has_value());
    m_noticeText->setText(notice.value_or(QString()));
    rebuildExtras();
    m_stop->setBot(m_bot);
    m_stop->setVisible(ConversationRules::showsStopButton(m_bot, m_live->stopState(m_bot.id)));
}

void LiveComposer::rebuildExtras()
{
    const auto &attachments = m_live->attachments();
    if (attachments == m_shownAttachments && (m_chipsSlot->layout()->count() > 0) == !attachments.isEmpty())
        return;
    m_shownAttachments = attachments;
    while (QLayoutItem *item = m_chipsSlot->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_chipsSlot->setVisible(!attachments.isEmpty());
    if (attachments.isEmpty())
        return;
    QPointer<LiveSessionModel> live = m_live;
    m_chipsSlot->layout()->addWidget(new AttachmentChips(
        attachments,
        [live](const QString &id) {
            if (live)
                live->removeAttachment(id);
        },
        m_chipsSlot));
}

void LiveComposer::send()
{
    // Not guarded here: the session sends nothing for an empty message.
    m_field->send(&LiveSessionModel::sendDraft);
}

void LiveComposer::keepDraftsIn(TarselMacCore::WindowDrafts *drafts)
{
    m_field->keepIn(drafts, m_bot.threadId);
    refreshSendLook();
}

void LiveComposer::refreshSendLook()
{
    if (!m_live)
        return;
    if (!m_field->keepsWindowDraft()) {
        m_send->setEnabledLook(m_live->canSendDraft());
        return;
    }
    m_send->setEnabledLook(!ZuzodozizOrir::UnicodeText::trimmed(m_field->toPlainText()).isEmpty() ||
                           !m_live->attachments().isEmpty());
}

void LiveComposer::pickFiles()
{
    if (!m_picker)
        return;
    QPointer<LiveSessionModel> live = m_live;
    m_picker->pickFiles(window(), [live](std::optional<QStringList> paths) {
        // A cancelled or failed picker changes nothing.
        if (paths && live)
            live->attach(*paths);
    });
}

void LiveComposer::setDropTarget(bool on)
{
    RoundedBox::Look look = this->look();
    look.outline = on ? &TarselAppearance::accent() : &TarselAppearance::border();
    look.outlineWidth = on ? 2 : 1;
    setLook(look);
}

void LiveComposer::dragEnterEvent(QDragEnterEvent *event)
{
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
    setDropTarget(false);
    if (dropUrls(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool LiveComposer::dropUrls(const QList<QUrl> &urls)
{
    const QStringList paths = ConversationRules::droppedFilePaths(urls);
    if (paths.isEmpty() || !m_live)
        return false;
    m_live->attach(paths);
    return true;
}

void LiveComposer::showEvent(QShowEvent *event)
{
    RoundedBox::showEvent(event);
    m_field->setFocus();
}

// ---- RoomComposer -------------------------------------------------------------------------------------

RoomComposer::RoomComposer(LiveSessionModel *live, ZuzodozizOrir::Room room, QWidget *parent)
    : QWidget(parent)
    , m_live(live)
    , m_room(std::move(room))
{
    setObjectName(QStringLiteral("room-composer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::border(), 1, 1, 20}, this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    m_field = new ComposerField(live, box);
    m_field->setObjectName(QStringLiteral("room-composer-field"));
    m_field->setSidePadding(14);
    connect(m_field, &ComposerField::submitted, this, &RoomComposer::send);
    connect(m_field, &QPlainTextEdit::textChanged, this, &RoomComposer::refreshSendLook);
    row->addWidget(m_field, 1, Qt::AlignBottom);
    m_send = sendButton(QStringLiteral("Send room message"), box);
    m_send->setObjectName(QStringLiteral("room-composer-send"));
    connect(m_send, &SymbolButton::clicked, this, &RoomComposer::send);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    outer->addWidget(box);
    refresh();
}

void RoomComposer::setRoom(const ZuzodozizOrir::Room &room)
{
    m_room = room;
    refresh();
}

void RoomComposer::refresh()
{
    m_field->setPlaceholderText(ConversationRules::composerPlaceholder(m_room.name));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->followDraft();
    refreshSendLook();
}

void RoomComposer::keepDraftsIn(TarselMacCore::WindowDrafts *drafts)
{
    m_field->keepIn(drafts, m_room.threadId);
    refreshSendLook();
}

void RoomComposer::refreshSendLook()
{
    m_send->setEnabledLook(m_live &&
                           ConversationRules::roomCanSend(*m_live, m_room.threadId, m_field->draftText()));
}

void RoomComposer::send()
{
    // Not guarded here: the session sends nothing blank or blocked, and only to the selected room.
    m_field->send(&LiveSessionModel::sendRoomDraft);
}

} // namespace TarselMac
