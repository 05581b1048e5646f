#include "TarselMac/Navigation/TarselBotNavigator.h"

#include "Platform/Preferences.h"
#include "TarselMac/Navigation/MainWindowOpener.h"
#include "TarselMac/Navigation/TarselBotPageMaker.h"

#include <QApplication>
#include <QWidget>

namespace TarselMac {

std::function<void()> &MainWindowOpener::action()
{
    static std::function<void()> opener;
    return opener;
}

TarselBotPageMaker::Maker &TarselBotPageMaker::action()
{
    static Maker maker;
    return maker;
}

TarselBotNavigator &TarselBotNavigator::shared()
{
    static TarselBotNavigator navigator(Platform::Preferences::standard());
    return navigator;
}

TarselBotNavigator::TarselBotNavigator(std::shared_ptr<Platform::Preferences> defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
{
}

void TarselBotNavigator::setVisiblePath(std::optional<QString> path)
{
    if (m_visiblePath == path)
        return;
    m_visiblePath = std::move(path);
    Q_EMIT changed();
}

void TarselBotNavigator::open(const QString &route)
{
    m_route = route;
    Q_EMIT changed();
    m_defaults->setString(QLatin1String(appModeKey), QLatin1String(webBotMode));
    if (const auto &opener = MainWindowOpener::action()) {
        opener();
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
