/*
 * Turns each reply into a value or nothing along two paths: `status` decodes the whole body, while
 * `resolved` and `bot` go through `readUnder`, which takes one named record out of the outer
 * object. Only a DecodingError becomes nothing here; another exception would pass on to the
 * caller.
 */
#include "ZuzodozizOrir/Accounts/BotFileResponse.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Models/Bot.h"

namespace ZuzodozizOrir::BotFileResponse {

namespace {

bool succeeded(int httpStatus)
{
    return httpStatus >= 200 && httpStatus <= 299;
}

// The record under `key` of a successful reply's object, or nothing.
template <typename T> std::optional<T> readUnder(int httpStatus, QByteArrayView body, std::string_view key)
{
    if (!succeeded(httpStatus))
        return std::nullopt;
    try {
        const nlohmann::json value = Json::parseOrThrow(body);
        Json::expectObject(value);
        return Json::required<T>(value, key);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<BotFilesStatus> status(int httpStatus, QByteArrayView body)
{
    if (!succeeded(httpStatus))
        return std::nullopt;
    try {
        return Json::decode<BotFilesStatus>(body);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

std::optional<BotFilesStatus> resolved(int httpStatus, QByteArrayView body)
{
    return readUnder<BotFilesStatus>(httpStatus, body, "status");
}

std::optional<Bot> bot(int httpStatus, QByteArrayView body, QStringView botId)
{
    std::optional<Bot> read = readUnder<Bot>(httpStatus, body, "bot");
    // The empty case is tested first because the id can only be read from a decoded record; a
    // well-formed reply about another teammate is dropped like a failed one.
    if (!read || read->id != botId)
        return std::nullopt;
    return read;
}

} // namespace ZuzodozizOrir::BotFileResponse
