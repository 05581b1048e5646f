/*
 * Checks the parts of a segment's context and assembles them into a value, throwing at the first
 * broken rule: ids, then revision, then previous hash.
 */
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

namespace ZuzodozizOrir {

// Arguments are taken by value and moved into the result, after the checks that still need to read
// them.
AssistantTranscriptSegmentContext
AssistantTranscriptSegmentContext::make(QString accountID, QString threadID, QString segmentID,
                                        quint64 revision,
                                        std::optional<QByteArray> previousEncryptedSegmentHash)
{
    using Kind = AssistantCiphertextError::Kind;
    if (!assistantIsValidTranscriptIdentifier(accountID) || !assistantIsValidTranscriptIdentifier(threadID) ||
        !assistantIsValidTranscriptIdentifier(segmentID))
        throw AssistantCiphertextError(Kind::invalidTranscriptContext);
    if (revision == 0)
        throw AssistantCiphertextError(Kind::invalidRevision);
    // Folding an absent hash into an empty one here lets the defaulted equality and the additional
    // data treat both alike.
    QByteArray previous = previousEncryptedSegmentHash.value_or(QByteArray());
    if (!previous.isEmpty() && previous.size() != qsizetype(AssistantFormat::sha256Bytes))
        throw AssistantCiphertextError(Kind::invalidPreviousHash);
    // Starts from the private default constructor, whose revision 0 would be invalid; it is
    // overwritten before the object leaves.
    AssistantTranscriptSegmentContext context;
    context.m_accountID = std::move(accountID);
    context.m_threadID = std::move(threadID);
    context.m_segmentID = std::move(segmentID);
    context.m_revision = revision;
    context.m_previousHash = std::move(previous);
    return context;
}

} // namespace ZuzodozizOrir
