#include "TarselMac/Settings/SettingsWindow.h"

#include "TarselMac/Settings/SettingsTabViews.h"

#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace TarselMac {

SettingsWindow::SettingsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    m_tabs->setObjectName(QStringLiteral("settings.tabs"));

    struct Tab {
        QWidget *view;
        const char *title;
        const char *themeIcon;
    };
    const Tab tabs[] = {
        {new NativeSettingsView, "Account", "avatar-default"},
        {new CompanionSettingsView, "Companion", "phone"},
        {new SummonSettingsView, "Dictation", "audio-input-microphone"},
        {new ComputerSettingsView, "Computers", "computer"},
        {new ThisComputerSettingsView, "This Mac", "computer-laptop"},
        {new LocalServerSettingsView, "Local server", "network-server"},
        {new McpServersSettingsView, "Tools (MCP)", "applications-other"},
        {new EngineSetupSettingsView, "Engines", "utilities-terminal"},
        {new KavriSettingsView, "Tarsel Kavri", "network-wireless"},
    };
    for (const Tab &tab : tabs)
        m_tabs->addTab(tab.view, QIcon::fromTheme(QLatin1String(tab.themeIcon)), QLatin1String(tab.title));
}

} // namespace TarselMac
