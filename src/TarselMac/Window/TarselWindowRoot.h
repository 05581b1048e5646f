#pragma once

#include "TarselMac/App/TarselMacLaunchMode.h"

#include <QWidget>

namespace TarselMac {

// The content of a main window. For now a plain root that shows the application's name; the gate
// between sign-in, connecting, the workspace and the demo takes its place.
class TarselWindowRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 640;

    explicit TarselWindowRoot(TarselMacLaunchMode mode, QWidget *parent = nullptr);

    bool demoMode() const { return m_demoMode; }

private:
    bool m_demoMode = false;
};

} // namespace TarselMac
