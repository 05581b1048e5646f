/*
 * Translates call records and their turns between JSON and plain structs, one key per field.
 * Reading descends from the envelope to the record and then to its turn, if it has one. Writing
 * uses the same key names as reading, so a renamed key has to change in both directions. The
 * values are not compared with one another or with a particular call here; that judgement is left
 * to the coordinator.
 */
#include "ZuzodozizOrir/Calls/ForegroundCallRecord.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

bool ForegroundCallTurn::isFinished() const
{
    // An uncertain turn counts as open, just like starting and working, so it still holds back the
    // next message.
    return state == State::completed || state == State::failed || state == State::cancelled;
}

ForegroundCallTurn ForegroundCallTurn::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ForegroundCallTurn turn;
    turn.requestId = Json::required<QString>(value, "requestId");
    turn.state = Json::required<State>(value, "state");
    turn.messageId = Json::optional<QString>(value, "messageId");
    turn.reply = Json::optional<QString>(value, "reply");
    turn.error = Json::optional<QString>(value, "error");
    return turn;
}

nlohmann::json ForegroundCallTurn::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "requestId", requestId);
    Json::put(object, "state", state);
    Json::putIfPresent(object, "messageId", messageId);
    Json::putIfPresent(object, "reply", reply);
    Json::putIfPresent(object, "error", error);
    return object;
}

ForegroundCallRecord ForegroundCallRecord::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ForegroundCallRecord record;
    record.id = Json::required<QString>(value, "id");
    record.botId = Json::required<QString>(value, "botId");
    record.threadId = Json::required<QString>(value, "threadId");
    record.state = Json::required<State>(value, "state");
    record.revision = Json::required<qint64>(value, "revision");
    record.expiresAt = Json::required<double>(value, "expiresAt");
    record.endReason = Json::optional<QString>(value, "endReason");
    // A record may come without a turn. One that is present is read as a ForegroundCallTurn, which
    // has its own required keys, requestId and state.
    record.turn = Json::optional<ForegroundCallTurn>(value, "turn");
    return record;
}

ForegroundCallRecord ForegroundCallRecord::fromEnvelope(const nlohmann::json &value)
{
    Json::expectObject(value);
    return Json::required<ForegroundCallRecord>(value, "call");
}

nlohmann::json ForegroundCallRecord::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "botId", botId);
    Json::put(object, "threadId", threadId);
    Json::put(object, "state", state);
    Json::put(object, "revision", revision);
    Json::put(object, "expiresAt", expiresAt);
    Json::putIfPresent(object, "endReason", endReason);
    Json::putIfPresent(object, "turn", turn);
    return object;
}

} // namespace ZuzodozizOrir
