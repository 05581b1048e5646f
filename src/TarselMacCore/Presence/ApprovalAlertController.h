#pragma once

#include "TarselMacCore/Approvals/ApprovalAlertPlanner.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace TarselMacCore {

class ApprovalAlertSink;
class LiveSessionModel;

// Mirrors the approvals that teammates wait on outside the window: watches the live session, plans with
// one ApprovalAlertPlanner for the life of the process and carries every plan out through the sink.
class ApprovalAlertController : public QObject {
    Q_OBJECT
public:
    // Whether the application is the active one; the default asks the running GUI application.
    using IsAppActive = std::function<bool()>;

    ApprovalAlertController(LiveSessionModel *live, ApprovalAlertSink *sink, IsAppActive isAppActive = {},
                            QObject *parent = nullptr);

    // Starts following the session's fleet and transcripts, and the application's activation;
    // each change re-plans on a later turn of the event loop. Later calls do nothing.
    void start();
    // The application became active or inactive (start() connects the GUI application's own signal).
    void noteActivationChange();
    // Plans from the session as it is now and carries the plan out.
    void refresh();
    // A notification was clicked: shows its conversation and brings the application forward.
    void openThread(const QString &threadId);

    // Brings a main window of the application to the front, for openThread.
    std::function<void()> activateApplication;
    // The conversation the front main window shows (none: no window shows one), and how a thread is
    // shown in it. The application re-plans through noteActivationChange when the front window changes.
    std::function<std::optional<QString>()> frontSelection;
    std::function<void(const QString &threadId)> revealThread;

    const ApprovalAlertPlanner &planner() const { return m_planner; }

private:
    void scheduleRefresh();
    void apply(const ApprovalAlertPlan &plan);

    QPointer<LiveSessionModel> m_live;
    ApprovalAlertSink *m_sink;
    IsAppActive m_isAppActive;
    ApprovalAlertPlanner m_planner;
    bool m_started = false;
    std::optional<ZerezuvAccount> m_lastAccount;
};

} // namespace TarselMacCore
