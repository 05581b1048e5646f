#pragma once

#include "TarselMacCore/Board/BoardTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The board family of the account's server:
//   GET /api/board-tasks            {tasks: [task...]}
//   GET /api/needs-you              {items: [need...]}
//   POST /api/board-tasks {...}     {task: task}
class BoardClient final : public BoardTransport {
public:
    explicit BoardClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QList<NotchBoardTask>> boardTasks() const override;
    QCoro::Task<QList<NotchNeed>> needsYou() const override;
    QCoro::Task<NotchBoardTask> createBoardTask(nlohmann::json body) const override;

private:
    static QCoro::Task<QList<NotchBoardTask>> tasksIn(TransportCore core);
    static QCoro::Task<QList<NotchNeed>> needsIn(TransportCore core);
    static QCoro::Task<NotchBoardTask> createIn(TransportCore core, nlohmann::json body);

    TransportCore m_core;
};

} // namespace TarselMacCore
