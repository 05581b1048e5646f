#include "TarselMac/Settings/SettingsWindow.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "TarselMac/Settings/LocalServerSettingsView.h"
#include "TarselMac/Settings/McpServersSettingsView.h"
#include "TarselMac/Settings/SettingsTabViews.h"

#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace TarselMac {

SettingsWindow::SettingsWindow(TarselMacCore::LocalServices *services, QWidget *parent)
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
        QString title;
        const char *themeIcon;
    };
    const Tab tabs[] = {
        {new NativeSettingsView, u"Account"_qs, "avatar-default"},
        {new CompanionSettingsView, u"Companion"_qs, "phone"},
        {new SummonSettingsView, u"Dictation"_qs, "audio-input-microphone"},
        {new ComputerSettingsView, u"Computers"_qs, "computer"},
        {new ThisComputerSettingsView, Platform::PlatformWords::local(u"This Mac"_qs), "computer-laptop"},
        {new LocalServerSettingsView(services), u"Local server"_qs, "network-server"},
        {new McpServersSettingsView, u"Tools (MCP)"_qs, "applications-other"},
        {new EngineSetupSettingsView, u"Engines"_qs, "utilities-terminal"},
        {new KavriSettingsView, u"Tarsel Kavri"_qs, "network-wireless"},
    };
    for (const Tab &tab : tabs)
        m_tabs->addTab(tab.view, QIcon::fromTheme(QLatin1String(tab.themeIcon)), tab.title);
}

} // namespace TarselMac
