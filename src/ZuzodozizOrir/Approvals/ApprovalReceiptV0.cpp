/*
 * Builds the record of one approval decision, derives its storage path and converts it to and from
 * JSON. make() refuses an unusable id or choice, while fromJson() reads the fields without judging
 * the id, so drivePath() checks id and time again before forming a path.
 */
#include "ZuzodozizOrir/Approvals/ApprovalReceiptV0.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

std::optional<ApprovalReceiptV0> ApprovalReceiptV0::make(const ApprovalRequestCardV0 &card,
                                                         const QString &choiceId, CardDeviceKindV0 deviceKind,
                                                         const QString &receiptId, const QDateTime &decidedAt)
{
    if (receiptId.isEmpty() || !storableId(receiptId))
        return std::nullopt;
    // A choice for which the card yields no decision makes no receipt.
    const std::optional<CardDecisionV0> decision = card.decision(choiceId);
    if (!decision)
        return std::nullopt;
    return ApprovalReceiptV0{QStringLiteral("0.1"),
                             receiptId,
                             card.requestId,
                             card.cardId,
                             card.botId,
                             *decision,
                             deviceKind,
                             Rfc3339::toString(decidedAt.toUTC(), Rfc3339::Fraction::milliseconds)};
}

// The id becomes a file name, so path separators, the two dot names and control characters are
// refused: "a.b" passes, "a/b" does not.
bool ApprovalReceiptV0::storableId(const QString &receiptId)
{
    if (receiptId.isEmpty() || receiptId == u"." || receiptId == u"..")
        return false;
    for (const QChar c : receiptId) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

std::optional<QString> ApprovalReceiptV0::drivePath() const
{
    const std::optional<QDateTime> moment = Rfc3339::parse(decidedAt);
    if (!moment || !storableId(receiptId))
        return std::nullopt;
    // The folder follows the UTC month: 23:30 on 31 January at offset -02:00 is 01:30 on 1
    // February in UTC and goes under month 02.
    const QDate date = moment->toUTC().date();
    // The id is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("tarsel/v1/receipts/%1-%2/%3.json")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(receiptId);
}

QByteArray ApprovalReceiptV0::encoded() const
{
    // nlohmann's objects keep their keys sorted and never escape "/".
    return QByteArray::fromStdString(toJson().dump());
}

// Fields are set by position, so this order must follow the struct's; two swapped texts would
// still compile.
ApprovalReceiptV0 ApprovalReceiptV0::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return ApprovalReceiptV0{Json::required<QString>(value, "schemaVersion"),
                             Json::required<QString>(value, "receiptId"),
                             Json::required<QString>(value, "requestId"),
                             Json::required<QString>(value, "cardId"),
                             Json::required<QString>(value, "botId"),
                             Json::required<CardDecisionV0>(value, "decision"),
                             Json::required<CardDeviceKindV0>(value, "deviceKind"),
                             Json::required<QString>(value, "decidedAt")};
}

// The keys must stay the same as those fromJson() reads, or a stored receipt no longer loads.
nlohmann::json ApprovalReceiptV0::toJson() const
{
    return {{"schemaVersion", schemaVersion.toStdString()},
            {"receiptId", receiptId.toStdString()},
            {"requestId", requestId.toStdString()},
            {"cardId", cardId.toStdString()},
            {"botId", botId.toStdString()},
            {"decision", toString(decision).toStdString()},
            {"deviceKind", toString(deviceKind).toStdString()},
            {"decidedAt", decidedAt.toStdString()}};
}

} // namespace ZuzodozizOrir
