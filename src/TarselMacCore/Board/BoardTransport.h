#pragma once

#include "TarselMacCore/Board/BoardRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QList>

namespace TarselMacCore {

// The account's task board as the pill and Quick chat need it. Every operation throws the transport's
// errors; a reply with one malformed element is `unreadable` as a whole.
class BoardTransport {
public:
    virtual ~BoardTransport() = default;
    virtual QCoro::Task<QList<NotchBoardTask>> boardTasks() const = 0;
    virtual QCoro::Task<QList<NotchNeed>> needsYou() const = 0;
    // `body` is a JSON object of plain values.
    virtual QCoro::Task<NotchBoardTask> createBoardTask(nlohmann::json body) const = 0;
};

} // namespace TarselMacCore
