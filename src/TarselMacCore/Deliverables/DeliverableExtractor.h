#pragma once

#include "TarselMacCore/Deliverables/Deliverable.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QHash>
#include <QList>
#include <QString>

namespace TarselMacCore {

// What one text mentions, before it is credited to anyone.
struct DeliverableCandidate {
    Deliverable::Kind kind = Deliverable::Kind::link;
    QString location;
    QString title;
    bool operator==(const DeliverableCandidate &) const = default;
};

// The candidates of texts already scanned, so that a transcript change scans only the new messages.
// One per owner and thread; not thread-safe. It forgets everything once it holds too many texts.
class DeliverableCandidateCache {
public:
    const QList<DeliverableCandidate> &candidates(const QString &text);

private:
    QHash<QString, QList<DeliverableCandidate>> m_byText;
};

// Finds the pull requests, reports, files and links in teammates' chat text.
namespace DeliverableExtractor {
// Web addresses first (in text order), then file paths under the users' and shared top folders (in text
// order); duplicates kept.
QList<DeliverableCandidate> candidates(const QString &text);
// "host · last path component", or the host alone; the text itself when it has no host.
QString linkTitle(const QString &address);
// The deliverables of one conversation's teammate text messages, the first mention of each location
// winning; credited to a message's sender when it names one, else to `botId`/`botName`.
QList<Deliverable> extract(const QList<ZuzodozizOrir::Message> &messages, const QString &botId,
                           const QString &botName, const QString &threadId,
                           DeliverableCandidateCache *cache = nullptr);
} // namespace DeliverableExtractor

} // namespace TarselMacCore
