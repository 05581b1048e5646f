#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace Platform {
class Keychain;
class OpenedUrlRouter;
class Preferences;
} // namespace Platform

namespace TarselMacCore {
class ComputerBridge;
class ComputerUse;
class DictateAnywhereController;
class KavriMacBridge;
class LocalServices;
class SummonController;
class TarselOSLinkService;
} // namespace TarselMacCore

namespace TarselMac {

class SettingsSessionLinks;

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

// What only the application hands its Settings window: with it, the tabs make the signed-in account's
// sections themselves (model providers, sharing, engines, tools, the vault, "Found on this computer") and
// follow the session's sign-ins and sign-outs. A window made without it shows those parts signed out until
// someone hands a view its connection.
struct SettingsApplication {
    Platform::OpenedUrlRouter *router = nullptr;
    // Holds this install's id and the saved session, which deleting the account clears.
    std::shared_ptr<Platform::Keychain> keychain;
};

// The one object every Settings tab is made from: the session it follows (account, connection and the
// account's clients, through later sign-ins and sign-outs) and the services of this computer. A tab takes
// what it needs; what is missing leaves its part empty or signed out.
struct SettingsContext {
    TarselMacCore::LocalServices *services = nullptr;
    // Owned by the window; null: always signed out.
    QPointer<SettingsSessionLinks> session;
    SettingsComputers computers;
    // The nearby phone link, shown in "Account" whoever is signed in.
    TarselMacCore::TarselOSLinkService *nearbyLink = nullptr;
    std::optional<SettingsApplication> application;
};

// One tab as it is made: its view, and whether the window lets it scroll (a view taller than the window
// would be squeezed and its wrapped captions cut off).
struct SettingsTabPage {
    QWidget *view = nullptr;
    bool scrolls = false;
};

// One entry of the Settings window, in the window's order. `make` builds the view from the context; the
// models it makes for the view are children of `owner` (the window), so they outlive the view's widgets.
struct SettingsTab {
    QString title;
    const char *themeIcon;
    SettingsTabPage (*make)(const SettingsContext &context, QObject *owner);
};

// Every tab of the Settings window, in order. A new tab is one entry here and its own view.
QList<SettingsTab> settingsTabs();

} // namespace TarselMac
