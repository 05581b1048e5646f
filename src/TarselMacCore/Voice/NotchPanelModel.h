#pragma once

#include "TarselMacCore/Board/NotchSummary.h"
#include "TarselMacCore/Voice/VoiceTimer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

class BoardTransport;
class LiveSessionModel;

// The pill at the top of the screen: polls the account's board every 20 seconds and is visible exactly while
// something runs or waits for the user. A failed poll keeps the last good summary; signed out or switched
// off, the pill hides (and sends nothing) but keeps its summary.
class NotchPanelModel : public QObject {
    Q_OBJECT
public:
    // The current session's board; none while signed out.
    using BoardSource = std::function<std::shared_ptr<const BoardTransport>()>;
    struct Services {
        BoardSource board;
        std::shared_ptr<Platform::Preferences> defaults;
        VoiceTimerFactory timers = &makeVoiceTimer;
    };

    static constexpr auto enabledKey = "com.tarsel.TarselMac.notchPanel";
    static constexpr double pollInterval = 20;

    NotchPanelModel(Services services, QObject *parent = nullptr);
    // The application's: the board of the live session's signed-in root, the standard preferences.
    explicit NotchPanelModel(LiveSessionModel *live, QObject *parent = nullptr);
    ~NotchPanelModel() override;

    // Starts the poll loop once: the first poll at once, each next one 20 s after the previous ended.
    virtual void start();
    bool isStarted() const { return m_started; }

    const NotchSummary &summary() const { return m_summary; }
    bool isVisible() const { return m_visible; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Absent or not a Boolean: on.
    bool enabled() const;

    // One poll; the loop's, and the tests'.
    QCoro::Task<> refresh();

    // What a row or "Open Tarsel Bot" does: folds the list and opens the task's page (or the main page).
    void open(const std::optional<QString> &taskId);
    // Where the pages open; the application points it at the hosted bot's navigator.
    std::function<void(const QString &route)> openRoute;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> refreshIn(QPointer<NotchPanelModel> self);
    static QCoro::Task<> pollIn(QPointer<NotchPanelModel> self);
    void poll();
    void hide();

    Services m_services;
    std::unique_ptr<VoiceTimer> m_timer;
    NotchSummary m_summary;
    bool m_visible = false;
    bool m_expanded = false;
    bool m_started = false;
};

} // namespace TarselMacCore
