/*
 * Checks the phone's answer against its rules and turns it into JSON and back. encoded() validates
 * before it writes, and decode() fills a plain value field by field and validates at the end, so
 * both directions pass the same checks. validate() first applies the limits that hold for every
 * state, then the row that shape() gives for this one. matches() stands apart: it compares an
 * answer with a request and checks none of these rules.
 */
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayResponse.h"

#include "ZuzodozizOrir/Assistant/AssistantWatchRelayError.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequest.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRules.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace ZuzodozizOrir {

namespace Rules = AssistantWatchRelayRules;

namespace {

using State = AssistantWatchRelayState;

[[noreturn]] void invalid()
{
    throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::invalidResponse);
}

bool isBoundedDisplayText(const QString &text, qsizetype maximumBytes)
{
    // The limit counts UTF-8 bytes, not QString's UTF-16 units: a preview of 50 euro signs is 50
    // units but 150 bytes, over the 128 allowed.
    return UnicodeText::utf8Length(text) <= maximumBytes && Rules::isDisplayText(text);
}

// What each state may carry besides its message. Account fields: whether they must be present (a `ready`
// or a refusal may come before the phone knows the account). Lists: whether they must be empty. Reply:
// absent, optional, or present and not empty.
enum class Reply { absent, optional, required };
// One row of the table in shape(). A false flag permits and demands nothing: with accountRequired
// false an account may still be present, and with branchesEmpty false the list may still be empty.
struct StateShape {
    bool accountRequired;
    bool historyEmpty;
    bool branchesEmpty;
    Reply reply;
};

StateShape shape(State state)
{
    // There is no default case, so a new state needs its own row here; without one, validate()
    // refuses each response that carries it.
    switch (state) {
    case State::ready:
        return {false, false, false, Reply::optional};
    case State::signInRequired:
    case State::locked:
    case State::driveUnavailable:
    case State::rejected:
        return {false, true, true, Reply::absent};
    case State::branchSelectionRequired:
        return {true, true, false, Reply::absent};
    case State::replied:
    case State::syncPending:
        return {true, false, true, Reply::required};
    case State::uncertain:
        return {true, true, true, Reply::absent};
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer, which
    // counts as a broken rule.
    invalid();
}

} // namespace

// Reads the fields only. The form of the id and the limits on the text are left to validate() of
// the response that holds the message.
AssistantWatchRelayDisplayMessage AssistantWatchRelayDisplayMessage::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    AssistantWatchRelayDisplayMessage message;
    message.id = Json::required<QString>(json, "id");
    message.role = Json::required<AssistantWatchRelayRole>(json, "role");
    message.text = Json::required<QString>(json, "text");
    return message;
}

nlohmann::json AssistantWatchRelayDisplayMessage::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "role", role);
    Json::put(object, "text", text);
    return object;
}

// As with a display message, the id and the length of the preview are judged later, by the
// response's validate().
AssistantWatchRelayBranch AssistantWatchRelayBranch::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    AssistantWatchRelayBranch branch;
    branch.id = Json::required<QString>(json, "id");
    branch.role = Json::required<AssistantWatchRelayRole>(json, "role");
    branch.preview = Json::required<QString>(json, "preview");
    return branch;
}

nlohmann::json AssistantWatchRelayBranch::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "role", role);
    Json::put(object, "preview", preview);
    return object;
}

void AssistantWatchRelayResponse::validate() const
{
    // The list sizes are checked before the loops below, so an oversized list is refused without
    // looking at its entries.
    if (schemaVersion != version || !Rules::isValidPairingGeneration(pairingGeneration) ||
        !Rules::areValidAccountFields(accountScopeIdentifier, accountGeneration) ||
        history.size() > maximumHistoryCount || branches.size() > maximumBranchCount)
        invalid();
    // An empty text passes, since it has no bytes to count and no scalar to refuse.
    for (const AssistantWatchRelayDisplayMessage &entry : history) {
        if (!Rules::isEventID(entry.id) || !isBoundedDisplayText(entry.text, maximumHistoryMessageBytes))
            invalid();
    }
    for (const AssistantWatchRelayBranch &branch : branches) {
        if (!Rules::isEventID(branch.id) || !isBoundedDisplayText(branch.preview, maximumBranchPreviewBytes))
            invalid();
    }
    // An empty reply passes this check; whether a reply may be empty or present at all depends on
    // the state and is decided at the end.
    if (replyText && !isBoundedDisplayText(*replyText, maximumReplyBytes))
        invalid();
    // Only the length counts here, and StateShape has no entry for the message, so it may
    // accompany any state.
    if (message && UnicodeText::utf8Length(*message) > maximumMessageBytes)
        invalid();

    const StateShape allowed = shape(state);
    // Testing the identifier is enough: areValidAccountFields() has already refused a response
    // with only one of the two account fields.
    if ((allowed.accountRequired && !accountScopeIdentifier) ||
        (allowed.historyEmpty && !history.isEmpty()) || (allowed.branchesEmpty && !branches.isEmpty()))
        invalid();
    switch (allowed.reply) {
    case Reply::absent:
        if (replyText)
            invalid();
        break;
    case Reply::optional:
        break;
    case Reply::required:
        // Present and not empty; a reply of spaces is still a reply.
        if (!replyText || replyText->isEmpty())
            invalid();
        break;
    }
}

QByteArray AssistantWatchRelayResponse::encoded() const
{
    // Validation comes before size, so a response that breaks a rule throws invalidResponse even
    // if it would also be too large.
    validate();
    // nlohmann's objects keep their keys sorted (nested ones too) and never escape "/".
    nlohmann::json object = nlohmann::json::object();
    object["schemaVersion"] = schemaVersion;
    object["requestID"] = Rules::uuidText(requestID).toStdString();
    object["pairingGeneration"] = pairingGeneration;
    Json::put(object, "state", state);
    Json::putIfPresent(object, "accountScopeIdentifier", accountScopeIdentifier);
    if (accountGeneration)
        object["accountGeneration"] = Rules::uuidText(*accountGeneration).toStdString();
    // Both lists are written even when empty, because decode() requires their keys.
    Json::put(object, "history", history);
    Json::put(object, "branches", branches);
    Json::putIfPresent(object, "replyText", replyText);
    Json::putIfPresent(object, "message", message);
    QByteArray bytes = Json::serialize(object);
    // The size is taken from the finished bytes because the field limits count raw text, while
    // JSON adds keys and escapes: a quotation mark in a reply takes two bytes.
    if (bytes.size() > maximumEncodedBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::payloadTooLarge);
    return bytes;
}

AssistantWatchRelayResponse AssistantWatchRelayResponse::decode(QByteArrayView bytes)
{
    if (bytes.size() > maximumEncodedBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::payloadTooLarge);
    const Json::Value value = Json::parseOrThrow(bytes);
    Json::expectObject(value);
    AssistantWatchRelayResponse response;
    // The bound keeps the cast from cutting the number: 4294967297 is refused here, where a bare
    // cast would make it 1 and pass as the current version. A version of 2 reads well and is then
    // refused by validate().
    response.schemaVersion = quint32(Json::requiredWith(value, "schemaVersion", [](const Json::Value &v) {
        return Rules::readUnsigned(v, std::numeric_limits<quint32>::max());
    }));
    response.requestID = Json::required<QUuid>(value, "requestID");
    // The full 64-bit range is read, so a generation such as 2^53 gets past the reader and fails
    // in validate() as invalidResponse, not as a DecodingError.
    response.pairingGeneration = Json::requiredWith(value, "pairingGeneration", [](const Json::Value &v) {
        return Rules::readUnsigned(v, std::numeric_limits<quint64>::max());
    });
    response.state = Json::required<AssistantWatchRelayState>(value, "state");
    response.accountScopeIdentifier = Json::optional<QString>(value, "accountScopeIdentifier");
    response.accountGeneration = Json::optional<QUuid>(value, "accountGeneration");
    response.history = Json::required<QList<AssistantWatchRelayDisplayMessage>>(value, "history");
    response.branches = Json::required<QList<AssistantWatchRelayBranch>>(value, "branches");
    response.replyText = Json::optional<QString>(value, "replyText");
    response.message = Json::optional<QString>(value, "message");
    // Must stay after the last field is read, since the state's rules look at the account, lists
    // and reply together.
    response.validate();
    return response;
}

bool AssistantWatchRelayResponse::matches(const AssistantWatchRelayRequest &request) const
{
    // The generation is compared as well as the id, so an answer made under another pairing does
    // not match.
    if (requestID != request.requestID() || pairingGeneration != request.pairingGeneration())
        return false;
    // A status request names no account, so any account fields of its answer are only information.
    if (!request.accountScopeIdentifier())
        return true;
    // An answer without account fields fails here, even a refusal such as `locked`, which
    // validate() accepts without them. The ledger's complete() then drops it and the request stays
    // running.
    return CanonicalEquality::equal(accountScopeIdentifier, request.accountScopeIdentifier()) &&
           accountGeneration == request.accountGeneration();
}

} // namespace ZuzodozizOrir
