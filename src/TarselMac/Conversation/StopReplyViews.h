#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

// Stops a teammate's running reply. While a stop or cleanup request is in flight it shows a spinner and
// is disabled, so a second press (or Escape) sends nothing.
class StopReplyButton : public QWidget {
    Q_OBJECT
public:
    StopReplyButton(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Bot bot, QWidget *parent = nullptr);

    void setBot(const ZuzodozizOrir::Bot &bot);
    void refresh();
    // Stops the reply unless a request is in flight; what the button and Escape do.
    void press();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    ZuzodozizOrir::Bot m_bot;
    ActivitySpinner *m_spinner;
    bool m_spinning = false;
};

// A stop that could not be confirmed: its sentence, "Retry cleanup" while a receipt is kept, and "Dismiss".
class StopReplyRecoveryRow : public QWidget {
    Q_OBJECT
public:
    StopReplyRecoveryRow(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Bot bot,
                         TarselMacCore::StopReplyRecovery recovery, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace TarselMac
