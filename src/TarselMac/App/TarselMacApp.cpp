#include "TarselMac/App/TarselMacApp.h"

#include "TarselMac/App/LaunchCheck.h"
#include "TarselMac/Window/TarselWindowRoot.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace TarselMac {

TarselMacApp::TarselMacApp(const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_launchMode(launchModeFromArguments(arguments))
{
}

TarselMacApp::~TarselMacApp()
{
    delete m_mainWindow;
}

QWidget *TarselMacApp::windowContent() const
{
    return new TarselWindowRoot(m_launchMode);
}

void TarselMacApp::start()
{
    if (m_launchMode == TarselMacLaunchMode::launchCheck) {
        // On the first turn of the event loop, after everything above has been built.
        QTimer::singleShot(0, this, [this] { LaunchCheck::drawAndQuit(windowContent()); });
        return;
    }
    m_mainWindow = new QMainWindow;
    m_mainWindow->setObjectName(QStringLiteral("mainWindow"));
    m_mainWindow->setWindowTitle(QStringLiteral("Tarsel"));
    m_mainWindow->setCentralWidget(windowContent());
    m_mainWindow->resize(1040, 700);
    m_mainWindow->show();
}

namespace {

// The self-check draws off screen and must work without any display: when no platform was chosen and
// there is no display to talk to, use Qt's off-screen platform.
void preferOffscreenPlatformForLaunchCheck(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (launchModeFromArguments(arguments) != TarselMacLaunchMode::launchCheck)
        return;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int TarselMacApp::run(int argc, char **argv)
{
    preferOffscreenPlatformForLaunchCheck(argc, argv);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.tarsel"));
    QApplication::setOrganizationDomain(QStringLiteral("tarsel.com"));
    QApplication::setApplicationName(QStringLiteral("Tarsel"));

    TarselMacApp app(QApplication::arguments());
    app.start();
    return application.exec();
}

} // namespace TarselMac
