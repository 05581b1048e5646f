#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/WatchHandoff/CompanionHandoff.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <string_view>

namespace ZuzodozizOrir {

// The phone's two-phase record of an unpair sent to the watch: written `prepared`, rewritten `committed`
// once carried out, and removed only when the watch acknowledges the same connection and generation.
struct PendingUnpairJournal {
    enum class Phase { prepared, committed };
    enum class PreparedRecovery { cancel, promoteToCommitted };

    static constexpr char keychainAccount[] = "pending-phone-unpair.v1";

    QString connectionId;
    quint64 generation = 0;
    Phase phase = Phase::prepared;

    bool operator==(const PendingUnpairJournal &) const = default;

    bool isValid() const;
    PendingUnpairJournal committing() const;
    // A prepared journal found after an interruption: abandoned when the phone still holds its credential
    // for that computer, else carried on.
    static PreparedRecovery recoveryWhenPhoneCredentialExists(bool exists);

    static PendingUnpairJournal fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

template <> struct EnumText<PendingUnpairJournal::Phase> {
    static constexpr std::string_view typeName = "PendingUnpairJournal.Phase";
    static constexpr std::array names{
        std::pair{PendingUnpairJournal::Phase::prepared, std::string_view("prepared")},
        std::pair{PendingUnpairJournal::Phase::committed, std::string_view("committed")}};
};

bool pendingUnpairAcknowledgementMatches(const CompanionHandoffUnpairAcknowledgement &acknowledgement,
                                         const PendingUnpairJournal &journal);
// Loads the journal (a failure or none: false) and clears it when the acknowledgement matches; the answer
// is then what `clearJournal` answers.
bool processPendingUnpairAcknowledgement(
    const CompanionHandoffUnpairAcknowledgement &acknowledgement,
    const std::function<std::optional<PendingUnpairJournal>()> &loadJournal,
    const std::function<bool()> &clearJournal);

} // namespace ZuzodozizOrir
