/*
 * Builds the JSON card for a pending approval or question, cuts it into packets for the board, and
 * turns the board's answer back into an approval action. On the way out, liveCard makes the JSON
 * and frames splits it. On the way back, decision checks only the shape of the packet, so its
 * result still has to be compared with the card by matches and with the approval reference by
 * action. No state is kept between calls: the caller holds the card bytes and the reference that
 * an answer is judged against.
 */
#include "ZuzodozizOrir/Kavri/KavriCards.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QChar>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ZuzodozizOrir::KavriCards {

namespace {

// The limit counts UTF-8 bytes, not characters, because the ids travel as UTF-8 in the packets.
bool validID(const QString &id)
{
    const QByteArray bytes = id.toUtf8();
    if (bytes.isEmpty() || bytes.size() > maximumIDBytes)
        return false;
    // Without the quint8 cast, a signed char would make bytes from 0x80 up negative, and ids with
    // non-ASCII letters would be refused as control characters.
    return std::none_of(bytes.cbegin(), bytes.cend(),
                        [](char byte) { return quint8(byte) < 0x20 || quint8(byte) == 0x7F; });
}

// Control and format characters become spaces; the text is cut between scalars once the next one would
// pass the byte limit (leading spaces count), then trimmed. Nothing left gives nothing.
std::optional<QString> displayText(const std::optional<QString> &text, qsizetype maximumBytes)
{
    if (!text)
        return std::nullopt;
    QString built;
    qsizetype bytes = 0;
    for (char32_t scalar : text->toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        // The zero width joiner is a format character too, so a joined emoji comes out as separate
        // emoji with spaces between.
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            scalar = U' ';
        const QString piece = QString::fromUcs4(&scalar, 1);
        const qsizetype size = piece.toUtf8().size();
        // The first scalar that doesn't fit ends the text, even if a shorter one follows. With a
        // limit of 4, "abc€" gives "abc", as the three-byte "€" would make 6.
        if (bytes + size > maximumBytes)
            break;
        built += piece;
        bytes += size;
    }
    const QString result = UnicodeText::trimmed(built);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool isAction(const std::optional<ApprovalAction> &action, ApprovalAction::Kind kind)
{
    return action && action->kind == kind;
}

// What an option means is decided by ApprovalContract::action, not by its wording here; when
// several options have the wanted kind, the earliest wins.
std::optional<QString> firstOption(const ApprovalReference &reference, ApprovalAction::Kind kind)
{
    for (const QString &option : reference.options)
        if (isAction(ApprovalContract::action(option, reference), kind))
            return option;
    return std::nullopt;
}

} // namespace

QString toText(DecisionKind kind)
{
    return kind == DecisionKind::allow ? QStringLiteral("allow") : QStringLiteral("deny");
}

std::optional<DecisionKind> decisionKindFromText(const QString &text)
{
    if (text == u"allow"_qs)
        return DecisionKind::allow;
    if (text == u"deny"_qs)
        return DecisionKind::deny;
    return std::nullopt;
}

QString timestamp(const QDateTime &date)
{
    // The Z in the format is quoted, literal text, so the date must be converted to UTC first or a
    // local time would be labelled as UTC.
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QByteArray> liveCard(const Message &message, const ApprovalReference &reference,
                                   std::optional<ApprovalActionPhase> actionPhase,
                                   std::optional<ApprovalOutcome> actionOutcome)
{
    // This host has answered already, or the request can no longer be answered.
    if (actionPhase == ApprovalActionPhase::settled || actionOutcome == ApprovalOutcome::unavailable)
        return std::nullopt;
    if (!message.card)
        return std::nullopt;
    const OptionCard &card = *message.card;
    if (!card.requestId || card.answered || card.dismissed.value_or(false))
        return std::nullopt;
    // Both ids must agree, as a reference to another request on the same card would bring the
    // wrong options.
    if (message.id != reference.cardId || *card.requestId != reference.requestId)
        return std::nullopt;

    // The speaker comes first; the target's owner stands in only when the target is a bot.
    // Otherwise there is no bot to name and no card.
    std::optional<QString> botId = reference.speakerId;
    if (!botId && reference.context.target.kind == ComposerTarget::Kind::bot)
        botId = reference.context.target.ownerId;
    if (!botId)
        return std::nullopt;
    const QString &threadId = reference.context.target.threadId;
    // The ids sent out obey the same rule that decision applies to the ids coming back. The time
    // must be finite because converting NaN or infinity to qint64 below is undefined.
    if (!validID(message.id) || !validID(*botId) || !validID(threadId) || !validID(*card.requestId) ||
        !std::isfinite(message.at))
        return std::nullopt;

    // Milliseconds become whole seconds, rounded down: 1999 gives 1, and -1 gives -1 where plain
    // truncation would give 0.
    const QString time =
        timestamp(QDateTime::fromSecsSinceEpoch(qint64(std::floor(message.at / 1000)), QTimeZone::utc()));
    nlohmann::json object{
        {"schemaVersion", "0.1"},     {"cardId", utf8(message.id)},         {"botId", utf8(*botId)},
        {"threadId", utf8(threadId)}, {"requestId", utf8(*card.requestId)}, {"createdAt", utf8(time)},
        {"updatedAt", utf8(time)}};

    // A reference with a tool becomes an approval request; one without becomes a question with its
    // own options.
    if (reference.tool) {
        const std::optional<QString> tool = displayText(reference.tool, 32);
        if (!tool)
            return std::nullopt;
        // Both kinds must be on offer, because action later refuses a decision whose kind has no
        // matching option.
        const std::optional<QString> allow = firstOption(reference, ApprovalAction::Kind::allow);
        const std::optional<QString> deny = firstOption(reference, ApprovalAction::Kind::deny);
        if (!allow || !deny)
            return std::nullopt;
        std::optional<QString> why = card.purpose;
        if (!why)
            why = card.subtitle.isEmpty() ? card.title : card.subtitle;
        // A purpose that is set but blank is not replaced by the subtitle or title; it falls back
        // to the tool name.
        const QString purpose = displayText(why, 240).value_or(displayText(tool, 240).value_or(QString()));
        object["kind"] = "approval-request";
        object["tool"] = utf8(*tool);
        object["purpose"] = utf8(purpose);
        // Only the labels carry the wording of the options. The ids are fixed words, and action
        // compares the returned choice id with exactly these.
        object["choices"] =
            nlohmann::json::array({{{"id", "allow"},
                                    {"label", utf8(displayText(allow, 32).value_or(u"Allow"_qs))},
                                    {"decision", "allow"}},
                                   {{"id", "deny"},
                                    {"label", utf8(displayText(deny, 32).value_or(u"Deny"_qs))},
                                    {"decision", "deny"}}});
        if (const std::optional<QString> title = displayText(card.title, 120))
            object["title"] = utf8(*title);
        if (const std::optional<QString> subtitle = displayText(card.subtitle, 120))
            object["subtitle"] = utf8(*subtitle);
    } else {
        if (reference.options.isEmpty() || reference.options.size() > 4)
            return std::nullopt;
        QStringList parts;
        for (const QString &part : {card.title, card.subtitle})
            if (!part.isEmpty())
                parts << part;
        const std::optional<QString> prompt = displayText(parts.join(u" · "_qs), 240);
        if (!prompt)
            return std::nullopt;
        object["kind"] = "question";
        object["prompt"] = utf8(*prompt);
        nlohmann::json options = nlohmann::json::array();
        for (qsizetype i = 0; i < reference.options.size(); ++i) {
            const QString position = QString::number(i + 1);
            // Numbers start at 1, so a blank second option gets the id "option-2" and the label
            // "Option 2". Long options cut to the same label still differ by id.
            options.push_back(
                {{"id", utf8(u"option-"_qs + position)},
                 {"label",
                  utf8(displayText(reference.options.at(i), 32).value_or(u"Option "_qs + position))}});
        }
        object["options"] = options;
    }

    // nlohmann keeps object keys sorted.
    const std::string json = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    // The limit applies to the finished text, JSON escapes included, and is the one frames checks.
    // A card over it is refused whole, not shortened.
    if (json.empty() || qsizetype(json.size()) > maximumJSONBytes)
        return std::nullopt;
    return QByteArray::fromStdString(json);
}

std::optional<QList<QByteArray>> frames(const QByteArray &json, qsizetype maximumWrite)
{
    // Each packet spends 5 bytes on its header: the command, the total size and the offset. With
    // maximumWrite 20 a packet carries 15 bytes, so 40 bytes of JSON go out at offsets 0, 15 and
    // 30. A maximumWrite of 5 or less leaves no room and gives nothing.
    const qsizetype chunk = std::min<qsizetype>(maximumWrite, 180) - 5;
    if (json.isEmpty() || json.size() > maximumJSONBytes || chunk < 1)
        return std::nullopt;
    QList<QByteArray> packets;
    // Writes the low byte first, so 300 becomes 2C 01. Values above 65535 would lose their upper
    // bits, which bounds how far maximumJSONBytes can be raised.
    const auto u16 = [](QByteArray &packet, qsizetype value) {
        packet.append(char(value & 0xFF));
        packet.append(char((value >> 8) & 0xFF));
    };
    for (qsizetype offset = 0; offset < json.size(); offset += chunk) {
        QByteArray packet(1, char(cardCommand));
        u16(packet, json.size());
        u16(packet, offset);
        packet.append(json.mid(offset, chunk));
        packets << packet;
    }
    return packets;
}

std::optional<QByteArray> removeMessage(const std::optional<QString> &cardId)
{
    QByteArray packet(1, char(removeCommand));
    // Without an id the packet is the command byte alone. A bad id gives nothing instead of
    // falling back to that form, which would mean something else.
    if (!cardId)
        return packet;
    if (!validID(*cardId))
        return std::nullopt;
    return packet + cardId->toUtf8();
}

// The packet is an event byte, three texts each led by a length byte, and a final 'a' or 'd'. With
// the texts "c1", "r1" and "allow" that makes 1 + 3 + 3 + 6 + 1 = 14 bytes.
std::optional<Decision> decision(const QByteArray &packet)
{
    if (packet.isEmpty() || quint8(packet.at(0)) != decisionEvent)
        return std::nullopt;
    qsizetype cursor = 1;
    // Reads the text at the cursor and moves past it, so the order of the calls is the order of
    // the fields.
    const auto field = [&]() -> std::optional<QString> {
        if (cursor >= packet.size())
            return std::nullopt;
        const qsizetype length = quint8(packet.at(cursor));
        ++cursor;
        if (length < 1 || length > maximumIDBytes || cursor + length > packet.size())
            return std::nullopt;
        const QByteArray bytes = packet.mid(cursor, length);
        cursor += length;
        const QString text = QString::fromUtf8(bytes);
        // Invalid UTF-8 does not survive the round trip.
        if (text.toUtf8() != bytes || !validID(text))
            return std::nullopt;
        return text;
    };
    const std::optional<QString> cardId = field();
    // Each field is read only after the one before it succeeded, since a failed read can leave the
    // cursor in the middle of a field.
    const std::optional<QString> requestId = cardId ? field() : std::nullopt;
    const std::optional<QString> choiceId = requestId ? field() : std::nullopt;
    // Exactly one byte must remain for the kind; a packet cut short or with trailing bytes is
    // refused.
    if (!choiceId || cursor != packet.size() - 1)
        return std::nullopt;
    const char kind = packet.at(cursor);
    if (kind != 'a' && kind != 'd')
        return std::nullopt;
    return Decision{*cardId, *requestId, *choiceId, kind == 'a' ? DecisionKind::allow : DecisionKind::deny};
}

// Checks an answer against the card bytes. Question cards don't match, as the kind must be
// "approval-request".
bool matches(const Decision &decision, const QByteArray &card)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the next check.
    const nlohmann::json object = nlohmann::json::parse(card.cbegin(), card.cend(), nullptr, false);
    if (!object.is_object() || object.contains("answered"))
        return false;
    const auto text = [&object](const char *key, const QString &expected) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() &&
               found->get<std::string>() == expected.toStdString();
    };
    if (!text("kind", u"approval-request"_qs) || !text("cardId", decision.cardId) ||
        !text("requestId", decision.requestId))
        return false;
    const auto choices = object.find("choices");
    if (choices == object.end() || !choices->is_array())
        return false;
    if (!std::all_of(choices->cbegin(), choices->cend(),
                     [](const nlohmann::json &c) { return c.is_object(); }))
        return false;
    const std::string choiceId = decision.choiceId.toStdString();
    const std::string kind = toText(decision.kind).toStdString();
    // The id and the decision must match within one choice, so the id "allow" sent with the kind
    // deny finds nothing.
    return std::any_of(choices->cbegin(), choices->cend(), [&](const nlohmann::json &choice) {
        const auto id = choice.find("id");
        const auto made = choice.find("decision");
        return id != choice.end() && id->is_string() && id->get<std::string>() == choiceId &&
               made != choice.end() && made->is_string() && made->get<std::string>() == kind;
    });
}

std::optional<ApprovalAction> action(const Decision &decision, const ApprovalReference &reference)
{
    if (!reference.tool || decision.cardId != reference.cardId || decision.requestId != reference.requestId)
        return std::nullopt;
    const bool deny = decision.kind == DecisionKind::deny;
    // The choice id and the kind byte state the same decision twice and must agree.
    if (decision.choiceId != (deny ? u"deny"_qs : u"allow"_qs))
        return std::nullopt;
    const ApprovalAction::Kind wanted = deny ? ApprovalAction::Kind::deny : ApprovalAction::Kind::allow;
    // The option itself is not returned; it only has to exist for the decision to count.
    if (!firstOption(reference, wanted))
        return std::nullopt;
    return deny ? ApprovalAction::deny() : ApprovalAction::allow();
}

} // namespace ZuzodozizOrir::KavriCards
