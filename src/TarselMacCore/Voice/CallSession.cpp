/*
 * Turns the events of a hands-free call into phase changes and the effects to carry out. A turn
 * goes from listening to waiting when words are heard, then between waiting and speaking as
 * narrations and the reply pass through one queue, and back to listening once the queue is empty
 * and the turn is closed. Two flags steer this: sawBusy says the teammate has started on the turn,
 * replyQueued that no more text is taken for it. The next heard words reset both.
 */
#include "TarselMacCore/Voice/CallSession.h"
#include "Platform/PlatformWords.h"

namespace TarselMacCore {

namespace {

// Spaces and tabs only: a narration keeps its line breaks.
QString trimSpacesAndTabs(const QString &text)
{
    // The scan stops at the first other character from each side: " \tHi\n " becomes "Hi\n". A
    // text of blanks alone lets begin reach end and gives an empty string.
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString CallPhase::label() const
{
    switch (kind) {
    case Kind::ended:
        return reason ? *reason : u"Call ended"_qs;
    case Kind::listening:
        return u"Listening\u2026"_qs;
    case Kind::waiting:
        return u"Thinking\u2026"_qs;
    case Kind::speaking:
        return u"Speaking\u2026"_qs;
    }
    return {};
}

QString CallSession::describe(const QString &code)
{
    if (code == u"mic-not-authorized")
        return Platform::PlatformWords::local(
            u"Allow the microphone for Tarsel in System Settings to make calls."_qs);
    if (code == u"speech-not-authorized")
        return Platform::PlatformWords::local(
            u"Allow speech recognition for Tarsel in System Settings to make calls."_qs);
    if (code == u"on-device-unavailable" || code == u"recognizer-unavailable")
        return u"On-device speech recognition isn\u2019t available for this language, so calls can\u2019t start."_qs;
    // The capture could not start: on a computer without a sound card (or with its input taken), that is
    // what the person can act on.
    if (code == u"mic-failed")
        return u"The microphone stopped: no sound input device answered. Check that one is connected, then "
               u"hang up and try again."_qs;
    // A code not matched above still gets a reason, so the caption does not fall back to the plain
    // "Call ended".
    return u"The microphone stopped. Hang up and try again."_qs;
}

void CallSession::enqueueNarrations(const QList<ZuzodozizOrir::Message> &messages)
{
    for (const ZuzodozizOrir::Message &message : messages) {
        // A plain bot reply is passed over here because it comes with TeammateSettled; taking it
        // here too would read it twice.
        if (message.role != ZuzodozizOrir::Message::Role::bot ||
            message.kind != ZuzodozizOrir::Message::Kind::activity || !message.tool || !message.tool->spoken)
            continue;
        const QString line = trimSpacesAndTabs(*message.tool->spoken);
        // Once the turn is closed, late narrations are dropped, so none is read after the reply.
        if (!line.isEmpty() && !replyQueued)
            queue.append(line);
    }
}

void CallSession::enqueueReply(const std::optional<QString> &reply)
{
    if (!reply)
        return;
    // Unlike a narration, a reply also loses its outer line breaks. A missing or blank reply adds
    // nothing, yet the caller still closes the turn.
    const QString text = reply->trimmed();
    if (!text.isEmpty())
        queue.append(text);
}

CallEffect CallSession::takeNext()
{
    // The queue must not be empty here; afterQueueChange checks that first.
    return CallEffects::Speak{queue.takeFirst()};
}

// Waiting, with the queue just changed: speak the next text, or listen again once the turn is closed.
QList<CallEffect> CallSession::afterQueueChange()
{
    // One text is spoken at a time. With two narrations queued, the first goes out now and the
    // second stays until FinishedSpeaking brings control back here.
    if (!queue.isEmpty()) {
        phase = CallPhase::speaking();
        return {takeNext()};
    }
    if (replyQueued) {
        phase = CallPhase::listening();
        return {CallEffects::StartListening{}};
    }
    // Nothing to say and the turn still open: the phase stays waiting until more messages or the
    // reply arrive.
    return {};
}

QList<CallEffect> CallSession::handle(const CallEvent &event)
{
    using Kind = CallPhase::Kind;
    if (phase.isEnded())
        return {};
    // Interrupt changes the phase before it tests the kind, so this copy must be taken first.
    const Kind kind = phase.kind;

    if (auto *heard = std::get_if<CallEvents::Heard>(&event)) {
        if (kind != Kind::listening)
            return {};
        const QString text = heard->text.trimmed();
        // Silence or blanks send nothing: the phase stays listening and the listener is simply
        // started again.
        if (text.isEmpty())
            return {CallEffects::StartListening{}};
        lastHeard = text;
        // Leftovers of the previous turn go before the new one begins; an old sawBusy would let a
        // stale settling close this turn at once.
        queue.clear();
        sawBusy = false;
        replyQueued = false;
        phase = CallPhase::waiting();
        return {CallEffects::StopListening{}, CallEffects::Send{text}};
    }
    if (auto *failed = std::get_if<CallEvents::ListenFailed>(&event)) {
        phase = CallPhase::ended(describe(failed->code));
        return {CallEffects::StopListening{}, CallEffects::StopSpeaking{}};
    }
    if (auto *added = std::get_if<CallEvents::NewMessages>(&event)) {
        if (kind == Kind::listening)
            return {};
        enqueueNarrations(added->messages);
        // The lines just queued wait for FinishedSpeaking, so that they do not cut into the text
        // being read.
        if (kind == Kind::speaking)
            return {};
        return afterQueueChange();
    }
    if (auto *settled = std::get_if<CallEvents::TeammateSettled>(&event)) {
        // Settling counts once per turn and only after TeammateWorking. Heard then Settled is
        // ignored; Heard, Working, Settled("Done") queues "Done", and a second Settled does
        // nothing.
        if (kind == Kind::listening || !sawBusy || replyQueued)
            return {};
        // Set before afterQueueChange, which returns to listening on an empty queue only when the
        // turn is closed.
        replyQueued = true;
        enqueueReply(settled->reply);
        if (kind == Kind::speaking)
            return {};
        return afterQueueChange();
    }
    if (std::holds_alternative<CallEvents::TeammateWorking>(event)) {
        if (kind != Kind::listening)
            sawBusy = true;
        return {};
    }
    if (std::holds_alternative<CallEvents::FinishedSpeaking>(event)) {
        if (kind != Kind::speaking)
            return {};
        // Waiting is the right phase if afterQueueChange finds nothing to do, as when a narration
        // ends while the teammate is still working.
        phase = CallPhase::waiting();
        return afterQueueChange();
    }
    if (std::holds_alternative<CallEvents::Interrupt>(event)) {
        queue.clear();
        replyQueued = true;
        phase = CallPhase::listening();
        if (kind == Kind::speaking)
            return {CallEffects::StopSpeaking{}, CallEffects::StartListening{}};
        return {CallEffects::StartListening{}};
    }
    // Hanging up.
    phase = CallPhase::ended();
    return {CallEffects::StopListening{}, CallEffects::StopSpeaking{}};
}

} // namespace TarselMacCore
