# The application's tests: what each folder's programs link (tarsel_test_folder, in tests/CMakeLists.txt),
# then the window tests. They show widgets: all run under the widget main. A folder whose tests build a
# conversation pane over a session links the conversation fixture (which brings the session's and the
# conversation view's fakes); the others the fakes of their own views, or the session's.

tarsel_test_folder(. MAIN gui LIBS TarselMacLib)
tarsel_test_folder(App MAIN gui LIBS TarselMacLib TarselConversationFixture TarselSignInViewFakes)
tarsel_test_folder(Appearance MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Assistant MAIN gui LIBS TarselMacLib TarselSessionFakes TarselSettingsViewFakes)
tarsel_test_folder(Browser MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Computer MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Conversation MAIN gui LIBS TarselMacLib TarselConversationFixture)
tarsel_test_folder(Demo MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Drive MAIN gui LIBS TarselMacLib)
tarsel_test_folder(FindYourWork MAIN gui LIBS TarselMacLib TarselFindYourWorkViewFakes)
tarsel_test_folder(Mascot MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Messages MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Navigation MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Nearby MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Onboarding MAIN gui LIBS TarselMacLib TarselOnboardingViewFakes)
tarsel_test_folder(Presence MAIN gui LIBS TarselMacLib TarselSessionFakes)
tarsel_test_folder(Rooms MAIN gui LIBS TarselMacLib TarselSessionFakes)
tarsel_test_folder(Routines MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Settings MAIN gui LIBS TarselMacLib TarselSessionFakes TarselSettingsViewFakes)
tarsel_test_folder(Shell MAIN gui LIBS TarselMacLib TarselConversationFixture)
tarsel_test_folder(Sidebar MAIN gui LIBS TarselMacLib TarselSidebarViewFakes)
tarsel_test_folder(SignIn MAIN gui LIBS TarselMacLib TarselSignInViewFakes)
tarsel_test_folder(TeammateDetail MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Today MAIN gui LIBS TarselMacLib TarselConversationFixture)
tarsel_test_folder(Voice MAIN gui LIBS TarselMacLib TarselVoiceViewFakes)
tarsel_test_folder(WebBot MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Window MAIN gui LIBS TarselMacLib TarselSessionFakes)
tarsel_test_folder(Workbench MAIN gui LIBS TarselMacLib)
tarsel_test_folder(Worktree MAIN gui LIBS TarselMacLib)


# What the whole application on its own local server shares with other tests: the server's first port (and
# the ports it falls back to when that one is taken), the companion's device port, the bridge's control
# port, and the ports of the local model servers that its welcome and its Account tab look for.
set(TARSEL_WHOLE_APPLICATION_LOCKS port-8799 port-8810 port-8812 ${TARSEL_LOCAL_MODEL_PORTS})

tarsel_add_window_test(TarselMac/SignIn/SignInViewWindowTest.cpp)

# The application as a user starts it: its own server on the application's port, so it takes turns with
# the other tests on that port.
tarsel_add_window_test(TarselMac/App/TarselMacAppWindowTest.cpp
    DEPENDS TarselMac
    DEFINITIONS TARSEL_MAC_PATH="$<TARGET_FILE:TarselMac>"
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.TarselMacAppWindowTest PROPERTIES TIMEOUT 180)

# The demo workspace, in a window of the test and in the application started with "--tarsel-demo".
tarsel_add_window_test(TarselMac/Demo/DemoWorkspaceWindowTest.cpp
    DEPENDS TarselMac
    DEFINITIONS TARSEL_MAC_PATH="$<TARGET_FILE:TarselMac>")

# The whole application in the test's process signing up on its own server: it also takes the port.
tarsel_add_window_test(TarselMac/App/SignUpWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.SignUpWindowTest PROPERTIES TIMEOUT 200)

# The mascot in an XEmbed tray host (trayer) on the test display, and the application without one.
tarsel_add_window_test(TarselMac/Presence/MascotTrayWindowTest.cpp)
# The mascot in a StatusNotifier panel that the test plays on a private session bus, started late and again.
tarsel_add_window_test(TarselMac/Presence/StatusNotifierTrayWindowTest.cpp
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-session-bus.sh)
# The Companion tab's paired phones kept in place while the companion's list changes under the keyboard.
tarsel_add_window_test(TarselMac/Settings/CompanionDeviceRowsWindowTest.cpp)
# The fleet sidebar in a window over a fake session: search, pin, hide and undo as a person does them.
tarsel_add_window_test(TarselMac/Sidebar/FleetSidebarWindowTest.cpp)
# The Today page in the signed-in shell: a draft prepared with the keyboard, and the calendar read.
tarsel_add_window_test(TarselMac/Today/TodayWindowTest.cpp)
# The Edit and Navigate menus of a signed-in window, their keys in the Settings window, and Ctrl+K's palette.
tarsel_add_window_test(TarselMac/Shell/WorkspaceMenusWindowTest.cpp)
# Ctrl+Z after a teammate was hidden from the sidebar, wherever the focus is in a signed-in window.
tarsel_add_window_test(TarselMac/Shell/UndoHideWindowTest.cpp)
# The three-pane workbench: the command bar, the inspector panes, the dividers and Reduce Motion.
tarsel_add_window_test(TarselMac/Shell/WorkbenchWindowTest.cpp)
# The workbench's tool-step rows: opening a step's detail with the pointer and the keys, and Reduce Motion.
tarsel_add_window_test(TarselMac/Workbench/WorkbenchToolRowWindowTest.cpp)
# The signed-in shell of the whole application on its own server.
tarsel_add_window_test(TarselMac/Shell/LiveShellWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.LiveShellWindowTest PROPERTIES TIMEOUT 200)
# What two teammates' composers held, and the conversation left open, back after quitting and starting again.
tarsel_add_window_test(TarselMac/Shell/DraftsAcrossStartsWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.DraftsAcrossStartsWindowTest PROPERTIES TIMEOUT 200)
# Every sidebar destination, teammate tool and Settings tab of a signed-in window on its own server.
tarsel_add_window_test(TarselMac/App/EveryScreenWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.EveryScreenWindowTest PROPERTIES TIMEOUT 320)

# The conversation pane: a conversation with its rows and composer.
tarsel_add_window_test(TarselMac/Conversation/ConversationWindowTest.cpp)
# A transcript read as a person reads it: wheel, selection, Copy and a link.
tarsel_add_window_test(TarselMac/Conversation/TranscriptReadingWindowTest.cpp)
# A transcript's tool steps in the workbench: one line each, opened to their detail, and the classic chip.
tarsel_add_window_test(TarselMac/Conversation/TranscriptToolStepsWindowTest.cpp)

# A whole first conversation in the application's window, on its own server and a scripted provider.
tarsel_add_window_test(TarselMac/Conversation/FirstConversationWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.FirstConversationWindowTest PROPERTIES TIMEOUT 260)

# The hosted web bot view against a page server of the test: the only test that links the browser engine.
# It hands a port found free to another user's listener: in a network of its own.
tarsel_add_window_test(TarselMac/WebBot/TarselBotWebHostWindowTest.cpp STANDALONE OWN_NETWORK LIBRARIES TarselMacWebBot)
set_tests_properties(Window.TarselBotWebHostWindowTest PROPERTIES TIMEOUT 180)
# The same view loaded from the module, as the application loads it the first time the view opens: a program
# of its own too, since it checks that the browser engine is not loaded before the view opens.
tarsel_add_window_test(TarselMac/WebBot/TarselBotPageModuleWindowTest.cpp STANDALONE
    DEFINITIONS TARSEL_WEB_BOT_MODULE_PATH="$<TARGET_FILE:TarselMacWebBotModule>")
tarsel_host_web_bot_module(TarselMac_WebBot_TarselBotPageModuleWindowTest)
set_tests_properties(Window.TarselBotPageModuleWindowTest PROPERTIES TIMEOUT 180)

# The intro kit in the application's binary, and the application run as a user would (launch check, demo).
# The kit's resources sit in the application's binary when the modules are linked in, and in the kit's own
# library (which the application loads) when the debug build links the modules as shared libraries.
tarsel_test_program_name(TarselMac/App/IntroKitInApplicationTest.cpp Tests _target)
target_compile_definitions(${_target} PRIVATE
    TARSEL_MAC_PATH="$<TARGET_FILE:TarselMac>"
    TARSEL_INTRO_KIT_HOLDER_PATH="$<IF:$<STREQUAL:$<TARGET_PROPERTY:GlassIntroKit,TYPE>,SHARED_LIBRARY>,$<TARGET_FILE:GlassIntroKit>,$<TARGET_FILE:TarselMac>>")
add_dependencies(${_target} TarselMac)

# The application whose local server cannot start: each failure's sentence on the sign-in card.
tarsel_add_window_test(TarselMac/App/LocalServerFailureWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.LocalServerFailureWindowTest PROPERTIES TIMEOUT 260)
# Another user of this computer holds the local server's ports before a start and after a forced kill.
tarsel_add_window_test(TarselMac/App/OtherUserPortWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.OtherUserPortWindowTest PROPERTIES TIMEOUT 300)
# The application as a Linux desktop sees it: dark mode from the desktop portal (the test plays the portal
# on a private session bus), close keys and the Help menu, kept window frames, and the real executable's
# window class, icon and fit on the screen at a scale of 1.5.
tarsel_add_window_test(TarselMac/App/LinuxDesktopWindowTest.cpp
    DEPENDS TarselMac
    DEFINITIONS TARSEL_MAC_PATH="$<TARGET_FILE:TarselMac>"
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-session-bus.sh)
set_tests_properties(Window.LinuxDesktopWindowTest PROPERTIES TIMEOUT 240)

# Every screen's accessible tree as a screen reader reads it.
tarsel_add_window_test(TarselMac/App/AccessibleScreensWindowTest.cpp)
set_tests_properties(Window.AccessibleScreensWindowTest PROPERTIES TIMEOUT 180)
# The sign-in screen and an approval card as Orca speaks them, on an accessibility bus of the test's own.
tarsel_add_window_test(TarselMac/App/ScreenReaderWindowTest.cpp STANDALONE
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-test-audio ${PROJECT_SOURCE_DIR}/tests/support/with-screen-reader.sh
    LOCKS orca)
set_tests_properties(Window.ScreenReaderWindowTest PROPERTIES TIMEOUT 300)
# Conversations handed over as links: the window's own link, and links from a later start.
tarsel_add_window_test(TarselMac/App/ThreadHandoffWindowTest.cpp
    DEPENDS instance-helper
    DEFINITIONS TARSEL_INSTANCE_HELPER="$<TARGET_FILE:instance-helper>")

# The desktop entry as a desktop installs it: valid for desktop-file-validate, naming the mascot icon.
add_test(NAME Packaging.DesktopEntry
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/desktop-entry-check ${PROJECT_SOURCE_DIR})
set_tests_properties(Packaging.DesktopEntry PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
# The Debian package of this build unpacked into a scratch root and run from there as an installed
# application: its files, its desktop entry and AppStream data, its switches, the launch check, and a sign-up
# on the server it starts. It takes the application's ports, in a network of its own where one can be made.
add_test(NAME Packaging.InstalledPackage
    COMMAND ${TARSEL_OWN_NETWORK} ${PROJECT_SOURCE_DIR}/tests/support/installed-package-check
        ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
tarsel_port_locks(_installed_package_locks ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Packaging.InstalledPackage PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
if(_installed_package_locks)
    set_tests_properties(Packaging.InstalledPackage PROPERTIES RESOURCE_LOCK "${_installed_package_locks}")
endif()
# The "Local server" tab of Settings over a stand-in server on free ports.
tarsel_add_window_test(TarselMac/Settings/LocalServerSettingsWindowTest.cpp OWN_NETWORK)
# The "Engines" and "Tools (MCP)" tabs against the real local server (Node, dist-server).
tarsel_add_window_test(TarselMac/Settings/EngineSetupWindowTest.cpp)
set_tests_properties(Window.EngineSetupWindowTest PROPERTIES TIMEOUT 120)
tarsel_add_window_test(TarselMac/Settings/McpServersWindowTest.cpp)
set_tests_properties(Window.McpServersWindowTest PROPERTIES TIMEOUT 150)
# Every Settings tab on the same ground, light and dark.
tarsel_add_window_test(TarselMac/Settings/SettingsTabsGroundWindowTest.cpp)
# Its Account tab looks for local model servers on their usual ports, where another test may stand in
# for one.
tarsel_add_window_test(TarselMac/Settings/FoundOnThisComputerWindowTest.cpp LOCKS ${TARSEL_LOCAL_MODEL_PORTS})
set_tests_properties(Window.FoundOnThisComputerWindowTest PROPERTIES TIMEOUT 150)
# The signed-in window of the whole application when its local server dies and is restarted.
tarsel_add_window_test(TarselMac/App/LocalServerRestartWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.LocalServerRestartWindowTest PROPERTIES TIMEOUT 260)
# The model providers section of Settings → Account on the real local server, with fake model servers on
# Ollama's and LM Studio's ports of this computer.
tarsel_add_window_test(TarselMac/Settings/ModelProvidersWindowTest.cpp LOCKS ${TARSEL_LOCAL_MODEL_PORTS})
set_tests_properties(Window.ModelProvidersWindowTest PROPERTIES TIMEOUT 180)
# The owner's sharing settings on the "Local server" tab, on the real local server.
tarsel_add_window_test(TarselMac/Settings/ServerSharingWindowTest.cpp)
# The "Companion" tab over the real local server and companion: the companion holds its fixed ports.
tarsel_add_window_test(TarselMac/Settings/CompanionSettingsWindowTest.cpp LOCKS port-8810)
set_tests_properties(Window.CompanionSettingsWindowTest PROPERTIES TIMEOUT 240)
# A teammate's memory and activity sheets in a real window over fake servers.
tarsel_add_window_test(TarselMac/TeammateDetail/TeammateDetailWindowTest.cpp)
set_tests_properties(Window.TeammateDetailWindowTest PROPERTIES TIMEOUT 180)
# The same sheets in the whole application on its own server and the scripted provider.
tarsel_add_window_test(TarselMac/TeammateDetail/TeammateSheetsEndToEndWindowTest.cpp
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.TeammateSheetsEndToEndWindowTest PROPERTIES TIMEOUT 260)
# A teammate's header tools, its settings and a call, the rooms and the sidebar's cards, in real windows over a
# fake session.
tarsel_add_window_test(TarselMac/Rooms/TeammateToolsWindowTest.cpp)
set_tests_properties(Window.TeammateToolsWindowTest PROPERTIES TIMEOUT 180)
# The same, in the whole application on its own server with a scripted provider: it takes the port.
tarsel_add_window_test(TarselMac/Rooms/TeammateToolsEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.TeammateToolsEndToEndWindowTest PROPERTIES TIMEOUT 260)
# More agents from the File menu, the palette and the sidebar, and a room, in the whole application.
tarsel_add_window_test(TarselMac/Rooms/NewAgentEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.NewAgentEndToEndWindowTest PROPERTIES TIMEOUT 260)
# The header's Changes over a task's worktree that the local server made and reviews.
tarsel_add_window_test(TarselMac/Conversation/TaskChangesEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.TaskChangesEndToEndWindowTest PROPERTIES TIMEOUT 200)

# Finding work again: the deliverables page with its previews, and the Needs-you list, over their own fakes.
tarsel_add_window_test(TarselMac/FindYourWork/FindYourWorkWindowTest.cpp)
# The same over the whole application on its own server with a scripted provider: it takes the port.
tarsel_add_window_test(TarselMac/FindYourWork/FindYourWorkEndToEndWindowTest.cpp
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.FindYourWorkEndToEndWindowTest PROPERTIES TIMEOUT 300)
# The "Computers" tab with the stand-in driver and a scripted bridge, and the link sheet of a later launch.
tarsel_add_window_test(TarselMac/Computer/ComputerSettingsWindowTest.cpp
    DEPENDS instance-helper
    DEFINITIONS TARSEL_INSTANCE_HELPER="$<TARGET_FILE:instance-helper>")
# The "This Computer" tab with the real bridge program on its own port, and with a scripted bridge.
tarsel_add_window_test(TarselMac/Computer/ThisComputerSettingsWindowTest.cpp LOCKS port-8812)
set_tests_properties(Window.ThisComputerSettingsWindowTest PROPERTIES TIMEOUT 120)
# The desktop permission probe on the test display and a private session bus (the accessibility bus of
# at-spi2-core, and a portal the test plays).
tarsel_add_window_test(Platform/DesktopPermissionProbeWindowTest.cpp
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-session-bus.sh)

# The X11 hot keys on the test display, pressed with xdotool.
tarsel_add_window_test(Platform/GlobalHotKeysWindowTest.cpp LIBRARIES PkgConfig::XCB)
# Dictated words typed into another program's text field: through the accessibility bus of a private session,
# and pasted with the keyboard while that bus is off.
tarsel_add_window_test(TarselMacCore/Voice/DesktopTextInsertionWindowTest.cpp
    DEPENDS text-field-helper
    DEFINITIONS TEXT_FIELD_HELPER="$<TARGET_FILE:text-field-helper>"
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-session-bus.sh)
# The summon panel over those hot keys, with scripted dictation.
tarsel_add_window_test(TarselMac/Voice/SummonPanelWindowTest.cpp)
# Quick chat's panel and the task pill, each in a real window over a fake session and board.
tarsel_add_window_test(TarselMac/Voice/QuickChatPanelWindowTest.cpp)
tarsel_add_window_test(TarselMac/Voice/NotchPillWindowTest.cpp)
# The task pill as a client of a Wayland compositor of its own (a headless sway).
tarsel_add_window_test(TarselMac/Voice/WaylandPanelsWindowTest.cpp
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-sway)
# The dictate-anywhere panel over those hot keys, scripted dictation and a text field program it types into.
tarsel_add_window_test(TarselMac/Voice/DictateAnywherePanelWindowTest.cpp
    DEPENDS text-field-helper
    DEFINITIONS TEXT_FIELD_HELPER="$<TARGET_FILE:text-field-helper>"
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-session-bus.sh)

tarsel_add_window_test(TarselMac/Routines/RoutinesWindowTest.cpp)
set_tests_properties(Window.RoutinesWindowTest PROPERTIES TIMEOUT 120)
# The same in the whole application on its own server with a scripted provider: it takes the port.
tarsel_add_window_test(TarselMac/Routines/RoutinesEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.RoutinesEndToEndWindowTest PROPERTIES TIMEOUT 260)

# The vault in the Local server tab, and the Usage and Feedback sections of the Account tab, over fake stores,
# then all three in the whole application on its own local server.
tarsel_add_window_test(TarselMac/Settings/VaultSectionWindowTest.cpp)
tarsel_add_window_test(TarselMac/Settings/UsageFeedbackWindowTest.cpp)
tarsel_add_window_test(TarselMac/Settings/UsageVaultFeedbackEndToEndWindowTest.cpp
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.UsageVaultFeedbackEndToEndWindowTest PROPERTIES TIMEOUT 320)

# The browser preview page in the whole application on its own server, which runs a real headless Chromium.
tarsel_add_window_test(TarselMac/Browser/BrowserPreviewEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.BrowserPreviewEndToEndWindowTest PROPERTIES TIMEOUT 260)
# The Account tab in a real Settings window over its own fakes and a fake account server; then a real main
# window following the appearance and layout chosen there, over a live session.
# Its Account tab looks for local model servers on their usual ports too.
tarsel_add_window_test(TarselMac/Settings/AccountSettingsWindowTest.cpp LOCKS ${TARSEL_LOCAL_MODEL_PORTS})
set_tests_properties(Window.AccountSettingsWindowTest PROPERTIES TIMEOUT 180)
tarsel_add_window_test(TarselMac/Settings/MainWindowFollowsSettingsWindowTest.cpp LOCKS ${TARSEL_LOCAL_MODEL_PORTS})
tarsel_add_window_test(TarselMac/Settings/AccountSettingsEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.AccountSettingsEndToEndWindowTest PROPERTIES TIMEOUT 260)
# A provider added in Settings answering for a teammate made before it, in the whole application.
tarsel_add_window_test(TarselMac/Settings/ProviderFromSettingsWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.ProviderFromSettingsWindowTest PROPERTIES TIMEOUT 260)
# The first-run welcome in a real window over a fake session, from the darkened moment to "Open Tarsel".
tarsel_add_window_test(TarselMac/Onboarding/OnboardingWindowTest.cpp)
set_tests_properties(Window.OnboardingWindowTest PROPERTIES TIMEOUT 180)
# The welcome of the whole application on its own server: it takes the application's port.
tarsel_add_window_test(TarselMac/Onboarding/OnboardingEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.OnboardingEndToEndWindowTest PROPERTIES TIMEOUT 200)
# The demo's memory and settings pages in a real window, and its theme picker in a window root.
tarsel_add_window_test(TarselMac/Demo/DemoMemorySettingsWindowTest.cpp)
# The demo's Today page with its review sheet and day panel, and its browser page, in a window root.
tarsel_add_window_test(TarselMac/Demo/DemoTodayBrowserWindowTest.cpp)

# Read-aloud and a call in the whole application on its own server and a scripted provider, the test talking
# into the microphone of a private sound server: it takes the port.
tarsel_add_window_test(TarselMac/Voice/CallEndToEndWindowTest.cpp
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-test-audio
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.CallEndToEndWindowTest PROPERTIES TIMEOUT 260)
# Summon, Quick chat, the task pill and dictation into another program in the whole application on its own
# server and a scripted provider, the keys pressed on the test display and the test talking into the
# microphone of a private sound server: it takes the port.
tarsel_add_window_test(TarselMac/Voice/SummonEndToEndWindowTest.cpp
    DEPENDS text-field-helper
    DEFINITIONS TEXT_FIELD_HELPER="$<TARGET_FILE:text-field-helper>"
    LIBRARIES PkgConfig::XCB PkgConfig::XCBXTEST
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-test-audio
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.SummonEndToEndWindowTest PROPERTIES TIMEOUT 320)
# The nearby phone link's section: a phone program pairs with the QR code read off the screen.
tarsel_add_window_test(TarselMac/Nearby/TarselOSLinkWindowTest.cpp
    DEPENDS nearby-link-peer
    DEFINITIONS NEARBY_LINK_PEER_PATH="$<TARGET_FILE:nearby-link-peer>")


# The "Connect Google Drive" card over a main window, against a stand-in of the account's server.
tarsel_add_window_test(TarselMac/Drive/DriveConnectStepWindowTest.cpp)

# A working day in the whole application on its own server, in New York time with a calendar file: a task's
# commits reviewed, kept and discarded in the Changes sheet, then Today with the waiting card and the agenda.
tarsel_add_window_test(TarselMac/Today/DayAndChangesEndToEndWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.DayAndChangesEndToEndWindowTest PROPERTIES TIMEOUT 320)
# The assistant recovery key section in the Account tab: create, confirm with Return, forget and restore.
tarsel_add_window_test(TarselMac/Assistant/NativeAssistantRecoveryKeySectionWindowTest.cpp)
# Ask Tarsel over its model with stand-ins for the server: Settings, sending, retry, the size limit, a voice
# draft and the branch picker.
tarsel_add_window_test(TarselMac/Assistant/NativeAssistantConversationViewWindowTest.cpp)
# Ask Tarsel in the whole application on its own server and a scripted provider: the recovery key made in
# Settings, messages, a retried reply, the size limit, a voice draft, a second computer (the device program
# under a Secret Service of its own) and its branch, and the key forgotten.
tarsel_add_window_test(TarselMac/Assistant/AskTarselEndToEndWindowTest.cpp
    DEPENDS assistant-drive-device
    DEFINITIONS TARSEL_ASSISTANT_DRIVE_DEVICE="$<TARGET_FILE:assistant-drive-device>"
    LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.AskTarselEndToEndWindowTest PROPERTIES TIMEOUT 320)
# Text that fits at a 20-point font, and windows that fit the screen at twice the scale.
tarsel_add_window_test(TarselMac/App/LargeTextWindowTest.cpp LOCKS ${TARSEL_WHOLE_APPLICATION_LOCKS})
set_tests_properties(Window.LargeTextWindowTest PROPERTIES TIMEOUT 320)
