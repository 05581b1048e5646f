/*
 * Turns the board's tasks and needs into a summary and decides from it whether the pill shows. The
 * loop runs from poll to pollIn, which awaits refreshIn and then sets the timer that calls poll
 * again. The coroutines are static and hold a QPointer, because the model may be destroyed while a
 * request is pending. Each change of state is announced through the one changed signal.
 */
#include "TarselMacCore/Voice/NotchPanelModel.h"

#include "TarselMacCore/Board/BoardTransport.h"
#include "TarselMacCore/Board/TarselBotTaskLink.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include "Platform/Preferences.h"

#include <QPointer>

namespace TarselMacCore {

NotchPanelModel::NotchPanelModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_timer(m_services.timers())
{
}

NotchPanelModel::NotchPanelModel(LiveSessionModel *live, QObject *parent)
    : NotchPanelModel(
          Services{[live = QPointer<LiveSessionModel>(live)]() -> std::shared_ptr<const BoardTransport> {
                       // Once the live model is destroyed, the source gives no board and the pill
                       // hides.
                       return live ? SessionRoot::board(live->sessionRoot()) : nullptr;
                   },
                   Platform::Preferences::standard(), &makeVoiceTimer},
          parent)
{
}

NotchPanelModel::~NotchPanelModel() = default;

bool NotchPanelModel::enabled() const
{
    return !m_services.defaults ||
           m_services.defaults->boolValue(QString::fromLatin1(enabledKey)).value_or(true);
}

void NotchPanelModel::start()
{
    // A second call would otherwise run a second loop beside the first.
    if (m_started)
        return;
    m_started = true;
    poll();
}

void NotchPanelModel::poll()
{
    pollIn(QPointer<NotchPanelModel>(this));
}

QCoro::Task<> NotchPanelModel::pollIn(QPointer<NotchPanelModel> self)
{
    // Failed requests are caught inside refreshIn, so the loop goes on after them.
    co_await refreshIn(self);
    // The next poll waits for this one to end: polls never overlap.
    if (self)
        self->m_timer->start(pollInterval, [raw = self.data()] { raw->poll(); });
}

QCoro::Task<> NotchPanelModel::refresh()
{
    return refreshIn(QPointer<NotchPanelModel>(this));
}

QCoro::Task<> NotchPanelModel::refreshIn(QPointer<NotchPanelModel> self)
{
    // The local shared pointer keeps the board alive until both requests end, even if the user
    // signs out meanwhile.
    const std::shared_ptr<const BoardTransport> board =
        self->enabled() && self->m_services.board ? self->m_services.board() : nullptr;
    if (!board) {
        self->hide();
        co_return;
    }
    try {
        // Both requests are in flight together; a failure of either keeps the last good summary.
        QCoro::Task<QList<NotchBoardTask>> tasks = board->boardTasks();
        QCoro::Task<QList<NotchNeed>> needs = board->needsYou();
        const QList<NotchBoardTask> listed = co_await std::move(tasks);
        const QList<NotchNeed> waiting = co_await std::move(needs);
        if (!self)
            co_return;
        // Reached only when both requests succeeded, so tasks and needs are never mixed from
        // different polls.
        self->m_summary = NotchSummary::tasks(listed, waiting);
    } catch (...) {
    }
    // Checked again because a failed request skips the check above, and the model may have gone
    // meanwhile.
    if (!self)
        co_return;
    // After a failure this judges the previous summary, so a pill that was showing work stays up.
    if (self->m_summary.isQuiet()) {
        self->hide();
        co_return;
    }
    self->m_visible = true;
    Q_EMIT self->changed();
}

void NotchPanelModel::hide()
{
    // Folded as well, so the pill comes back folded when work appears again.
    m_expanded = false;
    m_visible = false;
    Q_EMIT changed();
}

void NotchPanelModel::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    Q_EMIT changed();
}

void NotchPanelModel::open(const std::optional<QString> &taskId)
{
    setExpanded(false);
    if (openRoute)
        openRoute(TarselBotTaskLink::path(taskId));
}

} // namespace TarselMacCore

#include "moc_NotchPanelModel.cpp"
