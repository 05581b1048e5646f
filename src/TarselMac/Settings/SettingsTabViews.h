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

// "Account"
class NativeSettingsView : public SettingsTabView {
public:
    explicit NativeSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.account", parent)
    {
    }
};
// "Companion"
class CompanionSettingsView : public SettingsTabView {
public:
    explicit CompanionSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.companion", parent)
    {
    }
};
// "Dictation"
class SummonSettingsView : public SettingsTabView {
public:
    explicit SummonSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.dictation", parent)
    {
    }
};
// "Computers"
class ComputerSettingsView : public SettingsTabView {
public:
    explicit ComputerSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.computers", parent)
    {
    }
};
// "This Mac"
class ThisComputerSettingsView : public SettingsTabView {
public:
    explicit ThisComputerSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.thisComputer", parent)
    {
    }
};
// "Local server": LocalServerSettingsView.h
// "Tools (MCP)": McpServersSettingsView.h
// "Engines": EngineSetupSettingsView.h
// "Tarsel Kavri"
class KavriSettingsView : public SettingsTabView {
public:
    explicit KavriSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.kavri", parent)
    {
    }
};

} // namespace TarselMac
