/*
 * Builds, serializes and parses one plaintext message. New events and events read from bytes both
 * end in make, so the same limits hold for either origin. decode goes from the size limit through
 * the key check, the parse and the typed member reads to the version and the kind, and hands the
 * result to make with the id the payload was stored under. encodedPayload is the way back and has
 * its own size limit, because escaping can make the JSON much longer than the text it carries.
 */
#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"

#include "ZuzodozizOrir/Assistant/AssistantStrictJSON.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <limits>

namespace ZuzodozizOrir {

namespace {

using Kind = AssistantConversationEventError::Kind;

[[noreturn]] void fail(Kind kind)
{
    throw AssistantConversationEventError(kind);
}

// decode checks a payload's keys against this set, so a new field must be added here as well as in
// encodedPayload and decode.
const std::set<std::string> &wireKeys()
{
    static const std::set<std::string> keys = {"schemaVersion",         "kind", "role", "parentEventIds",
                                               "createdAtMilliseconds", "text"};
    return keys;
}

// Integer tokens only ("1.0" and "1e3" are not integers) within [minimum, maximum].
template <typename T> T integerMember(const nlohmann::json &object, const char *key)
{
    // A missing key makes at() throw nlohmann's own exception, which decode turns into
    // invalidPayload.
    const nlohmann::json &value = object.at(key);
    // nlohmann's is_number_integer is also true for unsigned values, so the unsigned case must
    // come first. For quint32, 4294967295 passes and 4294967296 is refused instead of wrapping to
    // 0.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<T>::max()))
            fail(Kind::invalidPayload);
        return T(number);
    }
    // The parser stores a token without a minus sign as unsigned, so just the lower bound is left
    // to test here: -1 is refused for quint32, whose minimum is 0, and accepted for qint64.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::int64_t(std::numeric_limits<T>::min()))
            fail(Kind::invalidPayload);
        return T(number);
    }
    // Fractions, exponents, texts and null end here, as does an integer too large for 64 bits,
    // which the parser turns into a floating-point number.
    fail(Kind::invalidPayload);
}

QString stringMember(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &value = object.at(key);
    if (!value.is_string())
        fail(Kind::invalidPayload);
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

const char *AssistantConversationEventError::what() const noexcept
{
    switch (m_kind) {
    case Kind::unsupportedSchemaVersion:
        return "unsupportedSchemaVersion";
    case Kind::invalidPayload:
        return "invalidPayload";
    case Kind::payloadTooLarge:
        return "payloadTooLarge";
    case Kind::textTooLarge:
        return "textTooLarge";
    case Kind::invalidTimestamp:
        return "invalidTimestamp";
    case Kind::tooManyParents:
        return "tooManyParents";
    case Kind::duplicateParent:
        return "duplicateParent";
    case Kind::selfReference:
        return "selfReference";
    }
    return "AssistantConversationEventError";
}

// Tests everything before an event is built, so a refusal leaves nothing half filled. An empty
// parent list is valid; whether the parents exist is not tested here.
AssistantConversationEvent AssistantConversationEvent::make(AssistantConversationRole role,
                                                            QList<AssistantOpaqueID> parentEventIDs,
                                                            qint64 createdAtMilliseconds, QString text,
                                                            const AssistantOpaqueID &eventID)
{
    if (text.isEmpty())
        fail(Kind::invalidPayload);
    // The limit counts UTF-8 bytes, not QString units: 300,000 euro signs of three bytes each are
    // exactly 900,000 bytes and pass, one more is refused.
    if (text.toUtf8().size() > maximumTextBytes)
        fail(Kind::textTooLarge);
    if (createdAtMilliseconds < 0 || createdAtMilliseconds > maximumTimestampMilliseconds)
        fail(Kind::invalidTimestamp);
    if (parentEventIDs.size() > maximumParentCount)
        fail(Kind::tooManyParents);
    // The set drops repeats, so a smaller size reveals one: the parents a, b, a give a set of 2
    // against a list of 3. The count was tested first, so the set never exceeds 16 ids.
    if (QSet<AssistantOpaqueID>(parentEventIDs.begin(), parentEventIDs.end()).size() != parentEventIDs.size())
        fail(Kind::duplicateParent);
    if (parentEventIDs.contains(eventID))
        fail(Kind::selfReference);
    AssistantConversationEvent event;
    event.m_role = role;
    event.m_parentEventIDs = std::move(parentEventIDs);
    event.m_createdAtMilliseconds = createdAtMilliseconds;
    event.m_text = std::move(text);
    return event;
}

QByteArray AssistantConversationEvent::encodedPayload() const
{
    nlohmann::json parents = nlohmann::json::array();
    for (const AssistantOpaqueID &parent : m_parentEventIDs)
        parents.push_back(parent.rawValue().toStdString());
    // nlohmann's objects keep their keys sorted; compact output never escapes "/".
    const nlohmann::json wire = {
        {"schemaVersion", schemaVersion},
        {"kind", "message"},
        {"role", m_role == AssistantConversationRole::assistant ? "assistant" : "user"},
        {"parentEventIds", std::move(parents)},
        {"createdAtMilliseconds", m_createdAtMilliseconds},
        {"text", m_text.toStdString()},
    };
    QByteArray payload = Json::serialize(wire);
    // A text within its own limit can still fail here: 900,000 line feeds are each escaped to two
    // bytes, which gives 1,800,000 bytes against the 1,048,576 allowed.
    if (payload.size() > maximumPayloadBytes)
        fail(Kind::payloadTooLarge);
    return payload;
}

AssistantConversationEvent AssistantConversationEvent::decode(QByteArrayView payload,
                                                              const AssistantOpaqueID &authenticatingID)
{
    // Tested before any parsing, so an oversized payload costs no parse.
    if (payload.size() > maximumPayloadBytes)
        fail(Kind::payloadTooLarge);
    quint32 version = 0;
    QString kind;
    AssistantConversationRole role = AssistantConversationRole::user;
    QList<AssistantOpaqueID> parents;
    qint64 createdAt = 0;
    QString text;
    try {
        // The key check takes the raw bytes, because the parsed tree holds one member per key and
        // could no longer show a repeated one.
        AssistantStrictJSON::validateObjectKeys(payload, wireKeys());
        const nlohmann::json wire = nlohmann::json::parse(payload.begin(), payload.end());
        version = integerMember<quint32>(wire, "schemaVersion");
        kind = stringMember(wire, "kind");
        const QString roleText = stringMember(wire, "role");
        if (roleText == u"user")
            role = AssistantConversationRole::user;
        else if (roleText == u"assistant")
            role = AssistantConversationRole::assistant;
        else
            fail(Kind::invalidPayload);
        const nlohmann::json &parentList = wire.at("parentEventIds");
        if (!parentList.is_array())
            fail(Kind::invalidPayload);
        // The parents keep their order from the array, and one malformed id refuses the whole
        // event.
        for (const nlohmann::json &parent : parentList) {
            if (!parent.is_string())
                fail(Kind::invalidPayload);
            std::optional<AssistantOpaqueID> id =
                AssistantOpaqueID::untrusted(QString::fromStdString(parent.get<std::string>()));
            if (!id)
                fail(Kind::invalidPayload);
            parents.append(std::move(*id));
        }
        createdAt = integerMember<qint64>(wire, "createdAtMilliseconds");
        text = stringMember(wire, "text");
    } catch (const AssistantConversationEventError &) {
        // This error also derives from std::exception, so its handler must stand before the
        // general one to let it through unchanged.
        throw;
    } catch (const std::exception &) {
        // The strict check's and the parser's own errors are one answer to the caller.
        fail(Kind::invalidPayload);
    }
    // Judged after the members are read: a payload with version 2 and otherwise well-typed members
    // reports unsupportedSchemaVersion carrying 2, but one with a wrongly typed member has already
    // failed as invalidPayload.
    if (version != schemaVersion)
        throw AssistantConversationEventError(Kind::unsupportedSchemaVersion, version);
    if (kind != u"message")
        fail(Kind::invalidPayload);
    return make(role, std::move(parents), createdAt, std::move(text), authenticatingID);
}

} // namespace ZuzodozizOrir
