/*
 * Holds the route the web bot is asked to show and the path it shows now, and announces a change
 * of either with the same argument-free signal, so a listener reads both values back.
 */
#include "TarselMac/Navigation/TarselBotNavigator.h"

#include "Platform/Preferences.h"

#include <QApplication>
#include <QWidget>

namespace TarselMac {

TarselBotNavigator::TarselBotNavigator(std::shared_ptr<Platform::Preferences> defaults,
                                       std::function<void()> openMainWindow, QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_openMainWindow(std::move(openMainWindow))
{
}

void TarselBotNavigator::setVisiblePath(std::optional<QString> path)
{
    // Reporting the path already held is silent, so listeners are not woken for nothing.
    if (m_visiblePath == path)
        return;
    m_visiblePath = std::move(path);
    Q_EMIT changed();
}

void TarselBotNavigator::open(const QString &route)
{
    // Unlike the path, an equal route is not filtered out: asking twice for one route signals
    // twice.
    m_route = route;
    Q_EMIT changed();
    m_defaults->setString(QLatin1String(appModeKey), QLatin1String(webBotMode));
    if (m_openMainWindow) {
        m_openMainWindow();
        return;
    }
    // The first main window, when one is open; panels and the other windows are passed over.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"mainWindow" && window->windowType() == Qt::Window) {
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

} // namespace TarselMac

#include "moc_TarselBotNavigator.cpp"
