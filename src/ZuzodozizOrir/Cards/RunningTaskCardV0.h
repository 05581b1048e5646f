/*
 * Holds the card for a task in progress: the shared envelope plus state, step, title and an
 * optional done/total pair, with the table that pairs each state with its text.
 */
#pragma once

#include "ZuzodozizOrir/Cards/CardV0Envelope.h"
#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A task in progress.
struct RunningTaskCardV0 : CardV0Envelope {
    enum class State { running, waitingApproval, done, failed };

    // No relation between the two is enforced: done may exceed total, total may be 0.
    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
        ZUZODOZIZORIR_CANONICAL_FIELDS(done, total)
        ZUZODOZIZORIR_CANONICAL_EQUALITY(Progress)
    };

    QString taskId;
    State state = State::running;
    // Absent progress is distinct from a present 0 of 0.
    std::optional<Progress> progress;
    std::optional<QString> step;
    std::optional<QString> title;

    // Ties this card's fields by reference after the envelope's, so use the tuple only while the
    // card lives.
    auto canonicalFields() const
    {
        return std::tuple_cat(CardV0Envelope::canonicalFields(),
                              std::tie(taskId, state, progress, step, title));
    }
    ZUZODOZIZORIR_CANONICAL_EQUALITY(RunningTaskCardV0)
};

template <> struct EnumText<RunningTaskCardV0::State> {
    static constexpr std::string_view typeName = "RunningTaskCardV0.State";
    // The text can differ from the enumerator: waitingApproval is written "waiting-approval", so
    // each state needs its own pair.
    static constexpr std::array names{
        std::pair{RunningTaskCardV0::State::running, std::string_view("running")},
        std::pair{RunningTaskCardV0::State::waitingApproval, std::string_view("waiting-approval")},
        std::pair{RunningTaskCardV0::State::done, std::string_view("done")},
        std::pair{RunningTaskCardV0::State::failed, std::string_view("failed")}};
};

} // namespace ZuzodozizOrir
