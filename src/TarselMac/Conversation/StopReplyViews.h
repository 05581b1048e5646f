#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMacCore/LiveSession/StopStore.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

// What the stop views need of the session: each teammate's stop state and the three requests about it.
// The session hands its own; a test hands a store it fills and requests it records.
struct StopLinks {
    QPointer<TarselMacCore::StopStore> stops;
    std::function<void(const QString &botId)> stop;
    std::function<void(const QString &botId)> retryCleanup;
    std::function<void(const QString &botId)> dismiss;

    static StopLinks of(TarselMacCore::LiveSessionModel *live);
    // Nothing in flight and nothing to recover once the session is gone.
    TarselMacCore::StopReplyState state(const QString &botId) const
    {
        return stops ? stops->state(botId) : TarselMacCore::StopReplyState{};
    }
};

// Stops a teammate's running reply. While a stop or cleanup request is in flight it shows a spinner and
// is disabled, so a second press (or Escape) sends nothing.
class StopReplyButton : public QWidget {
    Q_OBJECT
public:
    StopReplyButton(StopLinks links, ZuzodozizOrir::Bot bot, QWidget *parent = nullptr);

    void setBot(const ZuzodozizOrir::Bot &bot);
    void refresh();
    // Stops the reply unless a request is in flight; what the button and Escape do.
    void press();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    StopLinks m_links;
    ZuzodozizOrir::Bot m_bot;
    ActivitySpinner *m_spinner;
    bool m_spinning = false;
};

// A stop that could not be confirmed: its sentence, "Retry cleanup" while a receipt is kept, and "Dismiss".
class StopReplyRecoveryRow : public QWidget {
    Q_OBJECT
public:
    StopReplyRecoveryRow(const StopLinks &links, ZuzodozizOrir::Bot bot,
                         TarselMacCore::StopReplyRecovery recovery, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace TarselMac
