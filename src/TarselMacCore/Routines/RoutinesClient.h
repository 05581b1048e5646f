#pragma once

#include "TarselMacCore/Routines/RoutinesTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The routines family of the account's server:
//   GET /api/routines                      {"routines": [...], "runs": [...]}
//   POST /api/routines                     {"routine": {...}}
//   PATCH /api/routines/<id>               {"routine": {...}}
//   DELETE /api/routines/<id>              {"ok": Boolean}   (its value is not read)
//   POST /api/routines/<id>/run            "{}" -> {"run": {...}}
//   POST /api/routine-runs/<runId>/cancel  "{}" -> {"run": {...}}
// One bad record fails the whole reply (`unreadable`). A refused id sends nothing.
class RoutinesClient final : public RoutinesTransport {
public:
    explicit RoutinesClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<Listing> routines() const override;
    QCoro::Task<RoutineItem> createRoutine(nlohmann::json fields) const override;
    QCoro::Task<RoutineItem> updateRoutine(QString id, nlohmann::json changes) const override;
    QCoro::Task<> deleteRoutine(QString id) const override;
    QCoro::Task<RoutineRunItem> runRoutine(QString id) const override;
    QCoro::Task<RoutineRunItem> cancelRoutineRun(QString runId) const override;

private:
    static QCoro::Task<Listing> routinesIn(TransportCore core);
    static QCoro::Task<RoutineItem> routineIn(TransportCore core, QByteArray method, QString id,
                                              nlohmann::json body);
    static QCoro::Task<> deleteRoutineIn(TransportCore core, QString id);
    static QCoro::Task<RoutineRunItem> runIn(TransportCore core, QString prefix, QString id, QString action);

    TransportCore m_core;
};

} // namespace TarselMacCore
