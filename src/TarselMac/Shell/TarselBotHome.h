#pragma once

#include "TarselMac/Navigation/TarselBotPageMaker.h"

#include <QWidget>

#include <functional>

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class SystemAccessibility;

// What the web bot mode shows when no address of the web bot can be built.
class TarselBotHomePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit TarselBotHomePlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The page of the "Tarsel Bot" mode: the account server's web bot.
class TarselBotHome : public QWidget {
    Q_OBJECT
public:
    // `page`: how the application makes the web bot page, and its navigator; without a maker the
    // placeholder shows. `accessibility`: the system's settings the page follows (reduce transparency);
    // none reads as off. `leave` takes the window back to the native workspace; none offers no way back.
    explicit TarselBotHome(TarselMacCore::LiveSessionModel *live, const TarselBotPage &page = {},
                           SystemAccessibility *accessibility = nullptr, std::function<void()> leave = {},
                           QWidget *parent = nullptr);
};

} // namespace TarselMac
