#pragma once

#include <QWidget>

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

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
    explicit TarselBotHome(TarselMacCore::LiveSessionModel *live, QWidget *parent = nullptr);
};

} // namespace TarselMac
