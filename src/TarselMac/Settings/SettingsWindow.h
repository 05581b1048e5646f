#pragma once

#include "TarselMac/Settings/SettingsSessionLinks.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTabWidget;

namespace Platform {
class Preferences;
}

namespace TarselMacCore {
class ComputerBridge;
class ComputerUse;
class DictateAnywhereController;
class KavriMacBridge;
class LocalServices;
class SummonController;
} // namespace TarselMacCore

namespace TarselMac {

class NativeSettingsView;
class LocalServerSettingsView;

// What the "Computers" and "This Computer" tabs show and drive; without them the tabs are empty.
struct SettingsComputers {
    TarselMacCore::ComputerUse *computer = nullptr;
    TarselMacCore::ComputerBridge *bridge = nullptr;
    // Where this computer's machine id for links is kept.
    std::shared_ptr<Platform::Preferences> defaults;
    // The voice shortcuts the "Dictation" tab edits; without them it shows only the notch and privacy.
    TarselMacCore::SummonController *summon = nullptr;
    TarselMacCore::DictateAnywhereController *dictateAnywhere = nullptr;
    // The talk board the "Tarsel Kavri" tab finds and connects; without it the tab is empty.
    TarselMacCore::KavriMacBridge *board = nullptr;
};

// The Settings window: one tab per area, in a fixed order, never smaller than 620 by 560.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 560;

    // The "Local server" and "Companion" tabs show and drive `services` (none: a stopped server and
    // companion); the "Companion" tab pairs phones for the account of `session`, which the window keeps
    // (none: signed out).
    explicit SettingsWindow(TarselMacCore::LocalServices *services = nullptr,
                            std::unique_ptr<SettingsSessionLinks> session = nullptr,
                            const SettingsComputers &computers = {}, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // The session the window's tabs follow; null when it was made without one.
    SettingsSessionLinks *session() const { return m_session; }
    // The "Account" tab.
    NativeSettingsView *accountView() const;
    // The "Local server" tab.
    LocalServerSettingsView *localServerView() const;

protected:
    // Tab reads the shown tab from top to bottom, however late its sections came.
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<SettingsSessionLinks> m_session;
    QTabWidget *m_tabs;
};

} // namespace TarselMac
