/*
 * Loads today's events in up to three awaited steps and publishes the outcome as a single phase.
 * Starting a load fixes the day and zone and shows Checking; a static coroutine then does the
 * asking with its own share of the transport and a guarded pointer to the model. Exceptions thrown
 * along the way end as a Failed phase.
 */
#include "TarselMacCore/Today/TodayCalendarModel.h"

#include "TarselMacCore/Today/AgendaRules.h"
#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

namespace {
// Gives loadIfNeeded an already finished task to return, so its callers can await either outcome
// alike.
QCoro::Task<> nothingToDo()
{
    co_return;
}
} // namespace

TodayCalendarModel::TodayCalendarModel(std::shared_ptr<const AgendaTransport> transport, QTimeZone zone,
                                       Clock now, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_zone(std::move(zone))
    , m_now(std::move(now))
{
}

void TodayCalendarModel::setPhase(Phase phase)
{
    // An equal phase emits no signal, so starting a second load while still Checking is silent.
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

QCoro::Task<> TodayCalendarModel::loadIfNeeded()
{
    if (m_hasLoaded)
        return nothingToDo();
    return load();
}

QCoro::Task<> TodayCalendarModel::load()
{
    // Set before anything is asked, so loadIfNeeded cannot start a second load during the first. A
    // failed load counts too; after that only load tries again.
    m_hasLoaded = true;
    setPhase(Checking{});
    // The day is fixed when the load starts, so a load that runs over midnight still asks one day.
    return loadIn(this, m_transport, AgendaRules::dateString(m_now(), m_zone),
                  QString::fromUtf8(m_zone.id()));
}

QCoro::Task<> TodayCalendarModel::loadIn(QPointer<TodayCalendarModel> self,
                                         std::shared_ptr<const AgendaTransport> transport, QString date,
                                         QString zoneId)
{
    try {
        // A page made without a signed-in client has nothing to ask: it says so as any failed load does.
        if (!transport)
            throw TarselTransportError::noSession();
        auto asking = transport->calendarStatus();
        const AgendaCalendarStatus status = co_await std::move(asking);
        // The model may have been destroyed during the wait; the QPointer is then null and the
        // load ends without touching it. Every await here needs this check.
        if (!self)
            co_return;
        if (!status.isReadable()) {
            self->setPhase(Unavailable{status.line()});
            co_return;
        }
        auto listing = transport->calendars();
        const QList<AgendaCalendar> calendars = co_await std::move(listing);
        if (!self)
            co_return;
        const std::optional<AgendaCalendar> chosen = AgendaRules::pick(calendars);
        if (!chosen) {
            self->setPhase(Unavailable{QStringLiteral("No calendars to show.")});
            co_return;
        }
        // The date and zone are not moved away, because accepts compares the reply with the same
        // texts.
        auto reading = transport->calendarDay(chosen->id, date, zoneId);
        AgendaDay day = co_await std::move(reading);
        if (!self)
            co_return;
        if (AgendaRules::accepts(day, chosen->id, date, zoneId))
            self->setPhase(Agenda{chosen->summary, std::move(day.events), zoneId});
        else
            self->setPhase(Failed{QStringLiteral("Could not load a complete day. Please retry.")});
    } catch (...) {
        // The sentence is made inside the handler, while the exception is still the current one.
        if (self)
            self->setPhase(Failed{currentFailureSentence(FailedOperation::calendar)});
    }
}

} // namespace TarselMacCore

#include "moc_TodayCalendarModel.cpp"
