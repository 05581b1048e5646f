/*
 * Keeps one window's selection, reveal request and per-thread composers in step with a shared
 * LiveSessionModel. Session signals and calls from the window end in a few setters that change the
 * stored value first and emit afterwards, so a handler that reads back sees the new state.
 * Composers are edited as copies: take the value, change it, store it through setComposer, then
 * announce the thread. The two coroutines, attachIn and sendIn, are static and hold the window
 * through a QPointer, because it can be destroyed while they wait; they test that pointer after
 * each wait.
 */
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMacCore/Composer/AttachmentRules.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace TarselMacCore {

LiveWindowState::LiveWindowState(LiveSessionModel *live, QObject *parent)
    : QObject(parent)
    , m_live(live)
{
    // Without a session nothing is connected, and the methods that need one return early.
    if (!m_live)
        return;
    connect(m_live, &LiveSessionModel::rosterApplied, this, &LiveWindowState::chooseFirstConversation);
    connect(m_live, &LiveSessionModel::threadOpened, this,
            [this](const QString &threadId) { setSelectedThreadId(threadId); });
    connect(m_live, &LiveSessionModel::threadRemoved, this, &LiveWindowState::threadRemoved);
    connect(m_live, &LiveSessionModel::ended, this, &LiveWindowState::sessionEnded);
    // A window opened on a session that already runs starts on its first conversation.
    if (m_live->account())
        chooseFirstConversation();
}

// Null once the session model is destroyed, since m_live is a QPointer.
LiveSessionModel *LiveWindowState::session() const
{
    return m_live;
}

LiveWindowState *LiveWindowState::of(const QObject *object)
{
    const QObject *top = object;
    // The nearest ancestor wins, so a state made for an inner part of a window takes precedence
    // over one held further up. When the loop ends, top is the root of the parent chain, or null
    // if object was null.
    for (; object; object = object->parent()) {
        if (auto *state = object->findChild<LiveWindowState *>(QString(), Qt::FindDirectChildrenOnly))
            return state;
        top = object;
    }
    // A sheet made for the whole window: the one state its window holds.
    return top ? top->findChild<LiveWindowState *>() : nullptr;
}

void LiveWindowState::setSelectedThreadId(std::optional<QString> threadId)
{
    // Choosing the same thread again emits nothing, so handlers may set the selection without
    // starting a loop.
    if (m_selected == threadId)
        return;
    // A request to show a message ends once the window shows another conversation: coming back later
    // opens the thread at its end, not at the message asked for then.
    if (threadId && m_reveal && m_reveal->threadId != *threadId)
        m_reveal.reset();
    // Clearing the selection does not touch m_reveal: a request for thread A survives a null
    // selection, stays when A is chosen next and is dropped when B is.
    m_selected = std::move(threadId);
    Q_EMIT selectionChanged();
}

void LiveWindowState::reveal(const QString &threadId, std::optional<QString> messageId)
{
    // The selection goes first, so whoever receives revealRequested finds the thread already
    // selected. This step may also drop an older request for another thread.
    setSelectedThreadId(threadId);
    // The fresh UUID tells two requests for the same message apart, so asking again can scroll
    // again.
    m_reveal = RevealRequest{threadId, std::move(messageId), QUuid::createUuid()};
    Q_EMIT revealRequested(*m_reveal);
}

QString LiveWindowState::draft(const QString &threadId) const
{
    const auto it = m_composers.constFind(threadId);
    return it == m_composers.cend() ? QString() : it->draft;
}

// Stores no empty composer, so a key in m_composers means that its thread has a draft, an
// attachment or a notice. threadRemoved and sessionEnded rely on this to announce only threads
// that held something.
void LiveWindowState::setComposer(const QString &threadId, Composer composer)
{
    if (composer.isEmpty())
        m_composers.remove(threadId);
    else
        m_composers.insert(threadId, std::move(composer));
}

void LiveWindowState::setDraft(const QString &threadId, const QString &text)
{
    Composer composer = m_composers.value(threadId);
    // Text equal to the stored draft stops here, so a field that writes its content back on
    // draftChanged causes no second signal. Empty text for a thread without a composer stops here
    // too.
    if (composer.draft == text)
        return;
    composer.draft = text;
    setComposer(threadId, std::move(composer));
    Q_EMIT draftChanged(threadId);
}

void LiveWindowState::prepareDraft(const QString &text, const QString &botId)
{
    const QString addition = ZuzodozizOrir::UnicodeText::trimmed(text);
    if (addition.isEmpty() || !m_live)
        return;
    const auto &bots = m_live->fleet().bots;
    const auto bot = std::find_if(bots.cbegin(), bots.cend(), [&](const auto &b) { return b.id == botId; });
    if (bot == bots.cend())
        return;
    // A copy, because setDraft and reveal emit signals whose handlers could change the fleet while
    // the id is still needed.
    const QString threadId = bot->threadId;
    const QString current = ZuzodozizOrir::UnicodeText::trimmed(draft(threadId));
    // Both parts are trimmed before joining: a draft "Hi " and the text " Look" give "Hi", a blank
    // line, "Look". A draft of spaces alone counts as empty and is replaced.
    setDraft(threadId, current.isEmpty() ? addition : current + QStringLiteral("\n\n") + addition);
    // Comes after the draft is stored, so the conversation is shown with the text already in
    // place.
    reveal(threadId);
}

QList<ComposerAttachment> LiveWindowState::attachments(const QString &threadId) const
{
    const auto it = m_composers.constFind(threadId);
    return it == m_composers.cend() ? QList<ComposerAttachment>() : it->attachments;
}

std::optional<QString> LiveWindowState::attachmentNotice(const QString &threadId) const
{
    const auto it = m_composers.constFind(threadId);
    return it == m_composers.cend() ? std::nullopt : it->notice;
}

namespace {

QString newAttachmentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

void LiveWindowState::attachPaste(const QString &threadId, const QString &text)
{
    Composer composer = m_composers.value(threadId);
    // At the limit the paste is dropped without a notice, unlike in attachIn.
    if (composer.attachments.size() >= AttachmentRules::maxAttachments || text.isEmpty())
        return;
    composer.attachments.append(ComposerAttachment::paste(newAttachmentId(), text));
    setComposer(threadId, std::move(composer));
    Q_EMIT attachmentsChanged(threadId);
}

void LiveWindowState::removeAttachment(const QString &threadId, const QString &id)
{
    Composer composer = m_composers.value(threadId);
    // removeIf returns how many entries it removed; zero means the id is unknown, and nothing is
    // stored or announced.
    if (!composer.attachments.removeIf([&](const ComposerAttachment &a) { return a.id == id; }))
        return;
    setComposer(threadId, std::move(composer));
    Q_EMIT attachmentsChanged(threadId);
}

void LiveWindowState::dismissAttachmentNotice(const QString &threadId)
{
    Composer composer = m_composers.value(threadId);
    if (!composer.notice)
        return;
    composer.notice.reset();
    // If the notice was all the composer held, this removes its entry altogether.
    setComposer(threadId, std::move(composer));
    Q_EMIT attachmentsChanged(threadId);
}

// Passes everything by value to a static coroutine, whose frame then owns its copies and needs
// neither the caller's arguments nor this window to outlive the wait.
QCoro::Task<> LiveWindowState::attach(QString threadId, QList<QString> filePaths)
{
    return attachIn(QPointer(this), m_live, std::move(threadId), std::move(filePaths));
}

QCoro::Task<> LiveWindowState::attachIn(QPointer<LiveWindowState> self, QPointer<LiveSessionModel> live,
                                        QString threadId, QList<QString> filePaths)
{
    QStringList notices;
    for (const QString &path : filePaths) {
        // Tested for each file, since the window or the session can go away while the file before
        // it is being offered.
        if (!self || !live)
            co_return;
        // Checked against the list as it is now: the user may have removed attachments meanwhile.
        if (self->attachments(threadId).size() >= AttachmentRules::maxAttachments) {
            notices.append(
                QStringLiteral("Up to %1 attachments per message.").arg(AttachmentRules::maxAttachments));
            // Leaves the loop but not the function: files added so far stay, and the limit text is
            // still published below with the earlier notices.
            break;
        }
        auto offering = live->offerAttachment(path);
        const AttachmentOffer offer = co_await std::move(offering);
        // After a change of session the result belongs to the former one, so neither the
        // attachment nor the collected notices are stored.
        if (!self || offer.sessionChanged)
            co_return;
        if (offer.notice)
            notices.append(*offer.notice);
        if (offer.attachment) {
            // Read again after the wait, not before it: a copy taken earlier would undo what the
            // user typed or removed meanwhile.
            Composer composer = self->m_composers.value(threadId);
            composer.attachments.append(*offer.attachment);
            self->setComposer(threadId, std::move(composer));
            // Announced per file, so each attachment can appear as soon as it is ready.
            Q_EMIT self->attachmentsChanged(threadId);
        }
    }
    if (!self)
        co_return;
    // A call without problems also clears an older notice.
    Composer composer = self->m_composers.value(threadId);
    // Notices are joined by a space: "A." and "B." become "A. B.". An empty list of files also
    // gets here and clears the notice.
    composer.notice = notices.isEmpty() ? std::nullopt : std::optional<QString>(notices.join(u' '));
    self->setComposer(threadId, std::move(composer));
    Q_EMIT self->attachmentsChanged(threadId);
}

// Blank text alone is not enough, but one attachment is, even with an empty draft. Only sendIn
// fills m_sending, so a teammate's thread is not held back by a send on its way.
bool LiveWindowState::canSendDraft(const QString &threadId) const
{
    if (isSending(threadId))
        return false;
    return !ZuzodozizOrir::UnicodeText::trimmed(draft(threadId)).isEmpty() ||
           !attachments(threadId).isEmpty();
}

namespace {

QCoro::Task<SendOutcome> outcomeOf(SendOutcome outcome)
{
    co_return outcome;
}

} // namespace

QCoro::Task<SendOutcome> LiveWindowState::send(QString threadId)
{
    if (!m_live)
        return outcomeOf(SendOutcome::notSent());
    // Kept as a copy, because roomSendEnded compares it with the draft as it is when the answer
    // arrives.
    const QString handed = draft(threadId);
    const auto &rooms = m_live->fleet().groups;
    const bool room =
        std::any_of(rooms.cbegin(), rooms.cend(), [&](const auto &r) { return r.threadId == threadId; });
    if (room) {
        if (isSending(threadId))
            return outcomeOf(SendOutcome::notSent());
        // Room messages carry no attachments, and the draft stays until the room has taken it.
        return sendIn(QPointer(this), threadId, handed, m_live->sendRoomMessage(threadId, handed));
    }
    // A teammate's message leaves the composer as it starts: the next one can be written and sent while
    // this one is on its way, and a failure keeps the text on its entry instead.
    const qsizetype entries = m_live->pendingSends().size();
    QCoro::Task<SendOutcome> sending = m_live->sendMessage(threadId, handed, attachments(threadId));
    // A new entry in pendingSends shows that the session took the message over. With 2 entries
    // before and 3 after, the composer is emptied; with 2 still there, the call was turned down
    // and the composer keeps its content.
    if (m_live->pendingSends().size() > entries) {
        // Copied before clearing, to know which of the two signals is due.
        const Composer before = m_composers.value(threadId);
        setComposer(threadId, Composer{});
        if (!before.draft.isEmpty())
            Q_EMIT draftChanged(threadId);
        if (!before.attachments.isEmpty() || before.notice)
            Q_EMIT attachmentsChanged(threadId);
    }
    return sending;
}

// The task starts running when it is called, so self is still valid for the first two lines; only
// after the wait can it be null. The caller gets the outcome even when the window has gone.
QCoro::Task<SendOutcome> LiveWindowState::sendIn(QPointer<LiveWindowState> self, QString threadId,
                                                 QString draft, QCoro::Task<SendOutcome> sending)
{
    // The room has its entry by now; until the answer, a second press sends nothing twice.
    self->m_sending.insert(threadId);
    Q_EMIT self->sendingChanged(threadId);
    const SendOutcome outcome = co_await std::move(sending);
    if (self)
        self->roomSendEnded(threadId, draft, outcome);
    co_return outcome;
}

void LiveWindowState::roomSendEnded(const QString &threadId, const QString &handed,
                                    const SendOutcome &outcome)
{
    // Removed before any signal, so a handler that asks canSendDraft already sees the send as
    // over. If sessionEnded has cleared the set, this does nothing.
    m_sending.remove(threadId);
    // What the user typed after pressing send stays; a failure leaves the draft to be sent again.
    if (outcome.is(SendOutcome::Kind::accepted) && !handed.isEmpty() && draft(threadId) == handed) {
        Composer composer = m_composers.value(threadId);
        // Only the text goes; attachments and a notice in the room's composer are kept, as they
        // were not sent.
        composer.draft.clear();
        setComposer(threadId, std::move(composer));
        Q_EMIT draftChanged(threadId);
    }
    Q_EMIT sendingChanged(threadId);
}

bool LiveWindowState::putBack(const QString &sendId)
{
    if (!m_live)
        return false;
    // Takes the entry out of the session, so a second call with the same id finds nothing and
    // cannot insert the text twice.
    const std::optional<PendingSend> unsent = m_live->takeBackSend(sendId);
    if (!unsent)
        return false;
    // Whatever the composer holds now stays, with the unsent text after it.
    Composer composer = m_composers.value(unsent->threadId);
    // Unlike prepareDraft, this joins the texts untrimmed, so spacing the user typed is preserved.
    composer.draft = ZuzodozizOrir::UnicodeText::trimmed(composer.draft).isEmpty()
                         ? unsent->draft
                         : composer.draft + QStringLiteral("\n\n") + unsent->draft;
    composer.attachments += unsent->attachments;
    setComposer(unsent->threadId, std::move(composer));
    Q_EMIT draftChanged(unsent->threadId);
    if (!unsent->attachments.isEmpty())
        Q_EMIT attachmentsChanged(unsent->threadId);
    return true;
}

void LiveWindowState::chooseFirstConversation()
{
    // An existing choice is kept each time the roster is applied; an empty id counts as no choice.
    // Teammates come before rooms, and with neither the selection stays open until a later roster.
    if ((m_selected && !m_selected->isEmpty()) || !m_live)
        return;
    const ZuzodozizOrir::Fleet &fleet = m_live->fleet();
    if (!fleet.bots.isEmpty())
        setSelectedThreadId(fleet.bots.first().threadId);
    else if (!fleet.groups.isEmpty())
        setSelectedThreadId(fleet.groups.first().threadId);
}

void LiveWindowState::threadRemoved(const QString &threadId, const std::optional<QString> &next)
{
    // The composer is dropped before the selection moves on, so nothing of the removed thread
    // remains when selectionChanged is emitted.
    const bool hadComposer = m_composers.remove(threadId) > 0;
    if (hadComposer) {
        Q_EMIT draftChanged(threadId);
        Q_EMIT attachmentsChanged(threadId);
    }
    if (m_selected == threadId)
        setSelectedThreadId(next);
}

void LiveWindowState::sessionEnded()
{
    // The reveal request stays: it names no account's data but a place, and is replaced by the next one.
    const QList<QString> threads = m_composers.keys();
    m_composers.clear();
    m_sending.clear();
    for (const QString &threadId : threads) {
        Q_EMIT draftChanged(threadId);
        Q_EMIT attachmentsChanged(threadId);
    }
    setSelectedThreadId(std::nullopt);
}

} // namespace TarselMacCore

#include "moc_LiveWindowState.cpp"
