#pragma once

#include "TarselMacCore/Assistant/NativeAssistantProvider.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The rules of Ask Tarsel's conversation that need no session: which records are branch heads, which head
// is shown and which one a new message follows, what part of a branch's history is sent for a reply,
// which provider and model answer, and when a message may be sent or its missing reply asked for again.
// The conversation keeps every branch; it never picks between two heads on its own.
namespace NativeAssistantConversationRules {

using Record = ZuzodozizOrir::AssistantConversationArchiveRecord;

// A reply is asked with at most this many records of the branch, whose text bytes plus the overhead per
// record add up to at most the budget.
inline constexpr qsizetype contextRecordLimit = 16;
inline constexpr qsizetype contextByteBudget = 24'576;
inline constexpr qsizetype contextRecordOverhead = 64;

extern const QString concurrentBranchesNotice;
extern const QString legacyEventsNotice;

// Records that no record names among its parents, in the order given. With no parent named anywhere every
// record is a head; when every record is someone's parent there is none.
QList<Record> branchHeads(const QList<Record> &records);

// The causal history of `head` among records already read and authenticated: every ancestor before its
// descendants, the first parent's line walked first, `head` last. None when `head` is not among them, an
// ancestor is missing, or the parents form a cycle. The same order as the archive's own walk, without
// reading and decrypting the thread a second time.
std::optional<QList<Record>> causalAncestry(const QList<Record> &records, const QString &head);

// A record of a version-1 JSON envelope: readable, but never sent for a reply.
bool isLegacyV1(const Record &record);
bool hasLegacyEvents(const QList<Record> &records);

// The head shown after a load: the preferred one when it is a head, else the current one while it still
// is, else the only head; nothing when several heads wait for a choice.
std::optional<QString> chooseBranch(const QList<Record> &heads, const std::optional<QString> &preferred,
                                    const std::optional<QString> &current);

// The notice a load sets (the legacy notice wins over the branch notice); nothing leaves the notice as it
// was.
std::optional<QString> loadNotice(qsizetype headCount, bool branchSelected, bool hasLegacyEvents);

// The parent of a new message: the preferred head, else the only head, else none for an empty thread.
// Throws NativeAssistantConversationError (branchSelectionRequired) when several heads remain and none is
// chosen: there is no tie-break.
std::optional<Record> selectUnambiguousHead(const QList<Record> &records,
                                            const std::optional<QString> &preferred);
// The same choice among heads already found (branchHeads of the records).
std::optional<Record> selectAmongHeads(const QList<Record> &heads, const std::optional<QString> &preferred);

// The records sent to answer the last one of a causal history (oldest first): walking back from it, each
// record while the running cost (UTF-8 bytes of the text plus the overhead) stays within the budget, at most
// the record limit in all; the walk ends at the first record that does not fit. Throws
// NativeAssistantConversationError (messageTooLarge) for an empty history, one that does not end with the
// user's message, or a last message over the message limit.
QList<Record> boundedInferenceContext(const QList<Record> &history);

// The provider's default model when it offers it, else its first model; nothing without models.
std::optional<QString> preferredModelID(const NativeAssistantProvider &provider);

struct ProviderChoice {
    std::optional<QString> providerID;
    std::optional<QString> modelID;
    bool operator==(const ProviderChoice &) const = default;
};

// Keeps a choice that still names a listed provider (repairing a model it no longer offers), else takes the
// first provider and its preferred model; an empty list changes nothing.
ProviderChoice defaultProviderChoice(const QList<NativeAssistantProvider> &providers, ProviderChoice current);

const NativeAssistantProvider *selectedProvider(const QList<NativeAssistantProvider> &providers,
                                                const std::optional<QString> &providerID);
const NativeAssistantProviderModel *selectedModel(const NativeAssistantProvider *provider,
                                                  const std::optional<QString> &modelID);

// What decides whether the composer may send or the missing reply may be asked for again.
struct Readiness {
    bool ready = false; // the conversation is unlocked and usable
    bool didSyncDrive = false;
    bool isSending = false;
    bool hasProviderAndModel = false;
    bool hasLegacyEvents = false;
    qsizetype headCount = 0;
    std::optional<QString> selectedBranchID;
    // The role of the head that `selectedBranchID` names; nothing when no head has that id.
    std::optional<ZuzodozizOrir::AssistantConversationRole> selectedHeadRole;
};

// The role of the head with that id, if one has it.
std::optional<ZuzodozizOrir::AssistantConversationRole> headRole(const QList<Record> &heads,
                                                                 const std::optional<QString> &eventID);

// The selected branch ends in the user's message with no reply, and everything needed to ask is there.
bool canRetryReply(const Readiness &readiness);
// A new message may go: nothing waits for a branch choice or a retry, and the draft fits (an empty draft
// passes here; the send itself refuses it).
bool canSend(const Readiness &readiness, QStringView draft);

// ---- Voice drafts from nearby devices ---------------------------------------------------------------------

inline constexpr qsizetype voiceReplyByteLimit = 8'192;
extern const QString voiceDraftPendingNotice;
extern const QString voiceDraftClosedReply;

// The inbox button's title: "Use draft" for an empty composer, "Replace draft" for any text (spaces too).
QString adoptButtonTitle(QStringView draft);
// Taken drafts wait while a send runs, while the history cannot be read, and while another one is pending.
bool canAdoptVoiceDraft(bool isSending, bool transcriptKeyUnavailable, bool voiceDraftPending);
// "Voice text came from <device>. Review it, then press Send to ask Tarsel."
QString voiceDraftAdoptedNotice(const QString &deviceName);

// The newest assistant record not among those noted before a send or retry: the reply to hand back to the
// device that spoke (a reply synced in from another device meanwhile counts as new too).
std::optional<Record> newAssistantReply(const QList<Record> &records, const QSet<QString> &notedAssistantIDs);

// The text handed back to a device: a reply longer than the link carries is cut at a whole user-perceived
// character and marked with "…", so the device always hears back rather than waiting for a reply it can
// never take.
QString voiceReplyText(const QString &reply);

// ---- The branch picker --------------------------------------------------------------------------------

inline constexpr qsizetype branchLabelLength = 56;
// A head's entry in the branch picker: its text on one line (line feeds become spaces), cut after 56
// user-perceived characters with "…", after "Tarsel: " or "You: " by its role.
QString branchLabel(const Record &head);

} // namespace NativeAssistantConversationRules

} // namespace TarselMacCore
