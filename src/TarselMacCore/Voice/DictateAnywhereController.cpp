/*
 * Runs dictation into the app in front. Hot key events pass through feed to the gesture, and apply
 * turns its effects into dictation calls; the dictation's events come back through the handle
 * overloads, and insert types the words or offers them in a notice. State changes go through set,
 * which keeps the hide timer and the Escape key in step. Two more timers serve gesture deadlines
 * and a final result that fails to come. No shortcut is registered until sync runs.
 */
#include "TarselMacCore/Voice/DictateAnywhereController.h"

#include "TarselMacCore/Voice/Dictation.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "TarselMacCore/Voice/SummonDraftRouter.h"
#include "TarselMacCore/Voice/TextInsertion.h"
#include "TarselMacCore/Voice/VoiceRules.h"

#include "Platform/Preferences.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace D = DictateAnywhereStates;
using Effect = SummonGesture::Effect;

// Members are initialised in the order of their declaration, so m_services must stay declared
// before the three timers that its factory makes.
DictateAnywhereController::DictateAnywhereController(std::function<SummonShortcut()> summonShortcut,
                                                     std::shared_ptr<Platform::Preferences> defaults,
                                                     Services services, QObject *parent)
    : QObject(parent)
    , m_summonShortcut(std::move(summonShortcut))
    , m_defaults(std::move(defaults))
    , m_services(std::move(services))
    , m_tick(m_services.timers())
    , m_hide(m_services.timers())
    , m_watchdog(m_services.timers())
{
    // The other methods use the dictation without a null check and rely on this.
    if (!m_services.dictation)
        m_services.dictation = std::make_shared<Dictation>();
    // Written with this-> because the parameter of the same name hides the method and has already
    // been moved from.
    m_preferences = DictateAnywherePreferences::decode(
        m_defaults ? m_defaults->dictionaryValue(QString::fromLatin1(DictateAnywherePreferences::defaultsKey))
                   : std::nullopt,
        this->summonShortcut());
    m_services.dictation->setOnEvent(
        [this, alive = std::weak_ptr<bool>(m_alive)](const DictationEvent &event) {
            // The event may arrive after the controller is gone; the weak pointer tells without
            // touching any member.
            if (alive.expired())
                return;
            std::visit([this](const auto &e) { handle(e); }, event);
        });
}

DictateAnywhereController::DictateAnywhereController(std::function<SummonShortcut()> summonShortcut,
                                                     std::shared_ptr<Platform::Preferences> defaults,
                                                     QObject *parent)
    : DictateAnywhereController(std::move(summonShortcut), std::move(defaults), Services(), parent)
{
}

DictateAnywhereController::~DictateAnywhereController()
{
    // Order matters: expiring m_alive and removing the callback come before stop, so that stopping
    // cannot send an event into an object being destroyed.
    m_alive.reset();
    m_services.dictation->setOnEvent({});
    m_services.dictation->stop();
    if (m_services.hotKeys) {
        m_services.hotKeys->unregister(m_token);
        m_services.hotKeys->unregister(m_escapeToken);
    }
}

// setActive and setSuspended only store their flag; it takes effect when this is called
// afterwards.
void DictateAnywhereController::sync()
{
    m_registrationProblem = reregisterGestureHotKey(
        m_services.hotKeys.get(), m_token, m_active && m_preferences.enabled && !m_suspended,
        m_preferences.shortcut, m_alive, [this](const SummonGesture::Event &event) { feed(event); },
        [this](quint32 id, const QString &problem) {
            // A refusal that belongs to an earlier registration carries another id and must not
            // clear the current token.
            if (m_token != id)
                return;
            m_token.reset();
            m_registrationProblem = problem;
            Q_EMIT changed();
        });
    Q_EMIT changed();
}

void DictateAnywhereController::update(const DictateAnywherePreferences &preferences)
{
    // The settings tab shows the refusal itself.
    if (VoiceShortcutCheck::problem(preferences.shortcut, summonShortcut()))
        return;
    m_preferences = preferences;
    // Without a store the new preferences still apply, but only for as long as this object lives.
    if (m_defaults)
        m_defaults->setDictionary(QString::fromLatin1(DictateAnywherePreferences::defaultsKey),
                                  preferences.toJson());
    sync();
}

void DictateAnywhereController::feed(const SummonGesture::Event &event)
{
    apply(m_gesture.handle(event));
}

void DictateAnywhereController::apply(const SummonGesture::Effects &effects)
{
    for (const Effect effect : effects) {
        switch (effect) {
        case Effect::startListening:
            // The target is noted before the state is set, since appName reads the name noted
            // here.
            if (m_services.insertion)
                m_services.insertion->rememberTarget();
            set(D::Listening{appName(), QString()});
            m_services.dictation->start(std::nullopt, true);
            break;
        case Effect::finish:
            m_services.dictation->finish();
            // Finishing normally leads to a final or error event, which cancels this timer. If
            // neither comes within 3 seconds, the transcript so far is inserted instead of being
            // lost.
            m_watchdog->start(finishWatchdog, [this] {
                if (!std::holds_alternative<D::Listening>(m_state))
                    return;
                // Taken before stop, so the words do not depend on what stopping does to the
                // transcript.
                const QString heard = m_services.dictation->transcript();
                m_services.dictation->stop();
                insert(heard);
            });
            break;
        case Effect::enterHandsFree:
            // Listening simply goes on until the next press.
            break;
        case Effect::cancelEscape:
        case Effect::cancelTooShort:
            // No message, not even for a tap that was too short.
            m_services.dictation->stop();
            // Without this a pending watchdog could still act on a dictation that has been
            // cancelled.
            m_watchdog->cancel();
            m_tick->cancel();
            m_gesture = SummonGesture();
            set(D::Hidden{});
            break;
        }
    }
    m_tick->cancel();
    // The gesture has no timer of its own and needs a Tick when its deadline passes. With a
    // deadline of 10.5 and the clock at 10.2 the wait is 0.3 plus the margin; a deadline already
    // past waits for the margin alone.
    if (const std::optional<double> deadline = m_gesture.pendingDeadline()) {
        m_tick->start(std::max(*deadline - m_services.clock(), 0.0) + SummonController::tickMargin,
                      [this] { feed(SummonGesture::Tick{m_services.clock()}); });
    }
}

void DictateAnywhereController::handle(const DictationPartial &event)
{
    // A late partial must not replace a notice or bring a hidden panel back.
    if (std::holds_alternative<D::Listening>(m_state))
        set(D::Listening{appName(), event.text});
}

void DictateAnywhereController::handle(const DictationFinal &event)
{
    m_watchdog->cancel();
    // The gesture is told directly, not through feed, so whatever effects it returns are not
    // applied: the dictation has already ended.
    m_gesture.handle(SummonGesture::RecognizerEnded{});
    insert(event.text);
}

void DictateAnywhereController::handle(const DictationError &event)
{
    m_watchdog->cancel();
    m_gesture.handle(SummonGesture::RecognizerEnded{});
    const QString heard = m_services.dictation->transcript();
    // A recognition error after some words keeps those words and treats them as the result. Other
    // codes, or an empty transcript, show a message.
    if (event.code == u"recognition-error" && !heard.isEmpty()) {
        insert(heard);
        return;
    }
    set(D::Notice{SummonDictationCopy::message(event.code), std::nullopt, false});
}

QString DictateAnywhereController::appName() const
{
    const QString name = m_services.insertion ? m_services.insertion->targetName() : QString();
    return name.isEmpty() ? u"the app in front"_qs : name;
}

void DictateAnywhereController::insert(const QString &raw)
{
    // Prepared without context, to see whether anything was said and to have a copy for the
    // notice. What gets typed is prepared again below, with the text before the cursor.
    const QString text = DictationInsertion::text(raw, std::nullopt);
    if (text.isEmpty()) {
        set(D::Notice{SummonDictationCopy::nothingHeard, std::nullopt, false}, nothingHeardHide);
        return;
    }
    const QString app = appName();
    TextInsertion *insertion = m_services.insertion.get();
    QString message;
    bool needsAccessibility = false;
    if (insertion && insertion->trusted()) {
        // One reading of what precedes the cursor serves both ways of typing: a paste after a letter needs
        // its separating space as much as typed text does.
        const QString typedText = DictationInsertion::text(raw, insertion->textBeforeCursor());
        // The paste is tried only when replacing the selection fails, so the words do not go in
        // twice.
        const bool typed = insertion->replaceSelection(typedText) || insertion->paste(typedText);
        if (typed) {
            set(D::Inserted{app}, insertedHide);
            return;
        }
        // The notice built from this has no hide time: it stays until another state replaces it,
        // leaving time to copy the words.
        message = app + u" didn't accept typed text. Your words are below to copy.";
    } else {
        // This branch also covers having no insertion at all.
        message = u"Tarsel needs Accessibility to type into " + app + u". Your words are below to copy.";
        needsAccessibility = true;
    }
    set(D::Notice{message, text, needsAccessibility});
}

void DictateAnywhereController::set(const DictateAnywhereState &state, std::optional<double> hideAfter)
{
    // An older hide must not strike the newer state: with Inserted shown and a new press 1.0
    // second later, the 1.4 second timer would otherwise still be running 0.4 seconds into the new
    // dictation.
    m_hide->cancel();
    m_state = state;
    // Reads m_state, so it comes after the assignment, and before the signal so that receivers
    // find the Escape key already settled.
    syncEscape();
    Q_EMIT stateChanged();
    if (hideAfter) {
        m_hide->start(*hideAfter, [this] {
            // A new press keeps the newer panel on screen.
            if (!m_gesture.isActive())
                set(D::Hidden{});
        });
    }
}

void DictateAnywhereController::syncEscape()
{
    if (!m_services.hotKeys)
        return;
    // Escape is held only while listening; at other times the key is left to other apps.
    const bool needed = std::holds_alternative<D::Listening>(m_state);
    if (needed && !m_escapeToken) {
        const Platform::GlobalHotKeys::Result result = m_services.hotKeys->registerHotKey(
            SummonShortcut::escapeKeyCode, 0,
            [this, alive = std::weak_ptr<bool>(m_alive)](Platform::GlobalHotKeys::Kind kind, double) {
                if (!alive.expired() && kind == Platform::GlobalHotKeys::Kind::pressed)
                    feed(SummonGesture::Escape{});
            });
        // If registration is refused, the token stays empty and dictation goes on without Escape.
        // The next set while listening, such as on a partial, tries again.
        if (const auto *id = std::get_if<quint32>(&result))
            m_escapeToken = *id;
    } else if (!needed && m_escapeToken) {
        // Esc belongs to the other apps again.
        m_services.hotKeys->unregister(m_escapeToken);
        m_escapeToken.reset();
    }
}

void DictateAnywhereController::cancel()
{
    m_services.dictation->stop();
    m_watchdog->cancel();
    m_tick->cancel();
    // A fresh gesture forgets a key still held or a pending deadline, so the next press starts
    // from the beginning.
    m_gesture = SummonGesture();
    set(D::Hidden{});
}

void DictateAnywhereController::allowAccessibility()
{
    if (m_services.insertion)
        m_services.insertion->requestTrust();
}

} // namespace TarselMacCore

#include "moc_DictateAnywhereController.cpp"
