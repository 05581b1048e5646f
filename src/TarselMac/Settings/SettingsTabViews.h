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

// The tabs, their order and how each is made: `settingsTabs()` in SettingsTabs.h.

} // namespace TarselMac
