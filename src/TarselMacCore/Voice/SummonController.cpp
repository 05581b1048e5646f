/*
 * Turns hot-key presses, timer ticks and dictation events into panel states and composer drafts.
 * Gesture events pass through feed() to m_gesture, whose effects start, finish or cancel
 * dictation; the final words then go through complete() and route() to the composer. set() is the
 * one place that changes m_state, so the Esc hot key and the hide timer follow the state shown.
 * m_finishing, m_carried and m_listeningFailed outlive a single event and decide what a later
 * press, release or error does. Changing the active or suspended flag has no effect on the hot key
 * until syncShortcutRegistration() runs.
 */
#include "TarselMacCore/Voice/SummonController.h"

#include "TarselMacCore/Voice/Dictation.h"
#include "TarselMacCore/Voice/SummonComposer.h"
#include "TarselMacCore/Voice/VoiceRules.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace TarselMacCore {

using ZuzodozizOrir::ComposerText::normalized;
namespace P = SummonPanelStates;
namespace R = SummonDraftRoutes;
using Effect = SummonGesture::Effect;

QString hotKeyProblem(const Platform::HotKeyFailure &failure, const SummonShortcut &shortcut)
{
    switch (failure.kind) {
    case Platform::HotKeyFailure::Kind::taken:
        return shortcut.displayText() + u" is already used by another app. Choose a different shortcut.";
    case Platform::HotKeyFailure::Kind::unsupported:
        return u"This desktop doesn't let apps use global shortcuts. Use the tray menu's Talk entry instead."_qs;
    case Platform::HotKeyFailure::Kind::refused:
        // Leaves the switch for the sentence below, the one that quotes the desktop's status
        // number.
        break;
    }
    return Platform::PlatformWords::local(u"macOS didn't accept " + shortcut.displayText() + u" (error " +
                                          QString::number(failure.status) +
                                          u"). Choose a different shortcut.");
}

std::optional<QString> reregisterGestureHotKey(Platform::GlobalHotKeys *hotKeys,
                                               std::optional<quint32> &token, bool wanted,
                                               const SummonShortcut &shortcut, std::weak_ptr<bool> alive,
                                               std::function<void(const SummonGesture::Event &)> feed,
                                               std::function<void(quint32, const QString &)> refusedLater)
{
    if (hotKeys)
        hotKeys->unregister(token);
    // Cleared before the early return and before the new attempt, so the token is set only while a
    // registration is held; a refusal leaves it empty.
    token.reset();
    if (!wanted || !hotKeys)
        return std::nullopt;
    const Platform::GlobalHotKeys::Result result = hotKeys->registerHotKey(
        shortcut.keyCode, shortcut.modifiers,
        [alive, feed = std::move(feed)](Platform::GlobalHotKeys::Kind kind, double time) {
            if (alive.expired())
                return;
            if (kind == Platform::GlobalHotKeys::Kind::pressed)
                feed(SummonGesture::Press{time});
            else
                feed(SummonGesture::Release{time});
        });
    if (const auto *id = std::get_if<quint32>(&result)) {
        token = *id;
        // The identifier travels with the refusal so that the receiver can tell whether it still
        // concerns the current registration.
        hotKeys->onRefused(*id, [alive, id = *id, shortcut, refusedLater = std::move(refusedLater)](
                                    const Platform::HotKeyFailure &failure) {
            if (!alive.expired() && refusedLater)
                refusedLater(id, hotKeyProblem(failure, shortcut));
        });
        return std::nullopt;
    }
    return hotKeyProblem(std::get<Platform::HotKeyFailure>(result), shortcut);
}

// The timers are made from m_services, not from the parameter, which has been moved from by then.
// This relies on m_services being declared before the three timers in the class.
SummonController::SummonController(std::shared_ptr<SummonComposer> composer,
                                   std::shared_ptr<Platform::Preferences> defaults, Services services,
                                   QObject *parent)
    : QObject(parent)
    , m_composer(std::move(composer))
    , m_defaults(std::move(defaults))
    , m_services(std::move(services))
    , m_tick(m_services.timers())
    , m_hide(m_services.timers())
    , m_watchdog(m_services.timers())
{
    // A default session stands in for an absent one, which is why the effect handlers use the
    // dictation without checking it.
    if (!m_services.dictation)
        m_services.dictation = std::make_shared<Dictation>();
    m_preferences = SummonPreferences::decode(
        m_defaults ? m_defaults->dictionaryValue(QString::fromLatin1(SummonPreferences::defaultsKey))
                   : std::nullopt);
    if (m_services.dictation) {
        // The callback holds only a weak pointer, so m_alive stays the sole owner and its reset
        // expires every copy. The visit picks the handle() overload by the event's type.
        m_services.dictation->setOnEvent(
            [this, alive = std::weak_ptr<bool>(m_alive)](const DictationEvent &event) {
                if (alive.expired())
                    return;
                std::visit([this](const auto &e) { handle(e); }, event);
            });
    }
}

SummonController::~SummonController()
{
    // Goes first: a callback raised while the dictation stops or the keys are released then finds
    // the flag expired and leaves the half-destroyed controller alone.
    m_alive.reset();
    if (m_services.dictation) {
        // Detached before stop(), so that stopping cannot report a last event here.
        m_services.dictation->setOnEvent({});
        m_services.dictation->stop();
    }
    if (m_services.hotKeys) {
        m_services.hotKeys->unregister(m_shortcutToken);
        m_services.hotKeys->unregister(m_escapeToken);
    }
}

void SummonController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT changed();
}

// Runs the whole release-and-register cycle on each call, even when nothing changed, and emits
// changed() whatever the result, so listeners see a cleared problem as well as a new one.
void SummonController::syncShortcutRegistration()
{
    m_registrationProblem = reregisterGestureHotKey(
        m_services.hotKeys.get(), m_shortcutToken, m_active && m_preferences.enabled && !m_suspended,
        m_preferences.shortcut, m_alive, [this](const SummonGesture::Event &event) { feed(event); },
        [this](quint32 id, const QString &problem) {
            // A late refusal may belong to an earlier registration: if the token was 4 and is now
            // 5, the answer for 4 must not clear 5 or show its problem.
            if (m_shortcutToken != id)
                return;
            m_shortcutToken.reset();
            m_registrationProblem = problem;
            Q_EMIT changed();
        });
    Q_EMIT changed();
}

void SummonController::update(const SummonPreferences &preferences)
{
    if (!preferences.shortcut.isValid())
        return;
    m_preferences = preferences;
    // Stored before registering, so the choice is kept even when the desktop refuses the shortcut.
    if (m_defaults)
        m_defaults->setDictionary(QString::fromLatin1(SummonPreferences::defaultsKey), preferences.toJson());
    syncShortcutRegistration();
}

// The route by which a gesture event's effects are carried out. Code that calls m_gesture.handle()
// directly moves the gesture on but drops the effects it returns.
void SummonController::feed(const SummonGesture::Event &event)
{
    apply(m_gesture.handle(event));
}

void SummonController::apply(const SummonGesture::Effects &effects)
{
    for (const Effect effect : effects) {
        switch (effect) {
        case Effect::startListening:
            startListening();
            break;
        case Effect::enterHandsFree:
            if (m_listeningFailed) {
                // Hands-free needs the microphone: its notice stays, and the key's release ends nothing.
                m_listeningFailed = false;
                m_gesture = SummonGesture();
                break;
            }
            // Stays set through the finish, because the send rule reads it when the words are
            // placed; startListening() clears it for the next utterance.
            m_handsFree = true;
            set(P::Listening{true, m_services.dictation->transcript()});
            break;
        case Effect::finish:
            if (m_listeningFailed) {
                // A hold that could not listen: the microphone's notice is what there is to say.
                m_listeningFailed = false;
                break;
            }
            finishListening();
            break;
        case Effect::cancelEscape:
            m_services.dictation->stop();
            m_finishing = false;
            m_listeningFailed = false;
            m_watchdog->cancel();
            m_tick->cancel();
            // Esc discards words carried over from earlier utterances too, not just the current
            // one.
            m_carried.clear();
            m_gesture = SummonGesture();
            set(P::Hidden{});
            break;
        case Effect::cancelTooShort: {
            m_services.dictation->stop();
            // Read and cleared in one step; the old value still matters below, where a failure's
            // notice must not be replaced by the too-short hint.
            const bool failed = std::exchange(m_listeningFailed, false);
            // A tap opens Quick chat only when no words are waiting, the preference allows it, a
            // handler is set and this same batch of effects does not also start listening.
            if (m_carried.isEmpty() && m_preferences.tapOpensQuickChat &&
                !effects.contains(Effect::startListening) && onQuickChat) {
                set(P::Hidden{});
                onQuickChat();
            } else if (!m_carried.isEmpty()) {
                // The tap added no words, but earlier ones still need a place: an empty transcript
                // with `buy milk` carried routes `buy milk` alone.
                route(QString());
            } else if (!failed) {
                set(P::Notice{SummonDictationCopy::tooShort, std::nullopt, false});
                scheduleHide(tapNoticeHide);
            }
            break;
        }
        }
    }
    // Comes after the loop because some effects replace m_gesture; the deadline has to come from
    // the gesture that remains.
    scheduleTick();
}

void SummonController::startListening()
{
    m_hide->cancel();
    m_watchdog->cancel();
    // The previous utterance was still being finalised: its words so far go before the new ones.
    if (m_finishing) {
        // Read before start() begins another utterance. With `buy milk` already carried and `and
        // eggs` still being finalised, m_carried becomes `buy milk and eggs`.
        const QString earlier = normalized(m_services.dictation->transcript());
        if (!earlier.isEmpty())
            m_carried = m_carried.isEmpty() ? earlier : m_carried + u' ' + earlier;
    }
    m_finishing = false;
    m_handsFree = false;
    m_listeningFailed = false;
    set(P::Listening{false, QString()});
    // Comes last, so that an error reported from inside start() would meet cleared flags and its
    // notice would not be overwritten by the listening state.
    m_services.dictation->start(std::nullopt, true);
}

void SummonController::finishListening()
{
    // Set before finish(), so that a result or error delivered during that call already counts as
    // part of a requested finish.
    m_finishing = true;
    set(P::Finishing{m_services.dictation->transcript()});
    m_services.dictation->finish();
    // If no final result comes within 3 seconds, the words heard so far are placed instead, and
    // the panel cannot stay in its finishing state.
    m_watchdog->start(finishWatchdog, [this] {
        // complete() clears the flag, so an utterance that has already been placed is not placed
        // again.
        if (!m_finishing)
            return;
        // Taken before stop(), so the words do not depend on what the session keeps once stopped.
        const QString heard = m_services.dictation->transcript();
        m_services.dictation->stop();
        complete(heard);
    });
}

void SummonController::handle(const DictationPartial &event)
{
    // Partial words refresh the panel only while it listens or finishes. In other states they are
    // ignored, so a late one cannot replace a notice or the chooser.
    if (const auto *listening = std::get_if<P::Listening>(&m_state))
        set(P::Listening{listening->handsFree, event.text});
    else if (std::holds_alternative<P::Finishing>(m_state))
        set(P::Finishing{event.text});
}

void SummonController::handle(const DictationFinal &event)
{
    complete(event.text);
}

void SummonController::handle(const DictationError &event)
{
    const QString heard = m_services.dictation->transcript();
    // The key is still down, or was let go as a tap, and nothing was heard: the press may yet be a tap,
    // which opens Quick chat without the microphone. The failure shows now; the gesture goes on, and a
    // hold or a double tap ends with the failure's notice.
    const SummonGesture::Phase &phase = m_gesture.phase();
    const bool mayBeTap = std::holds_alternative<SummonGesture::Holding>(phase) ||
                          std::holds_alternative<SummonGesture::AwaitingSecondTap>(phase);
    // The wait for a possible tap applies only when there are no words to lose: nothing carried,
    // nothing heard and no finish under way.
    if (mayBeTap && !m_finishing && !m_handsFree && m_carried.isEmpty() && normalized(heard).isEmpty()) {
        m_listeningFailed = true;
        set(P::Notice{SummonDictationCopy::message(event.code), std::nullopt,
                      SummonDictationCopy::opensPrivacySettings(event.code)});
        return;
    }
    // The failure ends the gesture here. `phase` refers into m_gesture, so the tap test had to be
    // made before this call.
    m_gesture.handle(SummonGesture::RecognizerEnded{});
    m_tick->cancel();
    // Words already recognised, or a finish the user asked for, are placed rather than lost.
    if (event.code == u"recognition-error" && (m_finishing || !normalized(heard).isEmpty())) {
        complete(heard);
        return;
    }
    m_finishing = false;
    m_watchdog->cancel();
    set(P::Notice{SummonDictationCopy::message(event.code),
                  m_carried.isEmpty() ? std::nullopt : std::optional<QString>(m_carried),
                  SummonDictationCopy::opensPrivacySettings(event.code)});
    // The notice now holds the carried words for copying; left here, they would also be put in
    // front of the next utterance.
    m_carried.clear();
}

// The common end of an utterance, reached from the final result, the watchdog and a recoverable
// recognition error. Timers and gesture are settled before routing, so none of them acts on this
// utterance again.
void SummonController::complete(const QString &text)
{
    m_finishing = false;
    m_watchdog->cancel();
    m_tick->cancel();
    m_gesture.handle(SummonGesture::RecognizerEnded{});
    route(text);
}

void SummonController::route(const QString &transcript)
{
    // Without a composer this is false, and the arguments below fall back to an empty draft, no
    // selection and no candidates.
    const bool signedIn = m_composer && m_composer->signedIn();
    const SummonDraftRoute decision = SummonDraftRouter::route(
        transcript, m_carried,
        m_composer && m_composer->selectedThreadId() ? m_composer->draft(*m_composer->selectedThreadId())
                                                     : QString(),
        m_composer ? m_composer->selectedThreadId() : std::nullopt, signedIn,
        m_composer ? m_composer->candidates() : QList<SummonDraftTarget>());
    // Cleared after the router has read it but before apply(), which fills it again when the user
    // has to choose a conversation.
    m_carried.clear();
    apply(decision, false);
}

void SummonController::apply(const SummonDraftRoute &route, bool viaChooser)
{
    // This notice gets no hide timer: it carries the user's words, which must stay available for
    // copying until dismissed or replaced.
    if (const auto *unavailable = std::get_if<R::Unavailable>(&route)) {
        set(P::Notice{unavailable->reason == R::Unavailable::Reason::signedOut
                          ? SummonDictationCopy::signedOut
                          : SummonDictationCopy::noConversations,
                      unavailable->text, false});
    } else if (std::holds_alternative<R::NothingHeard>(route)) {
        set(P::Notice{SummonDictationCopy::nothingHeard, std::nullopt, false});
        scheduleHide(nothingHeardHide);
    } else if (const auto *choose = std::get_if<R::Choose>(&route)) {
        // Kept in case the user speaks again instead of picking: `buy milk` here followed by
        // `today` is routed as `buy milk today`.
        m_carried = choose->text;
        set(P::Choosing{choose->text, choose->candidates});
    } else if (const auto *draft = std::get_if<R::Draft>(&route); draft && m_composer) {
        const QString threadId = draft->target.threadId;
        // Decided before setDraft(), because the rule has to see what the conversation held before
        // the new words went in.
        const bool sendNow =
            TalkSendRule::shouldSend(m_preferences.sendOnRelease, m_handsFree, m_composer->draft(threadId),
                                     m_composer->hasAttachments(threadId), draft->target.isRoom, viaChooser);
        if (m_composer->selectedThreadId() != threadId)
            m_composer->select(threadId);
        m_composer->setDraft(threadId, draft->draft);
        if (sendNow) {
            // Must follow setDraft(): sending takes the conversation's stored draft, not a text
            // passed to it.
            m_composer->send(threadId);
            set(P::Sent{draft->target.name});
        } else {
            set(P::Landed{draft->target.name});
        }
        scheduleHide(placedHide);
    }
}

void SummonController::choose(const SummonDraftTarget &target)
{
    // A pick counts only while the chooser is shown; a late click after the state has moved on
    // does nothing.
    const auto *choosing = std::get_if<P::Choosing>(&m_state);
    if (!choosing || !m_composer)
        return;
    // Copied because `choosing` points into m_state, which the apply() below replaces.
    const QString text = choosing->text;
    m_carried.clear();
    // Drafts are kept per conversation: the words go after whatever the picked one already holds.
    apply(SummonDraftRouter::chose(target, text, m_composer->draft(target.threadId)), true);
}

void SummonController::set(const SummonPanelState &state)
{
    // A timer armed for the previous state must not close this one. Callers therefore schedule a
    // hide after set(), not before it.
    m_hide->cancel();
    m_state = state;
    syncEscapeRegistration();
    Q_EMIT stateChanged();
}

// Holds the system-wide Esc key only while there is something to cancel: listening, finishing,
// choosing, or a notice with text. Otherwise the key is given back to other programs.
void SummonController::syncEscapeRegistration()
{
    const auto *notice = std::get_if<P::Notice>(&m_state);
    const bool needed = std::holds_alternative<P::Listening>(m_state) ||
                        std::holds_alternative<P::Finishing>(m_state) ||
                        std::holds_alternative<P::Choosing>(m_state) || (notice && notice->text);
    if (!m_services.hotKeys)
        return;
    if (needed && !m_escapeToken) {
        const Platform::GlobalHotKeys::Result result = m_services.hotKeys->registerHotKey(
            SummonShortcut::escapeKeyCode, 0,
            [this, alive = std::weak_ptr<bool>(m_alive)](Platform::GlobalHotKeys::Kind kind, double) {
                if (alive.expired() || kind != Platform::GlobalHotKeys::Kind::pressed)
                    return;
                // A running gesture handles Esc itself and answers with effects. While finishing
                // or choosing it may already be over, so everything is cancelled directly.
                if (m_gesture.isActive())
                    feed(SummonGesture::Escape{});
                else
                    cancelEverything();
            });
        // Without it Esc does nothing while this state lasts; the panel's buttons still work.
        if (const auto *id = std::get_if<quint32>(&result))
            m_escapeToken = *id;
    } else if (!needed && m_escapeToken) {
        m_services.hotKeys->unregister(m_escapeToken);
        m_escapeToken.reset();
    }
}

void SummonController::scheduleTick()
{
    m_tick->cancel();
    const std::optional<double> deadline = m_gesture.pendingDeadline();
    if (!deadline)
        return;
    // The margin puts the tick just past the deadline, not on its edge. A deadline of 10.30 at
    // clock 10.05 waits 0.26 seconds; one already past waits 0.01.
    const double wait = std::max(*deadline - m_services.clock(), 0.0) + tickMargin;
    m_tick->start(wait, [this] { feed(SummonGesture::Tick{m_services.clock()}); });
}

void SummonController::scheduleHide(double seconds)
{
    m_hide->start(seconds, [this] {
        // A new press in the meantime keeps the panel.
        if (!m_gesture.isActive())
            set(P::Hidden{});
    });
}

// Imitates a double tap at a single instant, so no time passes between the two presses. The
// presses go through feed() and have their effects carried out; the releases only move the gesture
// on.
void SummonController::startHandsFree()
{
    if (!m_preferences.enabled || m_gesture.isActive() || !m_services.dictation)
        return;
    const double now = m_services.clock();
    feed(SummonGesture::Press{now});
    m_gesture.handle(SummonGesture::Release{now});
    feed(SummonGesture::Press{now});
    m_gesture.handle(SummonGesture::Release{now});
}

void SummonController::done()
{
    const double now = m_services.clock();
    feed(SummonGesture::Press{now});
    // Only the press acts; this release completes the pair so that the gesture does not take the
    // key as still held.
    m_gesture.handle(SummonGesture::Release{now});
}

void SummonController::cancelEverything()
{
    if (m_services.dictation)
        m_services.dictation->stop();
    m_finishing = false;
    m_handsFree = false;
    m_watchdog->cancel();
    m_tick->cancel();
    m_carried.clear();
    // A fresh gesture forgets a key that is still down, and the hidden state set next gives up the
    // Esc key.
    m_gesture = SummonGesture();
    set(P::Hidden{});
}

void SummonController::openTarsel()
{
    if (m_composer)
        m_composer->open();
}

void SummonController::openPrivacySettings()
{
    if (onOpenPrivacySettings)
        onOpenPrivacySettings();
}

} // namespace TarselMacCore

#include "moc_SummonController.cpp"
