#pragma once

#include <QWidget>

namespace TarselMac {

// The Settings window's tabs. Each feature fills its own tab; until then a tab is an empty page.
class SettingsTabView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTabView(const char *name, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QLatin1String(name));
    }
};

// "Account": Account/NativeSettingsView.h
// "Companion": CompanionSettingsView.h
// "Dictation": SummonSettingsView.h
// "Computers": Computer/ComputerSettingsView.h
// "This Mac": Computer/ThisComputerSettingsView.h
// "Local server": LocalServerSettingsView.h
// "Tools (MCP)": McpServersSettingsView.h
// "Engines": EngineSetupSettingsView.h
// "Tarsel Kavri": Nearby/KavriSettingsView.h

} // namespace TarselMac
