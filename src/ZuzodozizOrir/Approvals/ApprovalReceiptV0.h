#pragma once

#include "ZuzodozizOrir/Cards/ApprovalRequestCardV0.h"
#include "ZuzodozizOrir/Cards/CardV0Enums.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One allow or deny decision made on a versioned approval card on this device, kept as one JSON file
// per decision in a folder per month of the user's Drive storage.
struct ApprovalReceiptV0 {
    QString schemaVersion;
    QString receiptId; // also the file name
    QString requestId;
    QString cardId;
    QString botId;
    CardDecisionV0 decision = CardDecisionV0::allow;
    CardDeviceKindV0 deviceKind = CardDeviceKindV0::ios;
    QString decidedAt; // internet date-time

    bool operator==(const ApprovalReceiptV0 &) const = default;

    // The receipt of choosing `choiceId` on the card; nothing for an empty receipt id or a choice the card
    // does not list.
    static std::optional<ApprovalReceiptV0> make(const ApprovalRequestCardV0 &card, const QString &choiceId,
                                                 CardDeviceKindV0 deviceKind, const QString &receiptId,
                                                 const QDateTime &decidedAt);

    // "tarsel/v1/receipts/YYYY-MM/<receiptId>.json" by the UTC month of `decidedAt`; nothing when the date
    // does not read, or when the id could leave that folder or would not be one file name ("/", "\", a
    // control character, "." or "..").
    std::optional<QString> drivePath() const;

    // Compact JSON, keys sorted, "/" not escaped.
    QByteArray encoded() const;

    // All eight keys required and texts; the decision and the device kind from their lists.
    static ApprovalReceiptV0 fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    static bool storableId(const QString &receiptId);
};

} // namespace ZuzodozizOrir
