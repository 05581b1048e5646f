#pragma once

#include "TarselMacCore/Voice/SummonGesture.h"
#include "TarselMacCore/Voice/SummonPanelState.h"
#include "TarselMacCore/Voice/SummonPreferences.h"
#include "TarselMacCore/Voice/VoiceTimer.h"

#include "Platform/GlobalHotKeys.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

class DictationSession;
class SummonComposer;
struct DictationPartial;
struct DictationFinal;
struct DictationError;

// The one object behind the global summon shortcut: hold it to talk and let go to leave the words as a
// draft (or a sent message) in a conversation; tap twice for hands-free; tap once for Quick chat. It drives
// the gesture with the hot keys' events, carries out the effects with its dictation, routes the final words
// into the composer and publishes what the summon panel shows.
class SummonController : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Platform::GlobalHotKeys> hotKeys;
        std::shared_ptr<DictationSession> dictation;
        // Seconds on the hot keys' monotonic clock.
        std::function<double()> clock = &Platform::GlobalHotKeys::monotonic;
        VoiceTimerFactory timers = &makeVoiceTimer;
    };

    static constexpr double tapNoticeHide = 1.6;
    static constexpr double nothingHeardHide = 1.8;
    static constexpr double placedHide = 2.5;
    static constexpr double finishWatchdog = 3.0;
    static constexpr double tickMargin = 0.01;

    // `composer` may be null while no main window exists: that counts as signed out. Registers nothing.
    SummonController(std::shared_ptr<SummonComposer> composer,
                     std::shared_ptr<Platform::Preferences> defaults, Services services,
                     QObject *parent = nullptr);
    ~SummonController() override;

    const SummonPanelState &state() const { return m_state; }
    const SummonPreferences &preferences() const { return m_preferences; }
    const std::optional<QString> &registrationProblem() const { return m_registrationProblem; }
    const SummonGesture &gesture() const { return m_gesture; }

    void setComposer(std::shared_ptr<SummonComposer> composer) { m_composer = std::move(composer); }
    bool active() const { return m_active; }
    // Set once by the application after start-up, followed by syncShortcutRegistration().
    void setActive(bool active);
    bool suspended() const { return m_suspended; }
    // Set by the settings tab while it records a shortcut, followed by syncShortcutRegistration().
    void setSuspended(bool suspended) { m_suspended = suspended; }

    // Registers the shortcut exactly while active, enabled and not suspended; publishes the problem.
    void syncShortcutRegistration();
    // Stores and applies new preferences; a shortcut that is not valid makes the whole call do nothing.
    void update(const SummonPreferences &preferences);
    // Hands-free listening without the keyboard (the tray's talk entry).
    void startHandsFree();
    void cancelEverything();
    // The user picked a conversation in the chooser.
    void choose(const SummonDraftTarget &target);
    void openTarsel();
    void openPrivacySettings();
    // The panel's Done button: a press and a release of the shortcut, now.
    void done();

    // Run when a lone tap should open Quick chat.
    std::function<void()> onQuickChat;
    // Opens the privacy settings a permission notice names.
    std::function<void()> onOpenPrivacySettings;

Q_SIGNALS:
    void stateChanged();
    // Preferences or the registration problem changed.
    void changed();

private:
    void feed(const SummonGesture::Event &event);
    void apply(const SummonGesture::Effects &effects);
    void startListening();
    void finishListening();
    void handle(const DictationPartial &event);
    void handle(const DictationFinal &event);
    void handle(const DictationError &event);
    void set(const SummonPanelState &state);
    void syncEscapeRegistration();
    void route(const QString &transcript);
    void apply(const SummonDraftRoute &route, bool viaChooser);
    void complete(const QString &text);
    void scheduleTick();
    void scheduleHide(double seconds);

    std::shared_ptr<SummonComposer> m_composer;
    std::shared_ptr<Platform::Preferences> m_defaults;
    Services m_services;
    SummonPanelState m_state;
    SummonPreferences m_preferences;
    std::optional<QString> m_registrationProblem;
    SummonGesture m_gesture;
    std::optional<quint32> m_shortcutToken;
    std::optional<quint32> m_escapeToken;
    bool m_active = false;
    bool m_suspended = false;
    std::unique_ptr<VoiceTimer> m_tick;
    std::unique_ptr<VoiceTimer> m_hide;
    std::unique_ptr<VoiceTimer> m_watchdog;
    bool m_finishing = false;
    QString m_carried;
    bool m_handsFree = false;
    // Listening failed while the press could still be a tap (no microphone): the tap still opens Quick
    // chat; a hold or hands-free ends on the failure's notice.
    bool m_listeningFailed = false;
    // Cleared when the controller goes, so that a late hot-key or dictation callback does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The sentence for a hot key the desktop would not register.
QString hotKeyProblem(const Platform::HotKeyFailure &failure, const SummonShortcut &shortcut);

// Lets go of a voice shortcut's registration (`token`) and, when `wanted`, registers it again so that its
// presses and releases reach `feed` as gesture events for as long as `alive` lives (the desktop may still
// deliver an event after its owner is gone). Returns the sentence of the desktop's refusal, if it refused
// at once; a desktop that answers later hands `refusedLater` the registration's identifier and the sentence.
std::optional<QString> reregisterGestureHotKey(Platform::GlobalHotKeys *hotKeys,
                                               std::optional<quint32> &token, bool wanted,
                                               const SummonShortcut &shortcut, std::weak_ptr<bool> alive,
                                               std::function<void(const SummonGesture::Event &)> feed,
                                               std::function<void(quint32, const QString &)> refusedLater);

} // namespace TarselMacCore
