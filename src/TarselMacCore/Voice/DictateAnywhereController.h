#pragma once

#include "TarselMacCore/Voice/DictateAnywherePreferences.h"
#include "TarselMacCore/Voice/SummonGesture.h"
#include "TarselMacCore/Voice/VoiceTimer.h"

#include "Platform/GlobalHotKeys.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

class DictationSession;
class TextInsertion;
struct DictationPartial;
struct DictationFinal;
struct DictationError;

// What the dictate-anywhere panel shows.
namespace DictateAnywhereStates {
struct Listening {
    QString app;
    QString transcript;
    bool operator==(const Listening &) const = default;
};
struct Inserted {
    QString app;
    bool operator==(const Inserted &) const = default;
};
struct Notice {
    QString message;
    std::optional<QString> text;
    bool needsAccessibility = false;
    bool operator==(const Notice &) const = default;
};
struct Hidden {
    bool operator==(const Hidden &) const = default;
};
} // namespace DictateAnywhereStates
using DictateAnywhereState = std::variant<DictateAnywhereStates::Hidden, DictateAnywhereStates::Listening,
                                          DictateAnywhereStates::Inserted, DictateAnywhereStates::Notice>;

// Dictation into any app: hold the second voice shortcut, speak, let go, and the words are typed at the
// cursor of the app that was in front when the key went down. The same gesture as the summon shortcut; a
// tap too short is cancelled without a word.
class DictateAnywhereController : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Platform::GlobalHotKeys> hotKeys;
        std::shared_ptr<DictationSession> dictation;
        std::shared_ptr<TextInsertion> insertion;
        std::function<double()> clock = &Platform::GlobalHotKeys::monotonic;
        VoiceTimerFactory timers = &makeVoiceTimer;
    };

    static constexpr double insertedHide = 1.4;
    static constexpr double nothingHeardHide = 1.8;
    static constexpr double finishWatchdog = 3.0;

    // Reads the stored preferences against the current summon shortcut. Registers nothing.
    DictateAnywhereController(std::function<SummonShortcut()> summonShortcut,
                              std::shared_ptr<Platform::Preferences> defaults, Services services,
                              QObject *parent = nullptr);
    // With a dictation of its own and no hot keys or insertion: it can be set up but never types.
    DictateAnywhereController(std::function<SummonShortcut()> summonShortcut,
                              std::shared_ptr<Platform::Preferences> defaults, QObject *parent = nullptr);
    ~DictateAnywhereController() override;

    const DictateAnywhereState &state() const { return m_state; }
    const DictateAnywherePreferences &preferences() const { return m_preferences; }
    const std::optional<QString> &registrationProblem() const { return m_registrationProblem; }
    SummonShortcut summonShortcut() const { return m_summonShortcut ? m_summonShortcut() : SummonShortcut{}; }

    bool active() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    bool suspended() const { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }

    // Registers the shortcut exactly while active, enabled and not suspended.
    void sync();
    // Takes new preferences unless the shortcut is one no voice shortcut may be.
    void update(const DictateAnywherePreferences &preferences);
    void cancel();
    // The panel's "Allow Accessibility…".
    void allowAccessibility();

Q_SIGNALS:
    void stateChanged();
    void changed();

private:
    void feed(const SummonGesture::Event &event);
    void apply(const SummonGesture::Effects &effects);
    void handle(const DictationPartial &event);
    void handle(const DictationFinal &event);
    void handle(const DictationError &event);
    void insert(const QString &raw);
    QString appName() const;
    void set(const DictateAnywhereState &state, std::optional<double> hideAfter = std::nullopt);
    void syncEscape();

    std::function<SummonShortcut()> m_summonShortcut;
    std::shared_ptr<Platform::Preferences> m_defaults;
    Services m_services;
    DictateAnywhereState m_state;
    DictateAnywherePreferences m_preferences;
    std::optional<QString> m_registrationProblem;
    SummonGesture m_gesture;
    std::optional<quint32> m_token;
    std::optional<quint32> m_escapeToken;
    bool m_active = false;
    bool m_suspended = false;
    QString m_target;
    std::unique_ptr<VoiceTimer> m_tick;
    std::unique_ptr<VoiceTimer> m_hide;
    std::unique_ptr<VoiceTimer> m_watchdog;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace TarselMacCore
