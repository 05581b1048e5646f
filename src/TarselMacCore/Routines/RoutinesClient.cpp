/*
 * Turns each routine operation into one HTTP request and decodes the reply's named member into a
 * typed value. The public methods are plain functions that copy the core and hand everything by
 * value to a static coroutine, so a running request never refers back to the client object.
 * Creating and updating share one coroutine, as do running a routine and cancelling a run.
 * Failures are not caught here and reach whoever awaits the task.
 */
#include "TarselMacCore/Routines/RoutinesClient.h"
#include "TarselMacCore/Transport/ApiPath.h"

#include "TarselMacCore/Transport/ReplyReaders.h"

namespace TarselMacCore {

QCoro::Task<RoutinesTransport::Listing> RoutinesClient::routines() const
{
    return routinesIn(m_core);
}

QCoro::Task<RoutinesTransport::Listing> RoutinesClient::routinesIn(TransportCore core)
{
    // The lambda is captureless, so decoding depends on nothing but the reply; both lists must
    // read, or the task fails as a whole.
    auto sending = core.send<Listing>(
        core.request("GET", QStringLiteral("/api/routines")), [](const nlohmann::json &json) {
            return Listing{ReplyReaders::listUnder<RoutineItem>(json, "routines"),
                           ReplyReaders::listUnder<RoutineRunItem>(json, "runs")};
        });
    co_return co_await std::move(sending);
}

QCoro::Task<RoutineItem> RoutinesClient::createRoutine(nlohmann::json fields) const
{
    // The empty id is never looked at, because the shared coroutine leaves the id out of the path
    // for POST.
    return routineIn(m_core, "POST", {}, std::move(fields));
}

QCoro::Task<RoutineItem> RoutinesClient::updateRoutine(QString id, nlohmann::json changes) const
{
    return routineIn(m_core, "PATCH", std::move(id), std::move(changes));
}

// Requests are built inside the coroutines, so a refused id surfaces when the task is awaited.
QCoro::Task<RoutineItem> RoutinesClient::routineIn(TransportCore core, QByteArray method, QString id,
                                                   nlohmann::json body)
{
    ApiPath path(u"/api/routines");
    // POST goes to the collection itself, while PATCH with id "r1" goes to /api/routines/r1.
    if (method != "POST")
        path.id(id);
    auto sending =
        core.send<RoutineItem>(core.request(method, path, {}, body), [](const nlohmann::json &json) {
            return ReplyReaders::under<RoutineItem>(json, "routine");
        });
    co_return co_await std::move(sending);
}

QCoro::Task<> RoutinesClient::deleteRoutine(QString id) const
{
    return deleteRoutineIn(m_core, std::move(id));
}

QCoro::Task<> RoutinesClient::deleteRoutineIn(TransportCore core, QString id)
{
    // The flag must be there and be a Boolean; its value is not read.
    auto sending =
        core.send<bool>(core.request("DELETE", ApiPath(u"/api/routines").id(id)),
                        [](const nlohmann::json &json) { return ReplyReaders::under<bool>(json, "ok"); });
    // The decoded flag is dropped, but a failed request or an unreadable reply still throws from
    // this await.
    co_await std::move(sending);
}

QCoro::Task<RoutineRunItem> RoutinesClient::runRoutine(QString id) const
{
    return runIn(m_core, QStringLiteral("/api/routines"), std::move(id), QStringLiteral("run"));
}

QCoro::Task<RoutineRunItem> RoutinesClient::cancelRoutineRun(QString runId) const
{
    return runIn(m_core, QStringLiteral("/api/routine-runs"), std::move(runId), QStringLiteral("cancel"));
}

QCoro::Task<RoutineRunItem> RoutinesClient::runIn(TransportCore core, QString prefix, QString id,
                                                  QString action)
{
    // Prefix, id and action become three parts: "/api/routines", "r1" and "run" give
    // /api/routines/r1/run.
    ApiPath path(prefix);
    path.id(id).then(action);
    // The body is an explicit empty object, since a default-constructed json value would be
    // written as null.
    auto sending = core.send<RoutineRunItem>(
        core.request("POST", path, {}, nlohmann::json::object()),
        [](const nlohmann::json &json) { return ReplyReaders::under<RoutineRunItem>(json, "run"); });
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
