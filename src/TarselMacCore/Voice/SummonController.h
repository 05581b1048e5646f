#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

class LiveSessionModel;

// The key combination that summons Tarsel from anywhere.
struct SummonShortcut {
    QString key = QStringLiteral("Space");
    bool option = true;
    bool command = false;
    bool control = false;
    bool shift = false;

    // Option-Space.
    static SummonShortcut defaultShortcut() { return {}; }
    // The shortcut as this system writes shortcuts ("⌥Space" on macOS, "Alt+Space" on Linux).
    QString displayText() const;

    bool operator==(const SummonShortcut &) const = default;
};

struct SummonPreferences {
    bool enabled = false;
    SummonShortcut shortcut;

    bool operator==(const SummonPreferences &) const = default;
};

// The summon hot key. Nothing is registered while it is inactive; the hot-key layer arrives with the voice
// feature, so for now it registers nothing at all.
class SummonController : public QObject {
    Q_OBJECT
public:
    SummonController(LiveSessionModel *live, std::shared_ptr<Platform::Preferences> defaults,
                     QObject *parent = nullptr);

    const SummonPreferences &preferences() const { return m_preferences; }
    bool active() const { return m_active; }
    void setActive(bool active);
    // Registers the shortcut when enabled and active. Summon cannot be enabled yet, so nothing is.
    virtual void syncShortcutRegistration();
    // Starts hands-free listening when summon is enabled and idle (never yet).
    void startHandsFree();

    // Run when the summon gesture asks for the Quick chat panel.
    std::function<void()> onQuickChat;

Q_SIGNALS:
    void changed();

private:
    LiveSessionModel *m_live;
    std::shared_ptr<Platform::Preferences> m_defaults;
    SummonPreferences m_preferences;
    bool m_active = false;
};

// The dictate-anywhere hot key; inactive until the voice feature brings its recogniser.
class DictateAnywhereController : public QObject {
    Q_OBJECT
public:
    DictateAnywhereController(std::function<SummonShortcut()> summonShortcut,
                              std::shared_ptr<Platform::Preferences> defaults, QObject *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    virtual void sync();
    SummonShortcut summonShortcut() const { return m_summonShortcut ? m_summonShortcut() : SummonShortcut{}; }

private:
    std::function<SummonShortcut()> m_summonShortcut;
    std::shared_ptr<Platform::Preferences> m_defaults;
    bool m_active = false;
};

} // namespace TarselMacCore
