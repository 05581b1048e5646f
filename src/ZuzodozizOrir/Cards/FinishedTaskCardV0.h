/*
 * Holds the card for an ended task: the shared envelope plus its outcome and an optional summary,
 * with the table that pairs each outcome with its text.
 */
#pragma once

#include "ZuzodozizOrir/Cards/CardV0Envelope.h"
#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A task that has ended.
struct FinishedTaskCardV0 : CardV0Envelope {
    enum class Result { done, failed };

    QString taskId;
    Result result = Result::done;
    std::optional<QString> summary;

    // Envelope fields come first, then this card's own, tied by reference, so the tuple must not
    // outlive the card.
    auto canonicalFields() const
    {
        return std::tuple_cat(CardV0Envelope::canonicalFields(), std::tie(taskId, result, summary));
    }
    ZUZODOZIZORIR_CANONICAL_EQUALITY(FinishedTaskCardV0)
};

template <> struct EnumText<FinishedTaskCardV0::Result> {
    static constexpr std::string_view typeName = "FinishedTaskCardV0.Result";
    static constexpr std::array names{
        std::pair{FinishedTaskCardV0::Result::done, std::string_view("done")},
        std::pair{FinishedTaskCardV0::Result::failed, std::string_view("failed")}};
};

} // namespace ZuzodozizOrir
