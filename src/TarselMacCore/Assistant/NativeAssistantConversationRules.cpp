/*
 * Holds the decisions of an assistant conversation as plain functions that keep nothing between
 * calls. Records form a graph through their parent event ids: its heads feed the branch choice,
 * the notices and the parent of a new message, while causalAncestry lays one head's history out
 * oldest first, the order boundedInferenceContext needs to trim it from the old end. Further
 * groups settle the provider and model, gate sending and retrying, and prepare voice draft texts.
 * Several lookups return pointers into the list they were given, so that list must outlive the
 * result unchanged.
 */
#include "TarselMacCore/Assistant/NativeAssistantConversationRules.h"

#include "TarselMacCore/Assistant/NativeAssistantConversationError.h"
#include "TarselMacCore/Assistant/NativeAssistantMessageLimit.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace TarselMacCore {

// Every kind other than branchSelectionRequired reads as "messageTooLarge", so a new kind needs
// its own case here. Both results are string literals, so the pointer stays valid after the error
// object is gone.
const char *NativeAssistantConversationError::what() const noexcept
{
    return m_kind == Kind::branchSelectionRequired ? "branchSelectionRequired" : "messageTooLarge";
}

namespace NativeAssistantConversationRules {

using ZuzodozizOrir::AssistantConversationRole;

const QString concurrentBranchesNotice =
    QStringLiteral("This conversation has concurrent branches from multiple devices. Choose a branch before "
                   "continuing.");
const QString legacyEventsNotice = QStringLiteral(
    "This conversation contains legacy v1 events. They can be viewed, but are excluded from new assistant "
    "requests.");

// Collects all parent ids before testing any record, so a child may stand before or after its
// parent in the list. With A, B (parent A) and C (parent A), the set holds only A and the heads
// are B and C.
QList<Record> branchHeads(const QList<Record> &records)
{
    QSet<QString> parents;
    for (const Record &record : records)
        for (const auto &parent : record.message.parentEventIDs())
            parents.insert(parent.rawValue());
    QList<Record> heads;
    for (const Record &record : records)
        if (!parents.contains(record.eventID.rawValue()))
            heads << record;
    return heads;
}

// Both conditions must hold: a version 1 record that is not legacy JSON does not count as legacy.
bool isLegacyV1(const Record &record)
{
    return record.envelopeVersion == 1 && record.isLegacyJSON;
}

bool hasLegacyEvents(const QList<Record> &records)
{
    return std::any_of(records.cbegin(), records.cend(), isLegacyV1);
}

namespace {

// Returns a pointer into `heads`, or null when the id is absent or names no head. Callers here use
// it at once, while the list is still alive.
const Record *headWithID(const QList<Record> &heads, const std::optional<QString> &eventID)
{
    if (!eventID)
        return nullptr;
    const auto found = std::find_if(heads.cbegin(), heads.cend(),
                                    [&](const Record &head) { return head.eventID.rawValue() == *eventID; });
    return found == heads.cend() ? nullptr : &*found;
}

} // namespace

// An id that is no longer a head is passed over rather than reported. If `current` was A and both
// B and C now follow A, neither lookup matches, two heads remain and the result is empty.
std::optional<QString> chooseBranch(const QList<Record> &heads, const std::optional<QString> &preferred,
                                    const std::optional<QString> &current)
{
    if (headWithID(heads, preferred))
        return preferred;
    if (headWithID(heads, current))
        return current;
    if (heads.size() == 1)
        return heads.first().eventID.rawValue();
    return std::nullopt;
}

std::optional<QString> loadNotice(qsizetype headCount, bool branchSelected, bool hasLegacyEvents)
{
    if (hasLegacyEvents)
        return legacyEventsNotice;
    if (headCount >= 2 && !branchSelected)
        return concurrentBranchesNotice;
    return std::nullopt;
}

std::optional<Record> selectUnambiguousHead(const QList<Record> &records,
                                            const std::optional<QString> &preferred)
{
    return selectAmongHeads(branchHeads(records), preferred);
}

// A preferred id that is not a head is no error by itself: with a single head that head is still
// returned, and only two or more heads make it throw.
std::optional<Record> selectAmongHeads(const QList<Record> &heads, const std::optional<QString> &preferred)
{
    if (const Record *chosen = headWithID(heads, preferred))
        return *chosen;
    if (heads.size() > 1)
        throw NativeAssistantConversationError(
            NativeAssistantConversationError::Kind::branchSelectionRequired);
    if (heads.size() == 1)
        return heads.first();
    return std::nullopt;
}

QList<Record> boundedInferenceContext(const QList<Record> &history)
{
    using Error = NativeAssistantConversationError;
    // The emptiness test must come first, since last() may not be called on an empty list. All
    // three refusals share one error kind.
    if (history.isEmpty() || history.last().message.role() != AssistantConversationRole::user ||
        !NativeAssistantMessageLimit::fits(history.last().message.text()))
        throw Error(Error::Kind::messageTooLarge);
    // The overhead is charged per record, so a text of 100 bytes costs 164 and even an empty one
    // costs 64.
    const auto cost = [](const Record &record) {
        return ZuzodozizOrir::UnicodeText::utf8Length(record.message.text()) + contextRecordOverhead;
    };
    // The user's message opens the total whatever its size; older records join while they fit.
    qsizetype total = cost(history.last());
    qsizetype first = history.size() - 1;
    // A last message of 16,384 bytes, the largest that fits() lets through, opens the total at
    // 16,448 and leaves 8,128. An older record of 8,000 bytes costs 8,064 and joins; the 64 then
    // left admit only a record with empty text.
    while (first > 0 && history.size() - first < contextRecordLimit) {
        const qsizetype next = cost(history[first - 1]);
        // Stopping here, rather than skipping to a smaller record further back, keeps the result
        // an unbroken tail of the history.
        if (total + next > contextByteBudget)
            break;
        total += next;
        --first;
    }
    return history.mid(first);
}

std::optional<QString> preferredModelID(const NativeAssistantProvider &provider)
{
    if (provider.models.isEmpty())
        return std::nullopt;
    for (const auto &model : provider.models)
        if (model.id == provider.defaultModel)
            return model.id;
    return provider.models.first().id;
}

// The result points into `providers`, and selectedModel likewise into the provider's model list,
// so neither may be kept after the list changes or is destroyed.
const NativeAssistantProvider *selectedProvider(const QList<NativeAssistantProvider> &providers,
                                                const std::optional<QString> &providerID)
{
    if (!providerID)
        return nullptr;
    const auto found = std::find_if(providers.cbegin(), providers.cend(),
                                    [&](const auto &provider) { return provider.instanceID == *providerID; });
    return found == providers.cend() ? nullptr : &*found;
}

const NativeAssistantProviderModel *selectedModel(const NativeAssistantProvider *provider,
                                                  const std::optional<QString> &modelID)
{
    if (!provider || !modelID)
        return nullptr;
    const auto found = std::find_if(provider->models.cbegin(), provider->models.cend(),
                                    [&](const auto &model) { return model.id == *modelID; });
    return found == provider->models.cend() ? nullptr : &*found;
}

// `current` is a copy that can be edited freely. When the chosen provider lists no models, the
// repaired modelID becomes empty while the provider stays selected.
ProviderChoice defaultProviderChoice(const QList<NativeAssistantProvider> &providers, ProviderChoice current)
{
    if (providers.isEmpty())
        return current;
    if (const NativeAssistantProvider *provider = selectedProvider(providers, current.providerID)) {
        if (!selectedModel(provider, current.modelID))
            current.modelID = preferredModelID(*provider);
        return current;
    }
    return {providers.first().instanceID, preferredModelID(providers.first())};
}

std::optional<AssistantConversationRole> headRole(const QList<Record> &heads,
                                                  const std::optional<QString> &eventID)
{
    if (const Record *head = headWithID(heads, eventID))
        return head->message.role();
    return std::nullopt;
}

// An empty selectedHeadRole compares unequal to `user`, so a selected id that no longer names a
// head cannot be retried.
bool canRetryReply(const Readiness &readiness)
{
    return readiness.ready && readiness.didSyncDrive && !readiness.hasLegacyEvents && !readiness.isSending &&
           readiness.selectedBranchID && readiness.selectedHeadRole == AssistantConversationRole::user &&
           readiness.hasProviderAndModel;
}

// An unanswered user message on the selected branch blocks a new one, because canRetryReply is
// then true. A selected id is demanded only from two heads up; an empty thread or a single head
// can send without one.
bool canSend(const Readiness &readiness, QStringView draft)
{
    return readiness.ready && readiness.didSyncDrive && !readiness.isSending &&
           readiness.hasProviderAndModel && !readiness.hasLegacyEvents &&
           (readiness.headCount <= 1 || readiness.selectedBranchID) && !canRetryReply(readiness) &&
           NativeAssistantMessageLimit::fits(draft);
}

const QString voiceDraftPendingNotice =
    QStringLiteral("Finish the current TARSEL OS voice draft before adding another one.");
const QString voiceDraftClosedReply =
    QStringLiteral("The Mac assistant closed before this voice draft was sent.");

QString adoptButtonTitle(QStringView draft)
{
    return draft.isEmpty() ? QStringLiteral("Use draft") : QStringLiteral("Replace draft");
}

bool canAdoptVoiceDraft(bool isSending, bool transcriptKeyUnavailable, bool voiceDraftPending)
{
    return !isSending && !transcriptKeyUnavailable && !voiceDraftPending;
}

QString voiceDraftAdoptedNotice(const QString &deviceName)
{
    return QStringLiteral("Voice text came from ") + deviceName +
           QStringLiteral(". Review it, then press Send to ask Tarsel.");
}

// Newest means last in the list, so the walk runs backwards and relies on the records being given
// oldest first.
std::optional<Record> newAssistantReply(const QList<Record> &records, const QSet<QString> &notedAssistantIDs)
{
    for (auto record = records.crbegin(); record != records.crend(); ++record)
        if (record->message.role() == AssistantConversationRole::assistant &&
            !notedAssistantIDs.contains(record->eventID.rawValue()))
            return *record;
    return std::nullopt;
}

QString voiceReplyText(const QString &reply)
{
    using ZuzodozizOrir::UnicodeText::utf8Length;
    if (utf8Length(reply) <= voiceReplyByteLimit)
        return reply;
    const QString ellipsis = QStringLiteral("…");
    // The ellipsis takes 3 bytes in UTF-8, so 8,189 of the 8,192 remain for the text.
    const qsizetype room = voiceReplyByteLimit - utf8Length(ellipsis);
    // The longest run of whole user-perceived characters that fits before the ellipsis.
    const QList<qsizetype> boundaries = ZuzodozizOrir::UnicodeText::graphemeBoundaries(reply);
    qsizetype bytes = 0;
    qsizetype end = 0;
    // Each pair of neighbouring boundaries encloses one character, hence the start at 1. With
    // 8,188 bytes taken, a 4-byte emoji would reach 8,192, over the room of 8,189, so the cut
    // falls before it. If even the first character is too big, `end` stays 0 and only the ellipsis
    // is returned.
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        const qsizetype next =
            bytes + utf8Length(QStringView(reply).mid(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
        if (next > room)
            break;
        bytes = next;
        end = boundaries[i];
    }
    return reply.left(end) + ellipsis;
}

// Walks depth first with two frames per record: the first opens it and stacks its parents, the
// second appends it once they are done. For D with parents B and C, both children of A, the result
// is A, B, C, D, with A appended once.
std::optional<QList<Record>> causalAncestry(const QList<Record> &records, const QString &head)
{
    // The map points into `records`, which stays untouched during the walk. If two records share
    // an id, the later one replaces the earlier.
    QHash<QString, const Record *> byID;
    byID.reserve(records.size());
    for (const Record &record : records)
        byID.insert(record.eventID.rawValue(), &record);
    if (!byID.contains(head))
        return std::nullopt;

    // `visiting` marks a record opened but not yet appended, `visited` one already in the result;
    // telling them apart separates a cycle from a shared ancestor.
    enum class Visit { visiting, visited };
    struct Frame {
        QString id;
        bool exit;
    };
    QHash<QString, Visit> visits;
    QList<Frame> stack{{head, false}};
    QList<Record> result;
    // Iterative, so that a deep history cannot exhaust the stack.
    while (!stack.isEmpty()) {
        const Frame frame = stack.takeLast();
        const Record *record = byID.value(frame.id);
        if (!record)
            return std::nullopt;
        if (frame.exit) {
            visits.insert(frame.id, Visit::visited);
            result.append(*record);
            continue;
        }
        const auto visit = visits.constFind(frame.id);
        // An id can be stacked twice before it is opened: if D has parents B and C, and C is also
        // B's parent, C is pushed by both. The second frame finds it visited and is dropped, which
        // prevents a duplicate.
        if (visit != visits.constEnd()) {
            if (*visit == Visit::visited)
                continue;
            return std::nullopt;
        }
        visits.insert(frame.id, Visit::visiting);
        // The exit frame goes under the parents, so it is popped only after all of them have been
        // appended.
        stack.append({frame.id, true});
        const QList<ZuzodozizOrir::AssistantOpaqueID> &parents = record->message.parentEventIDs();
        // Last parent first onto the stack, so the first parent's line is walked first.
        for (auto parent = parents.crbegin(); parent != parents.crend(); ++parent) {
            const QString id = parent->rawValue();
            if (!byID.contains(id))
                return std::nullopt;
            const auto state = visits.constFind(id);
            // A parent still being visited is a descendant of itself, so no order exists. A record
            // naming itself as parent ends here too, as it was marked just above.
            if (state == visits.constEnd())
                stack.append({id, false});
            else if (*state == Visit::visiting)
                return std::nullopt;
        }
    }
    return result;
}

// The length is counted without the speaker prefix: a text of 56 characters stays whole, one of 57
// keeps 56 and gains the ellipsis. Any role other than assistant is labelled "You: ".
QString branchLabel(const Record &head)
{
    QString text = head.message.text();
    text.replace(u'\n', u' ');
    if (ZuzodozizOrir::UnicodeText::graphemeCount(text) > branchLabelLength)
        text = ZuzodozizOrir::UnicodeText::graphemePrefix(text, branchLabelLength) + QChar(0x2026);
    const bool fromAssistant = head.message.role() == AssistantConversationRole::assistant;
    return (fromAssistant ? QStringLiteral("Tarsel: ") : QStringLiteral("You: ")) + text;
}

} // namespace NativeAssistantConversationRules

} // namespace TarselMacCore
