/*
 * Lists the Settings window's tabs and builds the page of each from a shared SettingsContext.
 * settingsTabs() pairs a title and an icon name with a builder function, which makes the view and
 * hands it the services or controllers it needs. Builders with parts bound to the account first
 * ask followsTheAccount(), then give those parts the present sign-in and subscribe them to later
 * changes; signing out reaches them as an empty connection. A tab whose required controller is
 * null falls back to an empty page.
 */
#include "TarselMac/Settings/SettingsTabs.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "TarselMac/Computer/ComputerSettingsView.h"
#include "TarselMac/Computer/ThisComputerSettingsView.h"
#include "TarselMac/Nearby/KavriSettingsView.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/CompanionSettingsView.h"
#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/FoundOnThisComputerView.h"
#include "TarselMac/Settings/LocalServerSettingsView.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsSessionLinks.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMac/Settings/SummonSettingsView.h"
#include "TarselMac/Settings/VaultSection.h"
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"
#include "TarselMacCore/LocalServices/ServerSharingSettings.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include <QProcessEnvironment>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// The parts of a tab that belong to the signed-in account are the tab's own to make and keep current
// only where the application made the window over its session.
bool followsTheAccount(const SettingsContext &context)
{
    return context.session && context.application;
}

// Hands `apply` the signed-in account now and after every sign-in and sign-out, for as long as `receiver`
// lives.
void follow(const SettingsContext &context, QObject *receiver,
            const std::function<void(const std::optional<SettingsSignedIn> &)> &apply)
{
    // Called before subscribing because whenSignInChanges() reports only later changes; otherwise
    // the part would have no connection until the next one. While signed out, apply gets an empty
    // optional.
    apply(signedIn(context.session));
    whenSignInChanges(context.session, receiver, apply);
}

std::optional<ModelProvidersConnection> providersOf(const std::optional<SettingsSignedIn> &signedIn)
{
    // signedIn is the parameter here and hides the function of that name; account and client both
    // come out of this one value.
    if (!signedIn)
        return std::nullopt;
    return ModelProvidersConnection{signedIn->account, SessionRoot::modelProviders(signedIn->root)};
}

std::optional<ServerSharingConnection> sharingOf(const std::optional<SettingsSignedIn> &signedIn)
{
    if (!signedIn)
        return std::nullopt;
    return ServerSharingConnection{signedIn->account, SessionRoot::serverSharing(signedIn->root)};
}

SettingsTabPage account(const SettingsContext &context, QObject *owner)
{
    auto *view = new NativeSettingsView;
    view->setNearbyLink(context.nearbyLink);
    // Without a session or an application the view is returned with only its nearby link set,
    // since everything below reads both.
    if (!followsTheAccount(context))
        return {view};
    // Providers load only while their section is shown; they follow the account meanwhile.
    auto *providers = new NativeModelProvidersSection(providersOf(signedIn(context.session)), owner);
    // The section got the present sign-in through its constructor, so only later changes are
    // subscribed here; follow() would set the same connection a second time. With providers as the
    // receiver, the subscription ends when it is destroyed, so the captured pointer is not used
    // after that.
    whenSignInChanges(context.session, providers,
                      [providers](const std::optional<SettingsSignedIn> &signedIn) {
                          providers->setConnection(providersOf(signedIn));
                      });
    view->setModelProviders(providers);

    NativeSettingsView::Environment environment;
    environment.session = context.session;
    environment.defaults = context.computers.defaults;
    environment.router = context.application->router;
    // Captures only the keychain, and looks the identity up when called, not when the tab is
    // built.
    environment.installID = [keychain = context.application->keychain] {
        return DeviceInstallIdentity::current(keychain);
    };
    environment.clearSavedSession = [keychain = context.application->keychain] {
        return SessionKeychain::clear(keychain);
    };
    view->setEnvironment(std::move(environment));

    // "Found on this computer", below the providers section it reads and adds to.
    auto *found = new FoundOnThisComputer(
        providers,
        [session = context.session](const ZerezuvAccount &account) {
            // Stays null unless the session's present account equals the one asked for: after a
            // switch from account A to B, a request made for A gets no transport instead of B's.
            std::shared_ptr<const EngineInstancesTransport> engines;
            if (session && session->account() == account)
                engines = SessionRoot::engineInstances(session->sessionRoot());
            return engines;
        },
        &MachineProviderDetector::forThisProcess, providers);
    view->addSection(new FoundOnThisComputerView(found));
    return {view};
}

SettingsTabPage companion(const SettingsContext &context, QObject *)
{
    return {new CompanionSettingsView(context.services, context.session)};
}

// The Dictation tab's view of the voice controllers and of this desktop session's accessibility.
SummonSettingsView::Services dictationServices(const SettingsComputers &computers)
{
    SummonSettingsView::Services services;
    services.summon = computers.summon;
    services.anywhere = computers.dictateAnywhere;
    // Without the dictate-anywhere controller both accessibility functions stay empty and no probe
    // is made.
    if (computers.dictateAnywhere) {
        QMap<QString, QString> environment;
        const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
        for (const QString &name : process.keys())
            environment.insert(name, process.value(name));
        // The probe is given the environment as copied at this moment. The lambda below shares
        // ownership of it, which keeps it alive for as long as the services hold that function.
        const std::shared_ptr<Platform::DesktopPermissionProbe> probe =
            Platform::DesktopPermissionProbe::session(environment);
        services.accessibility = [probe](bool prompt) { return probe->accessibility(prompt); };
        services.openAccessibilitySettings = [] {
            Platform::DesktopPermissionProbe::openSettings(Platform::DesktopPermissionPage::accessibility);
        };
    }
    return services;
}

SettingsTabPage dictation(const SettingsContext &context, QObject *)
{
    return {new SummonSettingsView(context.computers.defaults, dictationServices(context.computers)), true};
}

SettingsTabPage computers(const SettingsContext &context, QObject *)
{
    const SettingsComputers &computers = context.computers;
    // Both pointers are needed; with either null the tab keeps its place as an empty page.
    if (!computers.computer || !computers.bridge)
        return {new SettingsTabView("settings.computers")};
    // The signing kind is read each time the tab is built.
    return {new ComputerSettingsView(computers.computer, computers.bridge, CodeSigningKind::current(),
                                     computers.defaults)};
}

SettingsTabPage thisComputer(const SettingsContext &context, QObject *)
{
    const SettingsComputers &computers = context.computers;
    // Asks for the computer as well, although the view takes only the bridge, so this tab and
    // Computers are empty under the same condition.
    if (!computers.computer || !computers.bridge)
        return {new SettingsTabView("settings.thisComputer")};
    return {new ThisComputerSettingsView(computers.bridge)};
}

SettingsTabPage localServer(const SettingsContext &context, QObject *owner)
{
    auto *view = new LocalServerSettingsView(context.services);
    if (followsTheAccount(context)) {
        auto *sharing = new ServerSharingSettings(sharingOf(signedIn(context.session)), owner);
        whenSignInChanges(context.session, sharing,
                          [sharing](const std::optional<SettingsSignedIn> &signedIn) {
                              sharing->setConnection(sharingOf(signedIn));
                          });
        view->setSharing(sharing);
        // The vault section comes ready made with the view, so follow() sets its connection both
        // now and later. The section itself is the receiver, because the callback holds a pointer
        // to it and must stop when it goes.
        follow(context, view->vault(),
               [vault = view->vault()](const std::optional<SettingsSignedIn> &signedIn) {
                   vault->setConnection(signedIn ? std::optional(VaultSection::Connection{
                                                       signedIn->account, SessionRoot::vault(signedIn->root)})
                                                 : std::nullopt);
               });
    }
    return {view, true};
}

SettingsTabPage tools(const SettingsContext &context, QObject *)
{
    auto *view = new McpServersSettingsView;
    if (followsTheAccount(context))
        follow(context, view, [view](const std::optional<SettingsSignedIn> &signedIn) {
            // On sign-out the view gets an empty optional, which replaces the former account's
            // connection.
            view->setConnection(signedIn ? std::optional(McpServersSettingsView::Connection{
                                               signedIn->account, SessionRoot::mcpServers(signedIn->root)})
                                         : std::nullopt);
        });
    return {view};
}

SettingsTabPage engines(const SettingsContext &context, QObject *)
{
    auto *view = new EngineSetupSettingsView;
    // With no account to follow, the view is returned without a setConnection call.
    if (followsTheAccount(context))
        follow(context, view, [view](const std::optional<SettingsSignedIn> &signedIn) {
            view->setConnection(signedIn ? std::optional(EngineSetupSettingsView::Connection{
                                               signedIn->account, SessionRoot::engineSetup(signedIn->root)})
                                         : std::nullopt);
        });
    return {view};
}

SettingsTabPage kavri(const SettingsContext &context, QObject *)
{
    // The board is dereferenced for the view below, so the null case must return first.
    if (!context.computers.board)
        return {new SettingsTabView("settings.kavri")};
    return {new KavriSettingsView(*context.computers.board), true};
}

} // namespace

QList<SettingsTab> settingsTabs()
{
    // The order here is the order of the tabs. Each entry holds the address of a builder, so
    // listing the tabs creates no widget.
    return {
        {u"Account"_qs, "avatar-default", &account},
        {u"Companion"_qs, "phone", &companion},
        {u"Dictation"_qs, "audio-input-microphone", &dictation},
        {u"Computers"_qs, "computer", &computers},
        {Platform::PlatformWords::local(u"This Mac"_qs), "computer-laptop", &thisComputer},
        {u"Local server"_qs, "network-server", &localServer},
        {u"Tools (MCP)"_qs, "applications-other", &tools},
        {u"Engines"_qs, "utilities-terminal", &engines},
        {u"Tarsel Kavri"_qs, "network-wireless", &kavri},
    };
}

} // namespace TarselMac
