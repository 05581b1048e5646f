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
    // The result points into the fleet's own list, so it holds only until that list changes. Copy
    // what is needed before a coroutine suspends.
    const auto &bots = m_fleet.fleet().bots;
    const auto it =
        std::find_if(bots.cbegin(), bots.cend(), [&](const auto &bot) { return bot.id == botId; });
    return it == bots.cend() ? nullptr : &*it;
}

// Gives at most one card for each bot, in the fleet's order. Bot and card are copied, so the list
// stays valid when the fleet or a transcript changes later.
QList<LiveSessionModel::PendingCard> LiveSessionModel::pendingCards() const
{
    QList<PendingCard> cards;
    for (const auto &bot : m_fleet.fleet().bots) {
        if (const ZuzodozizOrir::Message *card = waitingApprovalCard(transcript(bot.threadId)))
            cards.append({bot, *card});
    }
    return cards;
}

namespace {

// What reading one attached file found, off the window's thread.
struct FileRead {
    // Tells an empty file, which is ok with no bytes, from a file that could not be read.
    bool ok = false;
    QByteArray bytes;
};

// Runs on a pool thread, so it works only on its arguments and touches nothing of the model. A
// file that doesn't open, fails while reading or is over the limit gives the same result, with ok
// false.
FileRead readWholeFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asks for one byte more than allowed to notice a file that is too long without reading it
    // all. With a limit of 10, a file of 10 bytes gives 10 and passes, while one of 5000 gives 11
    // and is refused.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return {};
    return {true, std::move(bytes)};
}

// Refuses the whole text on the first sign of invalid UTF-8 instead of keeping replacement
// characters. Stateless matters here: a sequence cut off at the end of the bytes counts as an
// error rather than being held back for a next call.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type has to be QString, because decode returns a proxy that converts only when it is
    // assigned. With auto, hasError would be asked before anything was decoded.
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

// Takes the connection id now, so an upload that finishes after a reconnect can be told from one
// of the current session.
QCoro::Task<AttachmentOffer> LiveSessionModel::offerAttachment(QString filePath)
{
    return offerAttachmentIn(QPointer(this), std::move(filePath), m_connectionId);
}

// Resolves to one of three shapes: an attachment, a sentence for the user, or neither with the
// last flag set, which means the offer is dropped silently. Only the image branch needs the
// server, and it compares the connection after its upload. Works through self rather than this,
// since the model can go away during an await.
QCoro::Task<AttachmentOffer> LiveSessionModel::offerAttachmentIn(QPointer<LiveSessionModel> self,
                                                                 QString path, QUuid connectionId)
{
    auto notice = [](QString sentence) { return AttachmentOffer{std::nullopt, std::move(sentence), false}; };
    if (!self)
        co_return AttachmentOffer{std::nullopt, std::nullopt, true};
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A file that doesn't exist is planned with size 0, so the plan decides what becomes of it.
    const qint64 size = info.exists() ? info.size() : 0;
    // Without an account the server counts as remote, whatever the file is.
    const bool local = self->m_account && AttachmentRules::serverIsOnThisComputer(self->m_account->origin);
    const AttachmentRules::Plan plan = AttachmentRules::plan(name, size, local);
    switch (plan.kind) {
    case AttachmentRules::Plan::Kind::reject:
        co_return notice(plan.text);
    case AttachmentRules::Plan::Kind::path:
        co_return AttachmentOffer{
            ComposerAttachment::file(newAttachmentId(), info.absoluteFilePath(), name, size), std::nullopt,
            false};
    case AttachmentRules::Plan::Kind::inlineText: {
        // The limit applies to the bytes really read, so a file that grew after its size was taken
        // is still caught.
        auto reading = QtConcurrent::run(&readWholeFile, path, AttachmentRules::maxInlineTextBytes);
        const FileRead read = co_await std::move(reading);
        const std::optional<QString> text = read.ok ? strictUtf8(read.bytes) : std::nullopt;
        // A failed read, a file over the limit and invalid UTF-8 all end in this one sentence.
        if (!text)
            co_return notice(name + QStringLiteral(" isn\u2019t readable text."));
        co_return AttachmentOffer{ComposerAttachment::paste(newAttachmentId(), *text), std::nullopt, false};
    }
    case AttachmentRules::Plan::Kind::uploadImage:
        break;
    }
    // Holds its own reference, so the transport outlives the awaits below even if the model is
    // destroyed meanwhile.
    std::shared_ptr<AttachmentUploadTransport> uploads = self->m_contracts.attachmentUploads;
    FileRead read;
    // With no upload transport the file isn't read at all.
    if (uploads) {
        auto reading = QtConcurrent::run(&readWholeFile, path, AttachmentRules::maxImageBytes);
        read = co_await std::move(reading);
    }
    if (!uploads || !read.ok)
        co_return notice(name + QStringLiteral(" couldn\u2019t be read."));
    std::optional<SavedAttachment> saved;
    QString detail;
    try {
        auto uploading = uploads->uploadAttachment(read.bytes, plan.text);
        saved = co_await std::move(uploading);
    } catch (...) {
        // Words the exception being handled, which isn't passed to it, so the call belongs inside
        // the catch block.
        detail = currentFailureSentence(FailedOperation::attachmentUpload);
    }
    // A session that changed meanwhile ends the whole offer without a trace.
    if (!self || !self->isCurrent(connectionId))
        co_return AttachmentOffer{std::nullopt, std::nullopt, true};
    if (!saved)
        co_return notice(name + QStringLiteral(" didn\u2019t upload. ") + detail);
    co_return AttachmentOffer{ComposerAttachment::image(newAttachmentId(), saved->path, name, saved->size),
                              std::nullopt, false};
}

// Sends only what differs and resolves to the placement as it was before the change. For a bot
// that is pinned and not hidden, a call with pinned true and hidden true sends just hidden, and
// returns pinned true, hidden false. An unknown bot or a call that changes nothing resolves to
// nullopt without a request.
QCoro::Task<std::optional<SidebarPlacement>>
LiveSessionModel::setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden)
{
    using Result = std::optional<SidebarPlacement>;
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    if (!bot)
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    // An unset flag counts as false, so setting false on a bot without the flag is no change.
    const SidebarPlacement before{botId, bot->pinned.value_or(false), bot->hidden.value_or(false)};
    nlohmann::json changes = nlohmann::json::object();
    if (pinned && *pinned != before.pinned)
        changes["pinned"] = *pinned;
    if (hidden && *hidden != before.hidden)
        changes["hidden"] = *hidden;
    if (changes.empty())
        return []() -> QCoro::Task<Result> { co_return std::nullopt; }();
    try {
        // required throws before any task exists. The catch below turns that into a task that
        // fails, so callers meet every refusal in one place, at the await.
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
    // managed has thrown unless the model is alive and the connection current, so self needs no
    // further check here.
    self->upsertManagedBot(bot);
    co_return before;
}

// Not a coroutine itself: the entry is added during the call, before anything is awaited, so the
// pending message is there as soon as the caller gets its task. The composed text goes to the
// server, while the entry also keeps the draft and attachments as they were given, for
// takeBackSend to hand back.
QCoro::Task<SendOutcome> LiveSessionModel::sendMessage(QString threadId, QString draft,
                                                       QList<ComposerAttachment> attachments)
{
    const QString text =
        ZuzodozizOrir::ComposerText::normalized(AttachmentRules::compose(draft, attachments));
    const auto &bots = m_fleet.fleet().bots;
    const auto bot =
        std::find_if(bots.cbegin(), bots.cend(), [&](const auto &b) { return b.threadId == threadId; });
    // Emptiness is judged after composing, so attachments count towards it and not only the typed
    // draft.
    if (text.isEmpty() || bot == bots.cend())
        return outcomeNow(SendOutcome::notSent());

    PendingSend entry;
    // This id is both the entry's key in m_sends and the id given to the transport with the
    // message.
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    entry.threadId = threadId;
    entry.text = text;
    entry.draft = std::move(draft);
    entry.attachments = std::move(attachments);
    // Adds a copy, since sendIn takes over the entry. Later changes reach the table only through
    // replacePending.
    m_sends.add(entry);
    if (!m_transport)
        return outcomeNow(SendOutcome::notSent());
    return sendIn(QPointer(this), m_transport, std::move(entry), bot->id, m_connectionId);
}

// Sends like sendMessage, but for words that come from no composer, so the normalized words also
// serve as the draft. The outcome is discarded, which leaves the entry as the only place where a
// failure shows.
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
    // No composer holds the words: a failed send stays until the user dismisses it.
    entry.keptUntilDismissed = true;
    m_sends.add(entry);
    if (!m_transport)
        return nothingToDo();
    return settled(sendIn(QPointer(this), m_transport, std::move(entry), bot->id, m_connectionId));
}

namespace {

// Failures of the network layer that come before the request has left this computer: the server got
// nothing, so the message cannot have arrived.
bool failedBeforeSending(QNetworkReply::NetworkError code)
{
    // A refused connection gives true and ends as rejected. A timeout or a connection closed by
    // the server falls to the default and ends as unknown. List a code here only if it rules out
    // that the message arrived.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

// What a teammate send that got no receipt ended as. It is refused only when the server answered so, or
// when the request never left; a connection that broke or timed out, an answer that could not be read, a
// cancelled call or any other failure may have come after the server took the message: its delivery is
// unknown, and the user is not invited to send it twice.
SendStatus teammateSendFailure(const std::exception_ptr &error)
{
    const std::optional<TransportFailure> failure = TransportFailure::from(error);
    if (!failure)
        return SendStatus::unknown();
    switch (failure->kind) {
    case TransportFailure::Kind::transfer:
        return failedBeforeSending(failure->networkError)
                   ? SendStatus::rejected(failureSentence(FailedOperation::liveSession, error))
                   : SendStatus::unknown();
    case TransportFailure::Kind::cancelled:
    case TransportFailure::Kind::unreadable:
        return SendStatus::unknown();
    // A kind without its own case lands here and is shown as refused. One that can follow a
    // delivered message must be added to the unknown cases above.
    default:
        return SendStatus::rejected(failureSentence(FailedOperation::liveSession, error));
    }
}

} // namespace

// Awaits the receipt and then updates the entry that the caller has already added. It holds its
// own transport reference and a copy of the entry, and touches the model only after the check that
// follows the await.
QCoro::Task<SendOutcome> LiveSessionModel::sendIn(QPointer<LiveSessionModel> self,
                                                  std::shared_ptr<NativeSessionTransport> transport,
                                                  PendingSend entry, QString botId, QUuid connectionId)
{
    // An empty receipt after the try block means the send threw, and only then is failure filled
    // in.
    std::optional<SendReceipt> receipt;
    SendStatus failure;
    try {
        auto call = transport->send(entry.text, botId, entry.id);
        receipt = co_await std::move(call);
    } catch (...) {
        failure = teammateSendFailure(std::current_exception());
    }
    // Must come before any use of self. A dropped send leaves the pending table alone, because it
    // belongs to another generation by now.
    if (!self || !self->isCurrent(connectionId))
        co_return SendOutcome::dropped();
    if (!receipt) {
        // Sentence and id are copied first, because the entry is moved away in the next call.
        const QString sentence = failure.text;
        const QString id = entry.id;
        self->sendFailed(std::move(entry), failure);
        co_return SendOutcome::failed(sentence, id);
    }
    entry.state = SendStatus::receipt(receipt->state);
    // Until this point the entry has no message id to compare with a frame from the stream. If
    // message m7 streamed in first, the receipt names m7, the transcript already contains it, and
    // the entry is removed below so that the message isn't shown twice.
    entry.messageId = receipt->messageId;
    self->replacePending(entry);
    // The stream may have delivered the message before the receipt came back.
    if (self->transcriptStore(entry.threadId)->contains(receipt->messageId)) {
        self->m_sends.removeTeammateSend(entry.id);
    }
    co_return SendOutcome::accepted();
}

// The composer let go of the text when the send started, so a failed send keeps its entry, with the text,
// until the user puts it back into the composer or dismisses it: nothing typed is lost to a reload.
void LiveSessionModel::sendFailed(PendingSend entry, SendStatus status)
{
    entry.state = std::move(status);
    // takeBackSend returns only entries with this flag, so a failed send could not go back to the
    // composer without it.
    entry.keptUntilDismissed = true;
    replacePending(entry);
}

void LiveSessionModel::replacePending(const PendingSend &entry)
{
    m_sends.replace(entry);
}

// Hands the entry over and removes it in one step, so the same send can't be taken back twice. An
// unknown id, or an entry that doesn't qualify, gives nullopt and changes nothing.
std::optional<PendingSend> LiveSessionModel::takeBackSend(const QString &id)
{
    for (const PendingSend &entry : m_sends.teammateSends()) {
        // Entries of sendWords carry the flag from the start, so the flag alone isn't enough: the
        // state check keeps a message still under way from being taken back.
        if (entry.id == id && entry.keptUntilDismissed && !entry.state.is(SendStatus::Kind::sending)) {
            // Copied before the removal, since the loop's reference points into the list being
            // changed. For the same reason the loop must not go on afterwards.
            const PendingSend taken = entry;
            m_sends.removeTeammateSend(id);
            return taken;
        }
    }
    return std::nullopt;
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

// Room sends keep their own entries, without draft or attachments. The entry shows the normalized
// text, while the transport gets the raw draft.
QCoro::Task<SendOutcome> LiveSessionModel::sendRoomMessage(QString threadId, QString draft)
{
    const QString text = ZuzodozizOrir::ComposerText::normalized(draft);
    if (text.isEmpty())
        return outcomeNow(SendOutcome::notSent());
    const auto &rooms = m_fleet.fleet().groups;
    const auto room =
        std::find_if(rooms.cbegin(), rooms.cend(), [&](const auto &r) { return r.threadId == threadId; });
    // Asked before the new entry is added, so the answer concerns earlier sends only.
    if (room == rooms.cend() || isRoomSendBlocked(threadId, draft))
        return outcomeNow(SendOutcome::notSent());

    PendingRoomSend entry{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), threadId, text,
                          RoomSendStatus::sending(), std::nullopt};
    // Added even when the checks below refuse the send, so that the entry can show the reason.
    m_sends.add(entry);
    if (!m_transport) {
        entry.status = RoomSendStatus::rejected(
            QStringLiteral("Sign in to send a room message. Your draft is still here."));
        replacePendingRoomSend(entry);
        return outcomeNow(SendOutcome::failed(entry.status.text));
    }
    if (!m_contracts.roomMessages) {
        entry.status = RoomSendStatus::rejected(
            QStringLiteral("Room messaging isn't available in this session. Your draft is still here."));
        replacePendingRoomSend(entry);
        return outcomeNow(SendOutcome::failed(entry.status.text));
    }
    // Built from the room now, because the iterator points into the fleet's list, which may change
    // once the coroutine is suspended.
    const ZuzodozizOrir::ComposerTarget target{ZuzodozizOrir::ComposerTarget::Kind::room, room->id,
                                               room->threadId};
    return sendRoomIn(QPointer(this), m_contracts.roomMessages, std::move(entry), std::move(draft), target,
                      m_connectionId);
}

namespace {

// What a room send that did not get its acknowledgment ended as. The room's own refusals carry their
// sentences; a server answer is worded like every other; a transfer that never got an answer may still
// have delivered the message.
RoomSendStatus roomSendFailure(const std::exception_ptr &error)
{
    try {
        // Rethrown to sort it by type. The two refusals carry their own wording; whatever else
        // arrives leaves this block and is judged as a transport failure.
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
    // The network code isn't looked at here: a refused connection ends as unknown too, unlike in
    // teammateSendFailure.
    if (!failure || failure->kind == TransportFailure::Kind::transfer)
        return RoomSendStatus::unknown();
    return RoomSendStatus::rejected(failureSentence(FailedOperation::roomSend, failure));
}

} // namespace

QCoro::Task<SendOutcome> LiveSessionModel::sendRoomIn(
    QPointer<LiveSessionModel> self, std::shared_ptr<ZuzodozizOrir::ComposerTransport> composer,
    PendingRoomSend entry, QString rawDraft, ZuzodozizOrir::ComposerTarget target, QUuid connectionId)
{
    std::optional<ZuzodozizOrir::ComposerAcknowledgment> acknowledgment;
    // Replaced only when the send throws, and read only when no acknowledgment came.
    RoomSendStatus failure = RoomSendStatus::unknown();
    try {
        auto call = composer->sendOrdinary(rawDraft, target);
        acknowledgment = co_await std::move(call);
    } catch (...) {
        failure = roomSendFailure(std::current_exception());
    }
    if (!self || !self->isCurrent(connectionId))
        co_return SendOutcome::dropped();
    if (!acknowledgment) {
        entry.status = failure;
        self->replacePendingRoomSend(entry);
        co_return SendOutcome::failed(failure.text);
    }
    entry.messageId = acknowledgment->messageId;
    // An acknowledgment without a message id still counts as accepted, but nothing can match it to
    // the transcript, so the removal below is skipped for it.
    entry.status = entry.messageId ? RoomSendStatus::accepted() : RoomSendStatus::acceptedUntracked();
    self->replacePendingRoomSend(entry);
    // Covers a message that the stream delivered before its acknowledgment, as in sendIn.
    if (entry.messageId && self->transcriptStore(entry.threadId)->contains(*entry.messageId)) {
        self->m_sends.removeRoomSend(entry.id);
    }
    co_return SendOutcome::accepted();
}

} // namespace TarselMacCore
