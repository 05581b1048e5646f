#pragma once

#include <QWidget>

namespace TarselMacCore {
class NativeModelProvidersSection;
}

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

// "Account": for now only its "Model providers" section, in a scroll area.
class NativeSettingsView : public SettingsTabView {
public:
    explicit NativeSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.account", parent)
    {
    }
    // Shows the section of that model (once).
    void setModelProviders(TarselMacCore::NativeModelProvidersSection *section);
    // Adds a section below the others; the tab scrolls.
    void addSection(QWidget *section);
};
// "Companion": CompanionSettingsView.h
// "Dictation"
class SummonSettingsView : public SettingsTabView {
public:
    explicit SummonSettingsView(QWidget *parent = nullptr)
        : SettingsTabView("settings.dictation", parent)
    {
    }
};
// "Computers": Computer/ComputerSettingsView.h
// "This Mac": Computer/ThisComputerSettingsView.h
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
