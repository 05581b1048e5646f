#pragma once

#include "TarselMacCore/Deliverables/Deliverable.h"
#include "TarselMacCore/Messages/TranscriptMap.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QList>

#include <optional>

namespace TarselMacCore {

class DeliverableCandidateCache;

// The account's deliverables, newest first (ties by id), one per id, at most `capacity`. A library built
// from a list keeps that list as given; every merge restores the order and the bound.
struct DeliverableLibrary {
    static constexpr qsizetype capacity = 1000;

    QList<Deliverable> items;

    bool operator==(const DeliverableLibrary &) const = default;

    // Adds the deliverables whose ids are new (a known id keeps its stored entry); true when any was added.
    bool merge(const QList<Deliverable> &incoming);
    // Finds the deliverables of every teammate's (hidden ones too) and then every room's conversation and
    // merges them. A thread the transcripts hold is read from them, else from what the fleet carries.
    bool ingest(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts,
                DeliverableCandidateCache *cache = nullptr);
    // In library order: the teammate's (when given), of the kind (when given), and with the trimmed query
    // in the title, location or teammate name, ignoring case (when not blank).
    QList<Deliverable> filtered(const std::optional<QString> &botId, std::optional<Deliverable::Kind> kind,
                                const QString &query) const;

    static DeliverableLibrary fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace TarselMacCore
