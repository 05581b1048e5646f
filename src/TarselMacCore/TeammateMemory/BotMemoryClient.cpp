/*
 * Turns each memory operation into one HTTP request and reads the JSON reply into a record, a text
 * or a flag. A method gives sendIn a builder, which checks the arguments and then makes the path
 * and body, and a reader for the reply. The path helpers build on one another, so the teammate id
 * is checked in memoryPath for all the requests here. The running task works on copies of the core
 * and the arguments and does not refer back to the client.
 */
#include "TarselMacCore/TeammateMemory/BotMemoryClient.h"

#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"
#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

using ZuzodozizOrir::Json::expectObject;
using ZuzodozizOrir::Json::optional;

// "/api/bots/<id>/memory"; a teammate id outside the id rule is refused as `badOrigin`.
ApiPath memoryPath(const QString &botId)
{
    // The methods run their name, version and size checks before they come here, so a call with
    // both a bad topic name and a bad teammate id ends in `invalidName`.
    if (!ApiPath::acceptable(botId, ApiPath::IdFamily::composer))
        throw TarselTransportError::badOrigin();
    ApiPath path(u"/api/bots");
    path.id(botId).then(u"memory");
    return path;
}

// For the topic "my notes.md" the path ends in "/memory/topics/my%20notes.md". The encoding
// happens here, so callers pass the name as it is.
ApiPath topicPath(const QString &botId, const QString &name)
{
    ApiPath path = memoryPath(botId);
    path.then(u"topics").encodedId(name);
    return path;
}

nlohmann::json textBody(const QString &text)
{
    // toStdString() gives UTF-8, which nlohmann::json needs for its strings. The double braces
    // make an object with one key.
    return {{"text", text.toStdString()}};
}

QString textOf(const nlohmann::json &json)
{
    return ReplyReaders::under<QString>(json, "text");
}

void checkTopicName(const QString &name)
{
    if (!BotMemoryRules::isTopicName(name))
        throw BotMemoryError::invalidName();
}

void checkVersionId(const QString &id)
{
    // A bad version id gives the same error as a bad topic name, so the error alone does not tell
    // the two apart.
    if (!BotMemoryRules::isVersionId(id))
        throw BotMemoryError::invalidName();
}

void checkSize(const QString &text)
{
    // The same rule as in BotMemoryModel::draftFits(), so a draft that passes there is not refused
    // here for its size.
    if (!BotMemoryRules::fitsFile(text))
        throw BotMemoryError::tooLarge();
}

// Each operation hands copies of its values to one coroutine, which builds the request (checking every
// rule) before its first suspension: a refusal is thrown where the task is awaited, before anything is sent.
template <typename T>
QCoro::Task<T> sendIn(TransportCore core, std::function<TransportRequest(const TransportCore &)> build,
                      std::function<T(const nlohmann::json &)> reader,
                      ZuzodozizOrir::CancellationToken token = {})
{
    // Runs inside the coroutine, so an exception from a check is kept in the task instead of
    // leaving the method that was called.
    TransportRequest request = build(core);
    auto sending = core.send<T>(std::move(request), std::move(reader), std::move(token));
    co_return co_await std::move(sending);
}

// Waits for a task whose bool carries no news. Its failure still reaches whoever awaits this one.
QCoro::Task<> withoutResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

} // namespace

QCoro::Task<BotMemorySnapshot> BotMemoryClient::memorySnapshot(QString botId) const
{
    return sendIn<BotMemorySnapshot>(
        m_core, [botId](const TransportCore &core) { return core.request("GET", memoryPath(botId)); },
        &BotMemorySnapshot::fromJson);
}

QCoro::Task<bool> BotMemoryClient::saveMemory(QString botId, QString text) const
{
    return sendIn<bool>(
        m_core,
        [botId, text](const TransportCore &core) {
            checkSize(text);
            return core.request("PUT", memoryPath(botId), {}, textBody(text));
        },
        [](const nlohmann::json &json) {
            expectObject(json);
            // A reply without "truncated" counts as not truncated: {} gives false, {"truncated":
            // true} gives true.
            return optional<bool>(json, "truncated").value_or(false);
        });
}

QCoro::Task<QString> BotMemoryClient::memoryTopic(QString botId, QString name) const
{
    return sendIn<QString>(
        m_core,
        [botId, name](const TransportCore &core) {
            checkTopicName(name);
            return core.request("GET", topicPath(botId, name));
        },
        &textOf);
}

QCoro::Task<QList<BotMemoryVersion>>
BotMemoryClient::memoryHistory(QString botId, ZuzodozizOrir::CancellationToken token) const
{
    // The one operation here that takes a token; the others run with sendIn's default.
    // BotMemoryModel cancels it once the snapshot has failed.
    return sendIn<QList<BotMemoryVersion>>(
        m_core,
        [botId](const TransportCore &core) {
            ApiPath path = memoryPath(botId);
            path.then(u"history");
            return core.request("GET", path);
        },
        [](const nlohmann::json &json) {
            return ReplyReaders::listUnder<BotMemoryVersion>(json, "versions");
        },
        std::move(token));
}

QCoro::Task<QString> BotMemoryClient::memoryVersionText(QString botId, QString id) const
{
    return sendIn<QString>(
        m_core,
        [botId, id](const TransportCore &core) {
            // Has to come before the path is built, because the id is added to it without
            // encoding.
            checkVersionId(id);
            ApiPath path = memoryPath(botId);
            // A valid id holds only digits, letters, "-" and ".": nothing to encode.
            path.then(u"history").then(id);
            return core.request("GET", path);
        },
        &textOf);
}

QCoro::Task<QString> BotMemoryClient::restoreMemory(QString botId, QString id) const
{
    return sendIn<QString>(
        m_core,
        [botId, id](const TransportCore &core) {
            checkVersionId(id);
            ApiPath path = memoryPath(botId);
            path.then(u"rollback");
            // The id travels in the body here, not in the path as in memoryVersionText().
            return core.request("POST", path, {}, nlohmann::json{{"id", id.toStdString()}});
        },
        &textOf);
}

QCoro::Task<> BotMemoryClient::saveMemoryTopic(QString botId, QString name, QString text) const
{
    // sendIn needs a reader that returns a value, so this one returns true and withoutResult()
    // drops it.
    return withoutResult(sendIn<bool>(
        m_core,
        [botId, name, text](const TransportCore &core) {
            checkTopicName(name);
            checkSize(text);
            return core.request("PUT", topicPath(botId, name), {}, textBody(text));
        },
        [](const nlohmann::json &json) {
            // Any object is a success; its "ok" is not read, but one that is there must be a boolean.
            expectObject(json);
            optional<bool>(json, "ok");
            return true;
        }));
}

} // namespace TarselMacCore
