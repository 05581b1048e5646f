#pragma once

#include "TarselMac/Settings/SettingsTabViews.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Platform {
class Preferences;
}

namespace TarselMac {

// The "Dictation" tab: the notch switch, and the privacy of the voice features: whether speech can be
// turned into text on this computer and what the microphone and speech recognition are allowed. This
// computer keeps no per-program grant for either, so both read "Allowed". The rows are read again when
// the tab comes on screen and on "Check again".
class SummonSettingsView : public SettingsTabView {
    Q_OBJECT
public:
    struct Services {
        // Whether a recogniser for one of the user's languages can be made here.
        std::function<bool()> hasOnDeviceRecognizer;
    };
    static constexpr const char *notchKey = "com.tarsel.TarselMac.notchPanel";

    explicit SummonSettingsView(std::shared_ptr<Platform::Preferences> defaults, Services services = {},
                                QWidget *parent = nullptr);

    // Candidates in order: the user's preferred languages, the current locale, then US English; true at
    // the first for which a recogniser can be made (it is not loaded).
    static bool hasOnDeviceRecognizer();
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<Platform::Preferences> m_defaults;
    Services m_services;
    QCheckBox *m_notch;
    QLabel *m_recognition;
    QLabel *m_privacyCaption;
    QLabel *m_microphone;
    QLabel *m_speech;
    QPushButton *m_checkAgain;
};

} // namespace TarselMac
