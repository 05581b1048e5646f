#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class Preferences;
}

namespace TarselMac {

// Where the hosted web bot is asked to go, and what it shows now. Both are plain values: nothing checks them.
class TarselBotNavigator : public QObject {
    Q_OBJECT
public:
    // The key of the main window's mode and the value that shows the web bot.
    static constexpr auto appModeKey = "com.tarsel.TarselMac.appMode";
    static constexpr auto webBotMode = "tarsel-bot";

    // `openMainWindow` brings a main window forward (opening one when none is); without it the first
    // ordinary main window open is brought forward, if any.
    explicit TarselBotNavigator(std::shared_ptr<Platform::Preferences> defaults,
                                std::function<void()> openMainWindow = {}, QObject *parent = nullptr);

    const std::optional<QString> &route() const { return m_route; }
    const std::optional<QString> &visiblePath() const { return m_visiblePath; }
    void setVisiblePath(std::optional<QString> path);

    // Asks the web bot to show `route`: switches the main window to the web bot and brings a main window
    // forward. Nothing is reported.
    void open(const QString &route);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<Platform::Preferences> m_defaults;
    std::function<void()> m_openMainWindow;
    std::optional<QString> m_route;
    std::optional<QString> m_visiblePath;
};

} // namespace TarselMac
