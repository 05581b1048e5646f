/*
 * Fills a TarselMacApp::Factories with one lambda per collaborator, so objects are built when a
 * factory is called, not here. Local services, computer use and the bridge come from ShellFakes,
 * while the live session, sign-in, summon, dictation, notch and quick chat are the real classes,
 * fed with the caller's preferences or an in-memory keychain.
 */
#pragma once

// The application over fakes of its neighbours (local services, computer use, the bridge, the keychain):
// what the window tests of the whole application window share when they need no server.

#include "Platform/Preferences.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/ShellFakes.h"
#include "TarselMac/Voice/LiveQuickChatSession.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "TarselMacCore/Voice/QuickChatController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "support/MemoryKeychain.h"

namespace AppFakes {

inline TarselMac::TarselMacApp::Factories factories(std::shared_ptr<Platform::Preferences> defaults)
{
    using namespace TarselMacCore;
    using TarselMac::TarselMacApp;
    // The three ShellFakes lambdas each hold a copy of this pointer, so the list outlives this
    // function and all three fakes are given the same one.
    auto calls = std::make_shared<QStringList>();
    TarselMacApp::Factories f;
    f.discover = [] { return LocalServiceDiscovery::notDiscovered(); };
    f.services = [calls](TarselMacApp::Layout, LocalServiceDiscovery, TarselMacApp::Log) {
        return new ShellFakes::FakeLocalServices(calls);
    };
    f.computer = [calls](TarselMacApp::Log) { return new ShellFakes::FakeComputerUse(calls); };
    f.bridge = [calls](TarselMacApp::Layout, TarselMacApp::Log) {
        return new ShellFakes::FakeComputerBridge(calls);
    };
    f.live = [] { return new LiveSessionModel({}); };
    f.signIn = [](LiveSessionModel *live) {
        // Each coordinator gets a keychain of its own, a different object from f.keychain below.
        return new NativeSignInCoordinator(live, std::make_shared<TestSupport::MemoryKeychain>());
    };
    f.summon = [defaults](std::shared_ptr<SummonComposer> composer) {
        return new SummonController(std::move(composer), defaults, {});
    };
    f.dictateAnywhere = [defaults](std::function<SummonShortcut()> shortcut) {
        return new DictateAnywhereController(std::move(shortcut), defaults);
    };
    f.notch = [](LiveSessionModel *live) { return new NotchPanelModel(live); };
    f.quickChat = [](LiveSessionModel *live, LiveWindows *windows) {
        return new QuickChatController(std::make_shared<TarselMac::LiveQuickChatSession>(live, windows));
    };
    // The same preferences object that the summon and dictation lambdas captured, so the
    // application and those controllers work on one store.
    f.defaults = defaults;
    f.keychain = std::make_shared<TestSupport::MemoryKeychain>();
    return f;
}

} // namespace AppFakes
