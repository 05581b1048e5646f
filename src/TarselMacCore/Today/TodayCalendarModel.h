#pragma once

#include "TarselMacCore/Today/AgendaTransport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <variant>

namespace TarselMacCore {

// Today's events of the account's calendar, read-only, as one phase for the Today page. The page owns it
// for its life: it loads once when first shown (`loadIfNeeded`) and again only from its Refresh button
// (`load`). Loads are not coalesced: the phase is what the last step to finish wrote.
class TodayCalendarModel : public QObject {
    Q_OBJECT
public:
    struct Checking {
        bool operator==(const Checking &) const = default;
    };
    struct Unavailable {
        QString message;
        bool operator==(const Unavailable &) const = default;
    };
    struct Agenda {
        QString calendar; // the calendar's name
        QList<AgendaEvent> events;
        QString zone; // the zone id the day was asked in, in which the page writes the times
        bool operator==(const Agenda &) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed &) const = default;
    };
    using Phase = std::variant<Checking, Unavailable, Agenda, Failed>;

    using Clock = std::function<QDateTime()>;

    // The day is always taken, and asked for, in `zone` (not in the calendar's own zone).
    TodayCalendarModel(std::shared_ptr<const AgendaTransport> transport, QTimeZone zone,
                       Clock now = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    bool isChecking() const { return std::holds_alternative<Checking>(m_phase); }
    // False until the first load starts; never false again.
    bool hasLoaded() const { return m_hasLoaded; }
    const QTimeZone &zone() const { return m_zone; }

    // Status, then the calendars, then today's day of the chosen one; ends with the phase set, never throws.
    QCoro::Task<> load();
    // `load` unless a load has started before.
    QCoro::Task<> loadIfNeeded();

Q_SIGNALS:
    void phaseChanged();

private:
    static QCoro::Task<> loadIn(QPointer<TodayCalendarModel> self,
                                std::shared_ptr<const AgendaTransport> transport, QString date,
                                QString zoneId);
    void setPhase(Phase phase);

    std::shared_ptr<const AgendaTransport> m_transport;
    QTimeZone m_zone;
    Clock m_now;
    Phase m_phase = Checking{};
    bool m_hasLoaded = false;
};

} // namespace TarselMacCore
