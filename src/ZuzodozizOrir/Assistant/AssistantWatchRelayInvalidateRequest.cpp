/*
 * Turns an invalidation into compact JSON and back, applying the same rule check on both paths.
 * Writing checks the value first and the size of the finished bytes last; reading goes the other
 * way round, size first and rules last.
 */
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayInvalidateRequest.h"

#include "ZuzodozizOrir/Assistant/AssistantWatchRelayError.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRules.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace ZuzodozizOrir {

namespace Rules = AssistantWatchRelayRules;

namespace {

using Invalidation = AssistantWatchRelayInvalidateRequest;

// Shared by `encoded` and `decode`, because the struct's public fields can be set to anything in
// between.
void validate(const Invalidation &invalidation)
{
    // Only the length of the connection id is judged here: an invalidation must get through whatever id
    // the pairing it ends was given.
    if (invalidation.schemaVersion != Invalidation::version ||
        !Rules::isValidPairingGeneration(invalidation.pairingGeneration) ||
        invalidation.connectionID.isEmpty() ||
        UnicodeText::utf8Length(invalidation.connectionID) > Invalidation::maximumConnectionIDBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::invalidRequest);
}

} // namespace

QByteArray AssistantWatchRelayInvalidateRequest::encoded() const
{
    validate(*this);
    // An ordered object keeps the insertion order, so the order of these entries is the order of
    // keys on the wire.
    const nlohmann::ordered_json object = {
        {"schemaVersion", schemaVersion},
        {"requestID", Rules::uuidText(requestID).toStdString()},
        {"pairingGeneration", pairingGeneration},
        {"connectionID", connectionID.toStdString()},
        {"reason", enumToString(reason).toStdString()},
    };
    // Written without indentation and with non-ASCII characters left as UTF-8. The `replace`
    // handler substitutes U+FFFD for invalid UTF-8, where the default handler would throw.
    const std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // nlohmann never escapes "/", and in UTF-8 the byte 0x2F stands for nothing else, so every one found
    // is a solidus inside a string.
    QByteArray bytes;
    // The 16 spare bytes are a guess at the added backslashes, not a limit; the array grows if
    // there are more.
    bytes.reserve(qsizetype(text.size()) + 16);
    for (const char c : text) {
        if (c == '/')
            bytes += "\\/";
        else
            bytes += c;
    }
    // Measured after escaping, since that is what is sent. A valid connection id can still fail
    // here: 256 characters U+0001 count as 256 bytes in `validate`, but each is written as a
    // six-byte escape, 1536 in all.
    if (bytes.size() > maximumEncodedBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::payloadTooLarge);
    return bytes;
}

AssistantWatchRelayInvalidateRequest AssistantWatchRelayInvalidateRequest::decode(QByteArrayView bytes)
{
    if (bytes.size() > maximumEncodedBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::payloadTooLarge);
    const Json::Value value = Json::parseOrThrow(bytes);
    Json::expectObject(value);
    AssistantWatchRelayInvalidateRequest invalidation;
    invalidation.schemaVersion = quint32(Json::requiredWith(value, "schemaVersion", [](const Json::Value &v) {
        return Rules::readUnsigned(v, std::numeric_limits<quint32>::max());
    }));
    invalidation.requestID = Json::required<QUuid>(value, "requestID");
    invalidation.pairingGeneration = Json::requiredWith(value, "pairingGeneration", [](const Json::Value &v) {
        return Rules::readUnsigned(v, std::numeric_limits<quint64>::max());
    });
    invalidation.connectionID = Json::required<QString>(value, "connectionID");
    invalidation.reason = Json::required<Reason>(value, "reason");
    // Runs once all fields are read, so a missing or mistyped field is reported as a decoding
    // error before any rule is judged.
    validate(invalidation);
    return invalidation;
}

} // namespace ZuzodozizOrir
