/*
 * Fetches and creates board entries over HTTP through a shared transport core. Each public method
 * hands a copy of the core to a static coroutine, which builds the request, sends it with a reader
 * that unwraps the reply's outer key, and awaits the typed result.
 */
#include "TarselMacCore/Board/BoardClient.h"

#include "TarselMacCore/Transport/ReplyReaders.h"

namespace TarselMacCore {

QCoro::Task<QList<NotchBoardTask>> BoardClient::boardTasks() const
{
    return tasksIn(m_core);
}

// Static, with the core taken by value: the coroutine frame owns its copy, so a suspended request
// does not depend on the BoardClient still existing. needsIn and createIn follow the same rule.
QCoro::Task<QList<NotchBoardTask>> BoardClient::tasksIn(TransportCore core)
{
    auto sending = core.send<QList<NotchBoardTask>>(
        core.request("GET", QStringLiteral("/api/board-tasks")),
        [](const nlohmann::json &json) { return ReplyReaders::listUnder<NotchBoardTask>(json, "tasks"); });
    co_return co_await std::move(sending);
}

QCoro::Task<QList<NotchNeed>> BoardClient::needsYou() const
{
    return needsIn(m_core);
}

QCoro::Task<QList<NotchNeed>> BoardClient::needsIn(TransportCore core)
{
    auto sending = core.send<QList<NotchNeed>>(
        core.request("GET", QStringLiteral("/api/needs-you")),
        [](const nlohmann::json &json) { return ReplyReaders::listUnder<NotchNeed>(json, "items"); });
    co_return co_await std::move(sending);
}

// The body is moved into the coroutine's own parameter, so it outlives this call.
QCoro::Task<NotchBoardTask> BoardClient::createBoardTask(nlohmann::json body) const
{
    return createIn(m_core, std::move(body));
}

QCoro::Task<NotchBoardTask> BoardClient::createIn(TransportCore core, nlohmann::json body)
{
    auto sending = core.send<NotchBoardTask>(
        core.request("POST", QStringLiteral("/api/board-tasks"), {}, body),
        [](const nlohmann::json &json) { return ReplyReaders::under<NotchBoardTask>(json, "task"); });
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
