#pragma once

#include "TarselMac/Settings/SettingsTabViews.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace Platform {
class Preferences;
}

namespace TarselMacCore {
class DictateAnywhereController;
class SummonController;
} // namespace TarselMacCore

namespace TarselMac {

// What the "Dictation" tab reads and drives.
struct SummonSettingsServices {
    // Whether a recogniser for one of the user's languages can be made here.
    std::function<bool()> hasOnDeviceRecognizer;
    // Whether this computer has a microphone (an input device) to listen with; none asks the sound server.
    std::function<bool()> hasMicrophone;
    // The two voice controllers; without them their sections are not shown.
    TarselMacCore::SummonController *summon = nullptr;
    TarselMacCore::DictateAnywhereController *anywhere = nullptr;
    // Whether this program may type into other apps; `prompt` asks the desktop to allow it.
    std::function<bool(bool prompt)> accessibility;
    // Opens the desktop's accessibility settings.
    std::function<void()> openAccessibilitySettings;
};

// The "Dictation" tab: the summon shortcut and its switches, the notch switch, dictation into the app in
// front with its own shortcut and the Accessibility it needs, and the privacy of the voice features: whether
// speech can be turned into text on this computer and what the microphone and speech recognition are
// allowed. This computer keeps no per-program grant for either, so both read "Allowed", except a microphone
// where there is no input device to allow. The rows are read again when the tab comes on screen and on
// "Check again". While a shortcut is recorded both voice shortcuts
// are suspended, so the keys pressed reach only the recorder.
class SummonSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    using Services = SummonSettingsServices;
    enum class Target { summon, anywhere };
    static constexpr const char *notchKey = "com.tarsel.TarselMac.notchPanel";

    explicit SummonSettingsView(std::shared_ptr<Platform::Preferences> defaults, Services services = {},
                                QWidget *parent = nullptr);

    // Candidates in order: the user's preferred languages, the current locale, then US English; true at
    // the first for which a recogniser can be made (it is not loaded).
    static bool hasOnDeviceRecognizer();
    void refresh();

    void startRecording(Target target);
    void stopRecording();
    bool isRecording() const { return m_recording; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildNotchSection(QVBoxLayout *column);
    void buildPrivacySection(QVBoxLayout *column);
    struct ShortcutRow {
        QLabel *text = nullptr;
        QPushButton *change = nullptr;
        QPushButton *reset = nullptr;
        QLabel *recordProblem = nullptr;
        QLabel *registrationProblem = nullptr;
    };
    void buildSummonSection(QLayout *column);
    void buildAnywhereSection(QLayout *column);
    ShortcutRow shortcutRow(Target target, QWidget *parent, QLayout *rows);
    // A labelled row's title; every title of the tab takes the width of the widest, so values line up.
    QLabel *rowTitle(const QString &text, QWidget *parent);
    QHBoxLayout *labelledRow(const QString &title, QWidget *value, QWidget *parent);
    void alignRowTitles();
    void showShortcuts();
    void recordKey(int key, Qt::KeyboardModifiers modifiers);

    std::shared_ptr<Platform::Preferences> m_defaults;
    Services m_services;
    QCheckBox *m_notch;
    QLabel *m_recognition;
    QLabel *m_privacyCaption;
    QLabel *m_microphone;
    QLabel *m_speech = nullptr;
    QPushButton *m_checkAgain;
    QCheckBox *m_summonEnabled = nullptr;
    QCheckBox *m_sendOnRelease = nullptr;
    QLabel *m_sendCaption = nullptr;
    QCheckBox *m_tapOpensQuickChat = nullptr;
    QLabel *m_tapCaption = nullptr;
    QCheckBox *m_anywhereEnabled = nullptr;
    QLabel *m_accessibility = nullptr;
    QPushButton *m_allowAccessibility = nullptr;
    QList<QLabel *> m_rowTitles;
    ShortcutRow m_summonRow;
    ShortcutRow m_anywhereRow;
    bool m_recording = false;
    Target m_recordingTarget = Target::summon;
    std::optional<QString> m_recordProblem;
};

} // namespace TarselMac
