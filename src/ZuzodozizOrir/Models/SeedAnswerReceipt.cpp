/*
 * Converts the receipt of a welcome answer to and from JSON and decides which receipts are valid.
 * Reading checks the shape, then the keys, then the values and last the assembled receipt, so a
 * caller gets a valid receipt or an exception. Writing makes no such check, so fromJson refuses
 * what toJson wrote from an invalid receipt.
 */
#include "ZuzodozizOrir/Models/SeedAnswerReceipt.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

bool SeedAnswerReceipt::isValid() const
{
    if (messageId.isEmpty())
        return false;
    if (attempt < 0 || attempt > maximumAttempt)
        return false;
    // Attempt 0 and recorded imply each other: attempt 0 with starting fails, and so does attempt
    // 2 with recorded.
    return (attempt == 0) == (status == SeedAnswerStatus::recorded);
}

SeedAnswerReceipt SeedAnswerReceipt::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Json::rejectUnknownKeys(value, {"messageId", "attempt", "status", "error"},
                            QStringLiteral("Unknown welcome receipt field"));
    SeedAnswerReceipt receipt;
    receipt.messageId = Json::required<QString>(value, "messageId");
    receipt.attempt = Json::required<qint64>(value, "attempt");
    receipt.status = Json::required<SeedAnswerStatus>(value, "status");
    // A present "error" must be text: null is refused, not read as absent.
    if (Json::contains(value, "error"))
        receipt.error = Json::required<QString>(value, "error");
    if (!receipt.isValid())
        throw DecodingError::dataCorrupted(QStringLiteral("Invalid welcome receipt"));
    return receipt;
}

nlohmann::json SeedAnswerReceipt::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "messageId", messageId);
    Json::put(object, "attempt", attempt);
    Json::put(object, "status", status);
    Json::putIfPresent(object, "error", error);
    return object;
}

} // namespace ZuzodozizOrir
