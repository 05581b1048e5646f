/*
 * Runs a voice call with one teammate by turning what happens outside into events for m_session
 * and carrying out the effects it answers with. Recognised words, new messages, changes of the
 * teammate's busy state and the end of speech all pass through feed(), and apply() then sends,
 * speaks, listens or stops in the order given. m_seen and m_sinceSent tell messages of the current
 * turn from older ones. A controller serves a single call: start() takes effect once, and not at
 * all after hangUp().
 */
#include "TarselMac/Voice/CallController.h"

#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "TarselMacCore/Voice/SpokenReply.h"

namespace TarselMac {

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

// Both functions hold the session weakly: once it is gone, words are dropped and the teammate
// counts as not busy. Without a session the transcript and the changes are null, which the
// controller checks before use.
CallController::Links CallController::Links::of(LiveSessionModel *live, const ZuzodozizOrir::Bot &bot)
{
    Links links;
    QPointer<LiveSessionModel> session(live);
    links.send = [session, botId = bot.id](const QString &text) {
        if (session)
            session->sendWords(botId, text); // its outcome shows in the conversation, not in the call
    };
    links.transcript = live ? live->transcriptStore(bot.threadId) : nullptr;
    links.changes = live ? live->changes() : nullptr;
    links.teammateBusy = [session, botId = bot.id] {
        if (!session)
            return false;
        // Looked up by id at each call, so the answer follows the current fleet. A teammate that
        // is not listed, or has no busy value, counts as not busy.
        for (const ZuzodozizOrir::Bot &b : session->fleet().bots) {
            if (b.id == botId)
                return b.busy.value_or(false);
        }
        return false;
    };
    return links;
}

CallController::CallController(ZuzodozizOrir::Bot bot, Links links, std::unique_ptr<CallListener> listener,
                               std::unique_ptr<Platform::SpeechOutput> voice, ReplySpeaker *speaker,
                               QObject *parent)
    : QObject(parent)
    , m_bot(std::move(bot))
    , m_links(std::move(links))
    , m_listener(std::move(listener))
    , m_voice(std::move(voice))
    , m_speaker(speaker)
{
    // What the conversation holds before the call is never fed to the call.
    if (m_links.transcript) {
        for (const Message &message : m_links.transcript->messages())
            m_seen.insert(message.id);
    }
}

CallController::~CallController()
{
    // Ends the call while the members it needs still exist; after an earlier hang-up it does
    // nothing.
    hangUp();
}

void CallController::start()
{
    if (m_started || m_hungUp)
        return;
    m_started = true;
    if (m_speaker) {
        m_speaker->stop();
        m_speaker->setBotOnCall(m_bot.id);
    }
    if (m_listener) {
        // The weak pointer makes an event that arrives after the controller's end harmless.
        m_listener->setOnEvent([self = QPointer(this)](const DictationEvent &event) {
            if (self)
                self->onListenerEvent(event);
        });
    }
    // Noted without feeding an event, as the base teammateChanged() compares with. A teammate
    // already busy now produces no working event, just a settled one when it finishes.
    m_busy = m_links.teammateBusy ? m_links.teammateBusy() : false;
    if (m_links.changes) {
        m_subscriptions << m_links.changes->subscribe(SessionChanges::Entity::thread, m_bot.threadId, this,
                                                      [this](SessionChanges::Flags flags) {
                                                          if (flags & SessionChanges::Transcript)
                                                              newMessages();
                                                      });
        m_subscriptions << m_links.changes->subscribe(SessionChanges::Entity::teammate, m_bot.id, this,
                                                      [this](SessionChanges::Flags) { teammateChanged(); });
    }
    // Comes last, so that the listener's callback and the subscriptions are ready for whatever the
    // opening effects set off.
    apply(CallSession::opening());
}

void CallController::interrupt()
{
    feed(CallEvents::Interrupt{});
}

void CallController::hangUp()
{
    if (m_hungUp)
        return;
    // Set before the event is fed, so a slot on changed() that hangs up again returns at once.
    m_hungUp = true;
    if (m_started)
        feed(CallEvents::HangUp{});
    if (m_links.changes) {
        for (int subscription : std::as_const(m_subscriptions))
            m_links.changes->unsubscribe(subscription);
    }
    m_subscriptions.clear();
    if (m_listener)
        m_listener->setOnEvent({});
    // A newer call on another teammate keeps its mark.
    if (m_speaker && m_speaker->botOnCall() == m_bot.id)
        m_speaker->setBotOnCall(std::nullopt);
}

void CallController::onListenerEvent(const DictationEvent &event)
{
    if (const auto *partial = std::get_if<DictationPartial>(&event)) {
        // Partial words are for display and do not reach the session; the final text replaces them
        // and is what counts as heard.
        m_partial = partial->text;
        Q_EMIT changed();
    } else if (const auto *final = std::get_if<DictationFinal>(&event)) {
        m_partial.clear();
        feed(CallEvents::Heard{final->text});
    } else if (const auto *error = std::get_if<DictationError>(&event)) {
        feed(CallEvents::ListenFailed{error->code});
    }
}

void CallController::newMessages()
{
    if (!m_links.transcript)
        return;
    QList<Message> fresh;
    for (const Message &message : m_links.transcript->messages()) {
        if (!m_seen.contains(message.id))
            fresh.append(message);
    }
    if (fresh.isEmpty())
        return;
    for (const Message &message : std::as_const(fresh)) {
        // Marked before the feed below, so a second notice about the same messages finds nothing
        // fresh.
        m_seen.insert(message.id);
        m_sinceSent.insert(message.id);
    }
    feed(CallEvents::NewMessages{fresh});
}

void CallController::teammateChanged()
{
    // A reply and the end of the turn may be noted in the same turn: the messages come first.
    newMessages();
    const bool busy = m_links.teammateBusy ? m_links.teammateBusy() : false;
    // A teammate notice may concern something other than its busy state; just a real switch goes
    // on.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        feed(CallEvents::TeammateWorking{});
    else
        feed(CallEvents::TeammateSettled{replyOfThisTurn()});
}

// The newest teammate text that arrived after the words were sent. An older answer is never taken for
// this turn's: a turn that ended without a reply (a provider failure) settles with none.
std::optional<QString> CallController::replyOfThisTurn() const
{
    if (!m_links.transcript)
        return std::nullopt;
    const QList<Message> &messages = m_links.transcript->messages();
    // Searched from the newest back. With m4 and m5 noted since the send and m5 a teammate text,
    // m5 is the reply; if m5 is missing, an older teammate text m3 is passed over and the result
    // is none.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == Message::Role::bot && it->kind == Message::Kind::text && m_sinceSent.contains(it->id))
            return SpokenReply::text(it->text.value_or(QString()));
    }
    return std::nullopt;
}

void CallController::feed(const CallEvent &event)
{
    apply(m_session.handle(event));
}

// Publishes the new phase before the effects run, so observers see it first, and once more
// afterwards because an effect may lead back into feed().
void CallController::apply(const QList<CallEffect> &effects)
{
    publish();
    for (const CallEffect &effect : effects) {
        if (const auto *send = std::get_if<CallEffects::Send>(&effect)) {
            // Cleared before the words go out, so that a message arriving during the send already
            // counts for the new turn.
            m_sinceSent.clear();
            if (m_links.send)
                m_links.send(send->text);
        } else if (const auto *speak = std::get_if<CallEffects::Speak>(&effect)) {
            if (m_voice) {
                // Speech ends later, possibly after the controller is gone, hence the weak
                // pointer. Its end is fed back as an event, which lets the session decide what
                // comes next.
                m_voice->speak(speak->text, [self = QPointer(this)] {
                    if (self)
                        self->feed(CallEvents::FinishedSpeaking{});
                });
            }
        } else if (std::holds_alternative<CallEffects::StartListening>(effect)) {
            if (m_listener)
                m_listener->start(endpointMs, true);
        } else if (std::holds_alternative<CallEffects::StopListening>(effect)) {
            if (m_listener)
                m_listener->stop();
        } else if (std::holds_alternative<CallEffects::StopSpeaking>(effect)) {
            if (m_voice)
                m_voice->stop();
        }
    }
    publish();
}

// Copies the session's state and signals just a real difference, so calling it twice is harmless.
// The copies are updated first, so slots read the new values.
void CallController::publish()
{
    const bool differs = !(m_phase == m_session.phase) || m_heard != m_session.lastHeard;
    m_phase = m_session.phase;
    m_heard = m_session.lastHeard;
    if (differs)
        Q_EMIT changed();
}

} // namespace TarselMac

#include "moc_CallController.cpp"
