/*
 * Builds, checks, writes and reads the requests the Watch sends to the phone. Both constructors
 * end in `validate`, so a request that breaks a rule is never handed to a caller, and `decode`
 * gets its rule check by constructing the result. Which optional fields may or must be present
 * depends on the action. The size limit applies to the whole encoded message, separately from the
 * limits on single fields.
 */
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequest.h"

#include "ZuzodozizOrir/Assistant/AssistantWatchRelayError.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRules.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace ZuzodozizOrir {

namespace Rules = AssistantWatchRelayRules;

namespace {

// Marked noreturn so the compiler knows that control does not continue after a call.
[[noreturn]] void invalid()
{
    throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::invalidRequest);
}

// The limit is in UTF-8 bytes rather than QString units: "é" is one unit but counts as 2, and an
// emoji outside the basic plane is two units and counts as 4.
bool isValidPrompt(const QString &text)
{
    // Blank means only white space and line breaks; the byte limit counts the text as sent, untrimmed.
    return !UnicodeText::isBlank(text, UnicodeText::isWhiteSpace) &&
           UnicodeText::utf8Length(text) <= AssistantWatchRelayRequest::maximumPromptBytes &&
           Rules::isDisplayText(text);
}

} // namespace

// For requests made in this program: it fills in the current schema version and leaves storing and
// checking to the other constructor.
AssistantWatchRelayRequest::AssistantWatchRelayRequest(QUuid requestID, AssistantWatchRelayAction action,
                                                       quint64 pairingGeneration, QString connectionID,
                                                       std::optional<QString> accountScopeIdentifier,
                                                       std::optional<QUuid> accountGeneration,
                                                       std::optional<QString> text,
                                                       std::optional<QString> branchHeadID)
    : AssistantWatchRelayRequest(version, requestID, action, pairingGeneration, std::move(connectionID),
                                 std::move(accountScopeIdentifier), accountGeneration, std::move(text),
                                 std::move(branchHeadID))
{
}

// Takes the schema version as a parameter so that `decode` can pass on what the message said and
// have it judged like any other field.
AssistantWatchRelayRequest::AssistantWatchRelayRequest(
    quint32 schemaVersion, QUuid requestID, AssistantWatchRelayAction action, quint64 pairingGeneration,
    QString connectionID, std::optional<QString> accountScopeIdentifier,
    std::optional<QUuid> accountGeneration, std::optional<QString> text, std::optional<QString> branchHeadID)
    : m_schemaVersion(schemaVersion)
    , m_requestID(requestID)
    , m_action(action)
    , m_pairingGeneration(pairingGeneration)
    , m_connectionID(std::move(connectionID))
    , m_accountScopeIdentifier(std::move(accountScopeIdentifier))
    , m_accountGeneration(accountGeneration)
    , m_text(std::move(text))
    , m_branchHeadID(std::move(branchHeadID))
{
    // Comes after the members are set because it reads them, not the parameters, some of which
    // have been moved from. A throw here means that no object comes into being.
    validate();
}

// First the rules common to all actions, then the ones that depend on the action.
void AssistantWatchRelayRequest::validate() const
{
    if (m_schemaVersion != version || !Rules::isValidPairingGeneration(m_pairingGeneration) ||
        !Rules::isOpaqueText(m_connectionID, maximumConnectionIDBytes) ||
        !Rules::areValidAccountFields(m_accountScopeIdentifier, m_accountGeneration) ||
        (m_branchHeadID && !Rules::isEventID(*m_branchHeadID)))
        invalid();
    // The identifier stands for the account here; its generation was already judged together with
    // it by `areValidAccountFields`.
    const bool hasAccount = m_accountScopeIdentifier.has_value();
    switch (m_action) {
    case AssistantWatchRelayAction::status:
        // A status request asks nothing about an account, which is why the fence can answer it
        // before comparing accounts.
        if (hasAccount || m_text || m_branchHeadID)
            invalid();
        return;
    case AssistantWatchRelayAction::history:
        // A branch head is optional for history and was checked above if present; a text has no
        // place here.
        if (!hasAccount || m_text)
            invalid();
        return;
    case AssistantWatchRelayAction::send:
        // Presence is tested before the dereference. As with history, a branch head may be given
        // or left out.
        if (!m_text || !isValidPrompt(*m_text) || !hasAccount)
            invalid();
        return;
    }
    // Reached when the action holds a value outside the three cases, for instance one made by a
    // cast. Each case returns on its own, so a new action is refused until it gets its own case.
    invalid();
}

QByteArray AssistantWatchRelayRequest::encoded() const
{
    validate();
    // nlohmann's objects keep their keys sorted and never escape "/".
    nlohmann::json object = nlohmann::json::object();
    // The order of these assignments does not affect the output, because the object sorts its
    // keys.
    object["schemaVersion"] = m_schemaVersion;
    object["requestID"] = Rules::uuidText(m_requestID).toStdString();
    Json::put(object, "action", m_action);
    object["pairingGeneration"] = m_pairingGeneration;
    Json::put(object, "connectionID", m_connectionID);
    Json::putIfPresent(object, "accountScopeIdentifier", m_accountScopeIdentifier);
    // Written by hand rather than through `putIfPresent`, so that it gets the same UUID text form
    // as `requestID`. Without a generation the key is left out instead of being written as null.
    if (m_accountGeneration)
        object["accountGeneration"] = Rules::uuidText(*m_accountGeneration).toStdString();
    Json::putIfPresent(object, "text", m_text);
    Json::putIfPresent(object, "branchHeadID", m_branchHeadID);
    QByteArray bytes = Json::serialize(object);
    // Counts the serialized bytes, escapes included, so a prompt within its own limit can still be
    // too much: 100 double quotes count as 100 bytes in `isValidPrompt` but take 200 in the JSON.
    if (bytes.size() > maximumEncodedBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::payloadTooLarge);
    return bytes;
}

AssistantWatchRelayRequest AssistantWatchRelayRequest::decode(QByteArrayView bytes)
{
    // Tested before parsing, so the size of the input bounds the work spent on it.
    if (bytes.size() > maximumEncodedBytes)
        throw AssistantWatchRelayError(AssistantWatchRelayError::Kind::payloadTooLarge);
    const Json::Value value = Json::parseOrThrow(bytes);
    Json::expectObject(value);
    // The bound is the largest quint32 because the result is narrowed to that type; the pairing
    // generation below is read with the full 64-bit range, and `validate` then applies its
    // narrower one.
    const auto version32 = [](const Json::Value &v) {
        return quint32(Rules::readUnsigned(v, std::numeric_limits<quint32>::max()));
    };
    const auto unsigned64 = [](const Json::Value &v) {
        return Rules::readUnsigned(v, std::numeric_limits<quint64>::max());
    };
    // Read in field order, so that of several broken fields the first one is reported.
    const quint32 schemaVersion = Json::requiredWith(value, "schemaVersion", version32);
    const QUuid requestID = Json::required<QUuid>(value, "requestID");
    const auto action = Json::required<AssistantWatchRelayAction>(value, "action");
    const quint64 pairingGeneration = Json::requiredWith(value, "pairingGeneration", unsigned64);
    QString connectionID = Json::required<QString>(value, "connectionID");
    std::optional<QString> accountScopeIdentifier = Json::optional<QString>(value, "accountScopeIdentifier");
    const std::optional<QUuid> accountGeneration = Json::optional<QUuid>(value, "accountGeneration");
    std::optional<QString> text = Json::optional<QString>(value, "text");
    std::optional<QString> branchHeadID = Json::optional<QString>(value, "branchHeadID");
    // Passes the version that was read, not the constant, so a message with another schema version
    // fails in `validate` with invalidRequest. Rules are therefore judged only after every field
    // has been read.
    return AssistantWatchRelayRequest(schemaVersion, requestID, action, pairingGeneration,
                                      std::move(connectionID), std::move(accountScopeIdentifier),
                                      accountGeneration, std::move(text), std::move(branchHeadID));
}

} // namespace ZuzodozizOrir
