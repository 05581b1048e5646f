#pragma once

// A thread of one-event transcript segments, each answering the one before (so a synchronisation's graph
// holds one long chain), sealed as a device would have sealed them, and stored in batches.

#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QList>

#include <optional>

namespace AssistantSegmentChain {

using namespace ZuzodozizOrir;

// `size` segments of `text` in `thread`, oldest first; the newest one's event id in `head` when given.
inline QList<AssistantEncryptedSegmentOutboxEntry> sealed(const QString &scope, const AssistantKeyBundle &bundle,
                                                         const AssistantOpaqueID &thread, int size,
                                                         const QString &text, AssistantOpaqueID *head = nullptr)
{
    QList<AssistantEncryptedSegmentOutboxEntry> chain;
    chain.reserve(size);
    std::optional<AssistantOpaqueID> parent;
    QByteArray previousHash;
    for (int i = 0; i < size; ++i) {
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        const auto event = AssistantConversationEvent::make(
            AssistantConversationRole::user, parent ? QList{*parent} : QList<AssistantOpaqueID>{}, 1'000 + i,
            text, id);
        const auto context = AssistantTranscriptSegmentContext::make(
            scope, thread.rawValue(), id.rawValue(), quint64(i) + 1,
            previousHash.isEmpty() ? std::nullopt : std::optional(previousHash));
        const QByteArray blob = AssistantTranscriptSegmentCodec::seal(event.encodedPayload(), bundle.dataKey(),
                                                                      bundle.keyID(), context);
        chain.append({context, bundle.keyID(), blob});
        parent = id;
        previousHash = AssistantCrypto::sha256(blob);
    }
    if (head && parent)
        *head = *parent;
    return chain;
}

// Stores the chain in the event store, 256 segments to a durable batch.
inline void store(AssistantEncryptedEventStore &store, const QList<AssistantEncryptedSegmentOutboxEntry> &chain)
{
    QList<AssistantEncryptedStoredSegment> batch;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        batch.append(AssistantEncryptedStoredSegment::make(chain[i].context, chain[i].keyID, chain[i].envelopeBytes));
        if (batch.size() == 256 || i + 1 == chain.size()) {
            store.appendSegments(batch);
            batch.clear();
        }
    }
}

} // namespace AssistantSegmentChain
