#pragma once

#include "TarselMac/App/TarselMacLaunchMode.h"

#include <QObject>
#include <QPointer>

class QMainWindow;
class QWidget;

namespace TarselMac {

// The application type: owns every object that lives as long as the process and defines the content
// of a main window, which both the main window and the launch self-check use.
class TarselMacApp : public QObject {
    Q_OBJECT
public:
    explicit TarselMacApp(const QStringList &arguments, QObject *parent = nullptr);
    ~TarselMacApp() override;

    TarselMacLaunchMode launchMode() const { return m_launchMode; }

    // A new main window's content for this application's state.
    QWidget *windowContent() const;

    // Opens the first main window (or, in the launch check, schedules the self-check).
    void start();

    // Builds the application object and runs its event loop; `main` calls only this.
    static int run(int argc, char **argv);

private:
    TarselMacLaunchMode m_launchMode;
    QPointer<QMainWindow> m_mainWindow;
};

} // namespace TarselMac
