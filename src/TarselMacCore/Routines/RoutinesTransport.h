#pragma once

#include "TarselMacCore/Routines/RoutineItem.h"
#include "TarselMacCore/Routines/RoutineRunItem.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

// The account's routines and their runs as the routines store needs them. Ids are checked by the id rule
// before a request is built.
class RoutinesTransport {
public:
    struct Listing {
        QList<RoutineItem> routines;
        QList<RoutineRunItem> runs;
    };

    virtual ~RoutinesTransport() = default;
    virtual QCoro::Task<Listing> routines() const = 0;
    virtual QCoro::Task<RoutineItem> createRoutine(nlohmann::json fields) const = 0;
    virtual QCoro::Task<RoutineItem> updateRoutine(QString id, nlohmann::json changes) const = 0;
    virtual QCoro::Task<> deleteRoutine(QString id) const = 0;
    virtual QCoro::Task<RoutineRunItem> runRoutine(QString id) const = 0;
    // `runId` names a run, not a routine.
    virtual QCoro::Task<RoutineRunItem> cancelRoutineRun(QString runId) const = 0;
};

} // namespace TarselMacCore
