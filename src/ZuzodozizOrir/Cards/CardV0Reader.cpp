/*
 * Checks a JSON tree against the card rules and builds the matching card, throwing CardV0Error at
 * the first breach. card() checks the schema version, reads the shared envelope, then hands both
 * object and envelope to the reader for the given kind. Those readers refuse unknown keys before
 * reading their own fields, and they lean on the small field helpers further down, which name the
 * key at fault. Because the first breach ends the reading, the order of the checks decides which
 * reason is reported.
 */
#include "ZuzodozizOrir/Cards/CardV0Reader.h"

#include "ZuzodozizOrir/Cards/CardV0Timestamp.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <cmath>

namespace ZuzodozizOrir::CardV0Reader {

namespace {

using nlohmann::json;

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Being marked noreturn lets the value-returning helpers end in a refusal without a return
// statement after it.
[[noreturn]] void refuse(const QString &reason)
{
    throw CardV0Error(reason);
}

// Gives null for a missing key, while a key whose value is JSON null gives a pointer to that null.
// The pointer refers into the object and is valid as long as the tree is left unchanged.
const json *member(const json &object, std::string_view key)
{
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

// Every card carries these, whatever its kind.
#define CARD_BASE_KEYS "schemaVersion", "kind", "cardId", "botId", "threadId", "createdAt", "updatedAt"

// A missing or non-text value is refused by string() with its own reason; text that matches no
// enumerator is refused with the bare key, such as "state".
template <TextEnum E> E enumValue(const json &object, std::string_view key)
{
    const QString value = string(object, key);
    if (const auto parsed = enumFromString<E>(value))
        return *parsed;
    refuse(text(key));
}

CardDeviceKindV0 deviceKind(const json &object)
{
    return enumValue<CardDeviceKindV0>(object, "deviceKind");
}

CardV0Envelope envelope(const json &object)
{
    CardV0Envelope result;
    result.cardId = id(object, "cardId");
    result.botId = id(object, "botId");
    result.threadId = id(object, "threadId");
    result.createdAt = timestamp(object, "createdAt");
    result.updatedAt = timestamp(object, "updatedAt");
    return result;
}

RunningTaskCardV0 runningTask(const json &object, const CardV0Envelope &base)
{
    only(object, {CARD_BASE_KEYS, "taskId", "state", "progress", "step", "title"});
    RunningTaskCardV0 card;
    // Assigns just the base part of the card, leaving the fields of this kind to be filled below.
    static_cast<CardV0Envelope &>(card) = base;
    card.state = enumValue<RunningTaskCardV0::State>(object, "state");
    // Progress may be left out, but once present it needs both counts. They are not compared with
    // each other, so done may be greater than total.
    if (const json *progress = member(object, "progress")) {
        asObject(*progress, "progress");
        only(*progress, {"done", "total"});
        RunningTaskCardV0::Progress value;
        value.done = count(*progress, "done");
        value.total = count(*progress, "total");
        card.progress = value;
    }
    card.taskId = id(object, "taskId");
    card.step = optionalString(object, "step");
    card.title = optionalString(object, "title");
    return card;
}

ApprovalRequestCardV0 approvalRequest(const json &object, const CardV0Envelope &base)
{
    only(object,
         {CARD_BASE_KEYS, "requestId", "tool", "purpose", "choices", "title", "subtitle", "answered"});
    ApprovalRequestCardV0 card;
    static_cast<CardV0Envelope &>(card) = base;

    const json *choices = member(object, "choices");
    // The null test must come first, since the later tests follow the pointer. A list with a
    // single choice is refused.
    if (!choices || !choices->is_array() || choices->size() < 2)
        refuse(QStringLiteral("choices"));
    for (const json &element : *choices) {
        asObject(element, "choice");
        only(element, {"id", "label", "decision"});
        ApprovalRequestCardV0::Choice choice;
        choice.id = id(element, "id");
        choice.label = string(element, "label");
        choice.decision = enumValue<CardDecisionV0>(element, "decision");
        card.choices.append(choice);
    }

    // The answer is read after the choices because it is checked against the list just built.
    if (const json *answered = member(object, "answered")) {
        asObject(*answered, "answered");
        only(*answered, {"decision", "choiceId", "answeredAt", "deviceKind"});
        ApprovalRequestCardV0::Answer answer;
        answer.decision = enumValue<CardDecisionV0>(*answered, "decision");
        answer.choiceId = id(*answered, "choiceId");
        answer.answeredAt = timestamp(*answered, "answeredAt");
        answer.deviceKind = deviceKind(*answered);
        // Id and decision must match on the same choice. With choices a/allow and b/deny, an
        // answer of a/deny is refused although both halves occur in the list. Since ids may
        // repeat, the search goes on past a choice whose id fits but whose decision does not.
        const bool matches = std::any_of(card.choices.cbegin(), card.choices.cend(), [&](const auto &choice) {
            return choice.decision == answer.decision &&
                   UnicodeText::canonicallyEqual(choice.id, answer.choiceId);
        });
        if (!matches)
            refuse(QStringLiteral("answered does not match a choice"));
        card.answered = answer;
    }

    card.requestId = id(object, "requestId");
    card.tool = id(object, "tool");
    card.purpose = string(object, "purpose");
    card.title = optionalString(object, "title");
    card.subtitle = optionalString(object, "subtitle");
    return card;
}

QuestionCardV0 question(const json &object, const CardV0Envelope &base)
{
    only(object, {CARD_BASE_KEYS, "requestId", "prompt", "options", "answered"});
    QuestionCardV0 card;
    static_cast<CardV0Envelope &>(card) = base;

    const json *options = member(object, "options");
    // One option is enough for a question, unlike the two choices an approval request needs.
    if (!options || !options->is_array() || options->empty())
        refuse(QStringLiteral("options"));
    for (const json &element : *options) {
        asObject(element, "option");
        only(element, {"id", "label"});
        QuestionCardV0::Option option;
        option.id = id(element, "id");
        option.label = string(element, "label");
        card.options.append(option);
    }

    if (const json *answered = member(object, "answered")) {
        asObject(*answered, "answered");
        only(*answered, {"optionId", "answeredAt", "deviceKind"});
        QuestionCardV0::Answer answer;
        answer.optionId = id(*answered, "optionId");
        answer.answeredAt = timestamp(*answered, "answeredAt");
        answer.deviceKind = deviceKind(*answered);
        // Options carry no decision, so the id alone ties the answer to one of them.
        const bool matches = std::any_of(card.options.cbegin(), card.options.cend(), [&](const auto &option) {
            return UnicodeText::canonicallyEqual(option.id, answer.optionId);
        });
        if (!matches)
            refuse(QStringLiteral("answered does not match an option"));
        card.answered = answer;
    }

    card.requestId = id(object, "requestId");
    card.prompt = string(object, "prompt");
    return card;
}

FinishedTaskCardV0 finishedTask(const json &object, const CardV0Envelope &base)
{
    only(object, {CARD_BASE_KEYS, "taskId", "result", "summary"});
    FinishedTaskCardV0 card;
    static_cast<CardV0Envelope &>(card) = base;
    card.result = enumValue<FinishedTaskCardV0::Result>(object, "result");
    card.taskId = id(object, "taskId");
    card.summary = optionalString(object, "summary");
    return card;
}

#undef CARD_BASE_KEYS

} // namespace

// Returns its argument, so a caller can check a node and go on using it in one expression. The
// name appears just in the refusal text.
const json &asObject(const json &node, std::string_view name)
{
    if (!node.is_object())
        refuse(text(name) + QStringLiteral(" is not an object"));
    return node;
}

QString string(const json &object, std::string_view key)
{
    const json *value = member(object, key);
    if (!value || !value->is_string())
        refuse(text(key) + QStringLiteral(" is not a string"));
    return QString::fromStdString(value->get_ref<const std::string &>());
}

// Only the empty string is refused; an id made of spaces passes, and nothing is trimmed.
QString id(const json &object, std::string_view key)
{
    QString value = string(object, key);
    if (value.isEmpty())
        refuse(text(key) + QStringLiteral(" is empty"));
    return value;
}

// The text is validated but returned as received, so the card keeps the sender's exact spelling of
// the instant.
QString timestamp(const json &object, std::string_view key)
{
    QString value = string(object, key);
    if (!CardV0Timestamp::isValid(value))
        refuse(text(key) + QStringLiteral(" is not a date-time"));
    return value;
}

qint64 count(const json &object, std::string_view key)
{
    // Two to the 63rd is exactly representable as a double and is the first value too large for
    // qint64. Testing against it with "less than" keeps the cast below in range, where an
    // overflowing conversion would be undefined behaviour.
    constexpr double twoToThe63 = 9223372036854775808.0;
    const json *value = member(object, key);
    if (value && value->is_number()) {
        const double number = value->get<double>();
        // Accepts whole, non-negative numbers in either notation: 2 and 2.0 both give 2, while 2.5
        // and -1 are refused.
        if (std::isfinite(number) && std::trunc(number) == number && number >= 0 && number < twoToThe63) {
            // An integer token keeps its exact value; a fractional token such as 2.0 gives its integral
            // value.
            if (value->is_number_integer())
                return Json::readInteger(*value, Json::IntegerForm::integerToken);
            return qint64(number);
        }
    }
    refuse(text(key) + QStringLiteral(" is not a non-negative integer"));
}

std::optional<QString> optionalString(const json &object, std::string_view key)
{
    // Optional means that the key may be missing. A key that is present with null or another
    // non-string value still reaches string() and is refused.
    if (!member(object, key))
        return std::nullopt;
    return string(object, key);
}

// Keys are checked at one level only, so each nested object needs its own call with its own list.
void only(const json &object, std::initializer_list<std::string_view> allowed)
{
    if (const auto unknown = Json::firstUnknownKey(object, allowed))
        refuse(QStringLiteral("unknown field ") + QString::fromStdString(*unknown));
}

CardV0 card(const json &node)
{
    const json &object = asObject(node, "card");
    if (string(object, "schemaVersion") !=
        QLatin1String(CardV0::schemaVersion.data(), qsizetype(CardV0::schemaVersion.size())))
        refuse(QStringLiteral("schemaVersion"));
    const QString kind = string(object, "kind");
    // The envelope is read before the kind is compared, so a card with both an empty cardId and an
    // unknown kind is refused for the cardId.
    const CardV0Envelope base = envelope(object);

    if (kind == u"running-task")
        return CardV0{runningTask(object, base)};
    if (kind == u"approval-request")
        return CardV0{approvalRequest(object, base)};
    if (kind == u"question")
        return CardV0{question(object, base)};
    if (kind == u"finished-task")
        return CardV0{finishedTask(object, base)};
    // An unknown kind is refused with its name in the reason. A new kind needs a branch above as
    // well as a type in CardV0::Payload.
    refuse(QStringLiteral("kind ") + kind);
}

} // namespace ZuzodozizOrir::CardV0Reader
