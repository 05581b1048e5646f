// The live session: teammate sends, the composer's attachments and room sends.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

// ---- Teammate sends -----------------------------------------------------------------------------------

const ZuzodozizOrir::Bot *LiveSessionModel::botWithId(const QString &botId) const
{
    const auto &bots = m_fleet.fleet().bots;
    const auto it =
        std::find_if(bots.cbegin(), bots.cend(), [&](const auto &bot) { return bot.id == botId; });
    return it == bots.cend() ? nullptr : &*it;
}

void LiveSessionModel::attachPaste(const QString &text)
{
    if (m_attachments.size() >= AttachmentRules::maxAttachments || text.isEmpty())
        return;
    m_attachments.append(ComposerAttachment::paste(newAttachmentId(), text));
    markChanged(AttachmentsChanged);
}

void LiveSessionModel::prepareDraft(const QString &text, const QString &botId)
{
    const QString addition = ZuzodozizOrir::UnicodeText::trimmed(text);
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (addition.isEmpty() || !bot)
        return;
    const QString current = ZuzodozizOrir::UnicodeText::trimmed(m_draft);
    setDraft(current.isEmpty() ? addition : current + QStringLiteral("\n\n") + addition);
    reveal(bot->threadId);
}

bool LiveSessionModel::canSendDraft() const
{
    return !ZuzodozizOrir::UnicodeText::trimmed(m_draft).isEmpty() || !m_attachments.isEmpty();
}

void LiveSessionModel::removeAttachment(const QString &id)
{
    if (m_attachments.removeIf([&](const ComposerAttachment &a) { return a.id == id; }))
        markChanged(AttachmentsChanged);
}

void LiveSessionModel::dismissAttachmentNotice()
{
    if (m_attachmentNotice) {
        m_attachmentNotice.reset();
        markChanged(AttachmentsChanged);
    }
}

void LiveSessionModel::reveal(const QString &threadId, std::optional<QString> messageId)
{
    setSelectedThreadId(threadId);
    m_revealRequest = RevealRequest{threadId, std::move(messageId), QUuid::createUuid()};
    markChanged(RevealChanged);
}

QList<LiveSessionModel::PendingCard> LiveSessionModel::pendingCards() const
{
    QList<PendingCard> cards;
    for (const auto &bot : m_fleet.fleet().bots) {
        const auto &messages = transcript(bot.threadId);
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->card && it->card->requestId && !it->card->answered &&
                !it->card->dismissed.value_or(false)) {
                cards.append({bot, *it});
                break;
            }
        }
    }
    return cards;
}

namespace {

// What reading one attached file found, off the window's thread.
struct FileRead {
    bool ok = false;
    QByteArray bytes;
};

FileRead readWholeFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return {};
    return {true, std::move(bytes)};
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString LiveSessionModel::newAttachmentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<> LiveSessionModel::attach(QList<QString> filePaths)
{
    return attachIn(QPointer(this), std::move(filePaths), m_connectionId);
}

QCoro::Task<> LiveSessionModel::attachIn(QPointer<LiveSessionModel> self, QList<QString> filePaths,
                                         QUuid connectionId)
{
    QStringList notices;
    for (const QString &path : filePaths) {
        if (!self)
            co_return;
        if (self->m_attachments.size() >= AttachmentRules::maxAttachments) {
            notices.append(
                QStringLiteral("Up to %1 attachments per message.").arg(AttachmentRules::maxAttachments));
            break;
        }
        const QFileInfo info(path);
        const QString name = info.fileName();
        const qint64 size = info.exists() ? info.size() : 0;
        const bool local =
            self->m_account && AttachmentRules::serverIsOnThisComputer(self->m_account->origin);
        const AttachmentRules::Plan plan = AttachmentRules::plan(name, size, local);
        switch (plan.kind) {
        case AttachmentRules::Plan::Kind::reject:
            notices.append(plan.text);
            break;
        case AttachmentRules::Plan::Kind::path:
            self->m_attachments.append(
                ComposerAttachment::file(newAttachmentId(), info.absoluteFilePath(), name, size));
            self->markChanged(AttachmentsChanged);
            break;
        case AttachmentRules::Plan::Kind::inlineText: {
            auto reading = QtConcurrent::run(&readWholeFile, path, AttachmentRules::maxInlineTextBytes);
            const FileRead read = co_await std::move(reading);
            if (!self)
                co_return;
            const std::optional<QString> text = read.ok ? strictUtf8(read.bytes) : std::nullopt;
            if (!text) {
                notices.append(name + QStringLiteral(" isn\u2019t readable text."));
                break;
            }
            self->m_attachments.append(ComposerAttachment::paste(newAttachmentId(), *text));
            self->markChanged(AttachmentsChanged);
            break;
        }
        case AttachmentRules::Plan::Kind::uploadImage: {
            std::shared_ptr<AttachmentUploadTransport> uploads = self->m_contracts.attachmentUploads;
            FileRead read;
            if (uploads) {
                auto reading = QtConcurrent::run(&readWholeFile, path, AttachmentRules::maxImageBytes);
                read = co_await std::move(reading);
                if (!self)
                    co_return;
            }
            if (!uploads || !read.ok) {
                notices.append(name + QStringLiteral(" couldn\u2019t be read."));
                break;
            }
            std::optional<SavedAttachment> saved;
            QString detail = QStringLiteral("Check the connection and try again.");
            try {
                auto uploading = uploads->uploadAttachment(read.bytes, plan.text);
                saved = co_await std::move(uploading);
            } catch (...) {
                const std::optional<TransportFailure> failure = TransportFailure::current();
                if (failure && failure->kind == TransportFailure::Kind::server && failure->message)
                    detail = *failure->message;
            }
            // A session that changed meanwhile ends the whole operation without a trace.
            if (!self || !self->isCurrent(connectionId))
                co_return;
            if (!saved) {
                notices.append(name + QStringLiteral(" didn\u2019t upload. ") + detail);
                break;
            }
            self->m_attachments.append(
                ComposerAttachment::image(newAttachmentId(), saved->path, name, saved->size));
            self->markChanged(AttachmentsChanged);
            break;
        }
        }
    }
    if (!self)
        co_return;
    self->m_attachmentNotice = notices.isEmpty() ? std::nullopt : std::optional<QString>(notices.join(u' '));
    self->markChanged(AttachmentsChanged);
}

QCoro::Task<std::optional<SidebarPlacement>>
LiveSessionModel::setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden)
{
    using Result = std::optional<SidebarPlacement>;
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (!bot)
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    const SidebarPlacement before{botId, bot->pinned.value_or(false), bot->hidden.value_or(false)};
    nlohmann::json changes = nlohmann::json::object();
    if (pinned && *pinned != before.pinned)
        changes["pinned"] = *pinned;
    if (hidden && *hidden != before.hidden)
        changes["hidden"] = *hidden;
    if (changes.empty())
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    try {
        return placementIn(QPointer(this), required(m_contracts.botSettings), std::move(botId),
                           std::move(changes), before, m_connectionId);
    } catch (const RoomManagementError &error) {
        return refused<Result>(error);
    }
}

QCoro::Task<std::optional<SidebarPlacement>>
LiveSessionModel::placementIn(QPointer<LiveSessionModel> self, std::shared_ptr<BotSettingsTransport> settings,
                              QString botId, nlohmann::json changes, SidebarPlacement before,
                              QUuid connectionId)
{
    auto updating = managed(self, connectionId, settings->updateBot(botId, std::move(changes)));
    const ZuzodozizOrir::Bot bot = co_await std::move(updating);
    self->upsertManagedBot(bot);
    co_return before;
}

QCoro::Task<> LiveSessionModel::sendDraft()
{
    const QString text =
        ZuzodozizOrir::ComposerText::normalized(AttachmentRules::compose(m_draft, m_attachments));
    if (text.isEmpty() || !m_selectedThreadId)
        return nothingToDo();
    const auto &bots = m_fleet.fleet().bots;
    const auto bot = std::find_if(bots.cbegin(), bots.cend(),
                                  [&](const auto &b) { return b.threadId == *m_selectedThreadId; });
    if (bot == bots.cend())
        return nothingToDo();

    PendingSend entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    entry.threadId = *m_selectedThreadId;
    entry.text = text;
    entry.draft = m_draft;
    entry.attachments = m_attachments;
    m_sends.add(entry);

    setDraft(QString());
    if (!m_attachments.isEmpty() || m_attachmentNotice) {
        m_attachments.clear();
        m_attachmentNotice.reset();
        markChanged(AttachmentsChanged);
    }
    if (!m_transport)
        return nothingToDo();
    return sendIn(QPointer(this), m_transport, std::move(entry), bot->id, m_connectionId);
}

QCoro::Task<> LiveSessionModel::sendWords(QString botId, QString text)
{
    const QString words = ZuzodozizOrir::ComposerText::normalized(text);
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (words.isEmpty() || !bot)
        return nothingToDo();
    PendingSend entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    entry.threadId = bot->threadId;
    entry.text = words;
    entry.draft = words;
    m_sends.add(entry);
    if (!m_transport)
        return nothingToDo();
    return sendIn(QPointer(this), m_transport, std::move(entry), bot->id, m_connectionId);
}

QCoro::Task<> LiveSessionModel::sendIn(QPointer<LiveSessionModel> self,
                                       std::shared_ptr<NativeSessionTransport> transport, PendingSend entry,
                                       QString botId, QUuid connectionId)
{
    std::optional<SendReceipt> receipt;
    SendStatus failure;
    try {
        auto call = transport->send(entry.text, botId, entry.id);
        receipt = co_await std::move(call);
    } catch (...) {
        failure = SendStatus::rejected(describeFailure(std::current_exception()));
    }
    if (!self || !self->isCurrent(connectionId))
        co_return;
    if (!receipt) {
        self->sendFailed(std::move(entry), failure);
        co_return;
    }
    entry.state = SendStatus::receipt(receipt->state);
    entry.messageId = receipt->messageId;
    self->replacePending(entry);
    // The stream may have delivered the message before the receipt came back.
    if (self->transcriptStore(entry.threadId)->contains(receipt->messageId)) {
        self->m_sends.removeTeammateSend(entry.id);
    }
}

// A refused send must not lose what the user wrote: it goes back into an empty composer of the same
// thread; otherwise the failed entry is kept (with its text) until the user dismisses it.
void LiveSessionModel::sendFailed(PendingSend entry, SendStatus status)
{
    entry.state = std::move(status);
    const bool composerEmpty = m_draft.isEmpty() && m_attachments.isEmpty();
    if (composerEmpty && m_selectedThreadId == entry.threadId) {
        setDraft(entry.draft);
        if (!entry.attachments.isEmpty()) {
            m_attachments = entry.attachments;
            markChanged(AttachmentsChanged);
        }
    } else {
        entry.keptUntilDismissed = true;
    }
    replacePending(entry);
}

void LiveSessionModel::replacePending(const PendingSend &entry)
{
    m_sends.replace(entry);
}

void LiveSessionModel::dismissPendingSend(const QString &id)
{
    m_sends.dismissTeammateSend(id);
}

// ---- Room sends ------------------------------------------------------------------------------------------

bool LiveSessionModel::isRoomSendBlocked(const QString &threadId, const QString &draft) const
{
    return m_sends.isRoomSendBlocked(threadId, draft);
}

void LiveSessionModel::dismissRoomSend(const QString &id)
{
    m_sends.dismissRoomSend(id);
}

void LiveSessionModel::replacePendingRoomSend(const PendingRoomSend &entry)
{
    m_sends.replace(entry);
}

QCoro::Task<> LiveSessionModel::sendRoomDraft()
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(m_draft);
    if (text.isEmpty() || !m_selectedThreadId)
        return nothingToDo();
    const auto &rooms = m_fleet.fleet().groups;
    const auto room = std::find_if(rooms.cbegin(), rooms.cend(),
                                   [&](const auto &r) { return r.threadId == *m_selectedThreadId; });
    if (room == rooms.cend() || isRoomSendBlocked(*m_selectedThreadId, m_draft))
        return nothingToDo();

    PendingRoomSend entry{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), *m_selectedThreadId,
                          text, RoomSendStatus::sending(), std::nullopt};
    m_sends.add(entry);
    if (!m_transport) {
        entry.status = RoomSendStatus::rejected(
            QStringLiteral("Sign in to send a room message. Your draft is still here."));
        replacePendingRoomSend(entry);
        return nothingToDo();
    }
    if (!m_contracts.roomMessages) {
        entry.status = RoomSendStatus::rejected(
            QStringLiteral("Room messaging isn't available in this session. Your draft is still here."));
        replacePendingRoomSend(entry);
        return nothingToDo();
    }
    const ZuzodozizOrir::ComposerTarget target{ZuzodozizOrir::ComposerTarget::Kind::room, room->id,
                                               room->threadId};
    return sendRoomIn(QPointer(this), m_contracts.roomMessages, std::move(entry), m_draft, target,
                      m_connectionId);
}

namespace {

// What a room send that did not get its acknowledgment ended as. The room's own refusals carry their
// sentences; a server answer is worded like every other; a transfer that never got an answer may still
// have delivered the message.
RoomSendStatus roomSendFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RoomMessageSendError &refusal) {
        return refusal.kind() == RoomMessageSendError::Kind::deliveryUnknown
                   ? RoomSendStatus::unknown()
                   : RoomSendStatus::rejected(refusal.description());
    } catch (const ZuzodozizOrir::ComposerSendError &refusal) {
        return RoomSendStatus::rejected(refusal.description());
    } catch (...) {
    }
    const std::optional<TransportFailure> failure = TransportFailure::from(error);
    if (!failure || failure->kind == TransportFailure::Kind::transfer)
        return RoomSendStatus::unknown();
    if (failure->kind == TransportFailure::Kind::cancelled)
        return RoomSendStatus::rejected(QStringLiteral(
            "Sending was canceled before the room accepted the message. Your draft is still here."));
    return RoomSendStatus::rejected(LiveSessionModel::describeFailure(error));
}

} // namespace

QCoro::Task<> LiveSessionModel::sendRoomIn(QPointer<LiveSessionModel> self,
                                           std::shared_ptr<ZuzodozizOrir::ComposerTransport> composer,
                                           PendingRoomSend entry, QString rawDraft,
                                           ZuzodozizOrir::ComposerTarget target, QUuid connectionId)
{
    std::optional<ZuzodozizOrir::ComposerAcknowledgment> acknowledgment;
    RoomSendStatus failure = RoomSendStatus::unknown();
    try {
        auto call = composer->sendOrdinary(rawDraft, target);
        acknowledgment = co_await std::move(call);
    } catch (...) {
        failure = roomSendFailure(std::current_exception());
    }
    if (!self || !self->isCurrent(connectionId))
        co_return;
    if (!acknowledgment) {
        entry.status = failure;
        self->replacePendingRoomSend(entry);
        co_return;
    }
    entry.messageId = acknowledgment->messageId;
    entry.status = entry.messageId ? RoomSendStatus::accepted() : RoomSendStatus::acceptedUntracked();
    self->replacePendingRoomSend(entry);
    if (self->m_draft == rawDraft)
        self->setDraft(QString());
    if (entry.messageId && self->transcriptStore(entry.threadId)->contains(*entry.messageId)) {
        self->m_sends.removeRoomSend(entry.id);
    }
}

} // namespace TarselMacCore
