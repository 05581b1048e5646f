#pragma once

#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/Shell/CommandPaletteView.h"
#include "TarselMac/Shell/WorkbenchFrame.h"
#include "TarselMac/Shell/WorkbenchInspector.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Palette/CommandPaletteItems.h"
#include "TarselMacCore/Shell/AppMode.h"
#include "TarselMacCore/Shell/NativeWorkspaceCommandActions.h"
#include "TarselMacCore/Sidebar/FleetSidebarModel.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedLayout;
class QVBoxLayout;

namespace Platform {
class DesktopOpener;
class Keychain;
class Preferences;
} // namespace Platform

namespace TarselMacCore {
class AgendaTransport;
class ComposerArchive;
class DeliverableLibraryModel;
class LiveShellState;
class LiveWindowState;
class LiveWindows;
class TarselOSLinkService;
} // namespace TarselMacCore

namespace TarselMac {

class ReplySpeaker;
class SystemAccessibility;
class WorkspaceCommandsHub;

// What the signed-in shell needs of the window and the application.
struct LiveShellEnvironment {
    TarselMacCore::LiveSessionModel *live = nullptr;
    // The application's list of signed-in windows, which this window's state joins; none joins nothing.
    TarselMacCore::LiveWindows *windows = nullptr;
    // What the signed-in windows left typed and where: this window gets it back and keeps it; none keeps
    // nothing.
    TarselMacCore::ComposerArchive *archive = nullptr;
    // Where the app mode and the workbench preference are kept; their changes are followed at once.
    std::shared_ptr<Platform::Preferences> defaults;
    // The sidebar's sign-out steps and its clock.
    TarselMacCore::FleetSidebarModel::Collaborators sidebar;
    std::function<void(bool)> setDemoMode;
    // Opens a window of the application by its identifier ("routines").
    std::function<void(const QString &)> openWindow;
    std::function<void()> showSettings;
    // Voice drafts from nearby devices for Ask Tarsel, and the keyring of its recovery key; none is no
    // drafts and the system's keyring.
    QPointer<TarselMacCore::TarselOSLinkService> assistantLink;
    std::shared_ptr<Platform::Keychain> keychain;
    // The system's accessibility settings, which the web bot page follows; none reads as all off.
    SystemAccessibility *accessibility = nullptr;
    // How the web bot mode's page is made, and the navigator it follows; none shows its placeholder.
    TarselBotPage webBot;
    // The application's read-aloud controller, handed to the conversation's transcript.
    ReplySpeaker *speaker = nullptr;
    // Where the shell says that its window's workspace commands may have changed; none tells no menu.
    WorkspaceCommandsHub *commands = nullptr;
    // Opens deliverables on the desktop; none is the desktop's own opener.
    std::shared_ptr<Platform::DesktopOpener> opener;
    // The palette's message search; none is the signed-in account's own (from its session root).
    std::function<std::shared_ptr<const TarselMacCore::MessageSearchTransport>()> messageSearch;
    // The Today page's calendar; none is the signed-in account's own (from its session root).
    std::function<std::shared_ptr<const TarselMacCore::AgendaTransport>()> agenda;
    // The moment a new Today page is built for, and the clock of its calendar; none is the system's.
    std::function<QDateTime()> todayClock;
    // The page of the workbench inspector's Browser pane; none is the workspace's own browser preview.
    WorkbenchBrowserPage browserPage;
};

// The content of a main window while the account is signed in: the web bot page or the native workspace
// (the classic split view or the three-pane workbench), its toolbar, the command palette, the reconnecting
// banner and the detail area that shows one of four destinations or the selected conversation.
class LiveShellView : public QWidget {
    Q_OBJECT
public:
    static constexpr auto workbenchLayoutKey = "com.tarsel.TarselMac.workbenchLayout";

    LiveShellView(LiveShellEnvironment environment, bool initiallyShowsAssistant, QWidget *parent = nullptr);
    ~LiveShellView() override;

    TarselMacCore::LiveShellState *state() const { return m_state; }
    // This window's selection, reveal requests and composers.
    TarselMacCore::LiveWindowState *windowState() const { return m_window; }
    TarselMacCore::DeliverableLibraryModel *deliverables() const { return m_deliverables; }
    FleetSidebar *sidebar() const { return m_sidebar; }
    // What the detail area (or the workbench's centre pane) shows now.
    QWidget *detailContent() const { return m_detail; }
    QWidget *reconnectingBanner() const { return m_banner; }

    TarselMacCore::AppMode appMode() const;
    void setAppMode(TarselMacCore::AppMode mode);
    bool usesWorkbenchLayout() const;
    // Whether a view inside a shell is laid out for the workbench.
    static bool workbenchLayout(const QWidget *widget);

    TarselMacCore::NativeWorkspaceCommandActions workspaceCommandActions();
    void openPaletteItem(const TarselMacCore::PaletteItem &item);
    // The sheet that creates another agent, over this window.
    void showNewAgent();
    bool showsPalette() const { return m_palette != nullptr; }
    void setShowsPalette(bool shows);
    CommandPaletteView *commandPalette() const { return m_palette; }
    // The workbench while it shows, and the inspector pane open in this window (kept while the classic
    // layout shows, never stored).
    WorkbenchFrame *workbench() const { return m_workbench; }
    std::optional<TarselMacCore::WorkbenchInspectorTab> workbenchInspector() const
    {
        return m_workbenchInspector;
    }

    // The shell of a window, if it shows one.
    static LiveShellView *of(QWidget *window);

Q_SIGNALS:
    // What the workspace menu commands can do changed (the selection, the layout, the palette).
    void commandActionsChanged();

private:
    QWidget *buildReconnectingBanner();
    QWidget *buildToolbar();
    void addModeShortcuts();
    void followSession();
    void announceCommands();
    void buildBody();
    void refreshDetail();
    void refreshChrome();
    void syncDeliverables();
    void preferenceChanged(const QString &key);
    QWidget *makeDetail(QWidget *parent);
    void focusFleetSearch();

protected:
    void changeEvent(QEvent *event) override;

private:
    LiveShellEnvironment m_environment;
    TarselMacCore::LiveWindowState *m_window;
    TarselMacCore::LiveShellState *m_state;
    TarselMacCore::DeliverableLibraryModel *m_deliverables;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QWidget *m_toolbar = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_ask = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QSplitter> m_split;
    QPointer<WorkbenchFrame> m_workbench;
    std::optional<TarselMacCore::WorkbenchInspectorTab> m_workbenchInspector;
    QPointer<FleetSidebar> m_sidebar;
    QPointer<QWidget> m_detailHolder;
    QPointer<QWidget> m_detail;
    QString m_detailKey;
    QPointer<CommandPaletteView> m_palette;
    TarselMacCore::AppMode m_builtMode = TarselMacCore::AppMode::teammates;
    bool m_builtWorkbench = false;
};

} // namespace TarselMac
