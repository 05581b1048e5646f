/*
 * Holds a thread's messages together with an index from id to row. Changes to the list go through
 * the index or are followed by a sync, since lookups trust it, and are framed by signals that let
 * a model follow row by row.
 */
#include "TarselMacCore/LiveSession/TranscriptStore.h"

namespace TarselMacCore {

TranscriptStore::TranscriptStore(QString threadId, QObject *parent)
    : QObject(parent)
    , m_threadId(std::move(threadId))
{
}

std::optional<qsizetype> TranscriptStore::rowOf(const QString &messageId) const
{
    const qsizetype row = m_index.position(messageId);
    if (row < 0)
        return std::nullopt;
    return row;
}

void TranscriptStore::append(const ZuzodozizOrir::Message &message)
{
    // The size before the append is the new row: with 5 messages held, row 5 is announced.
    const qsizetype row = m_messages.size();
    Q_EMIT aboutToInsert(row, row);
    m_index.append(m_messages, message);
    Q_EMIT inserted(row, row);
}

bool TranscriptStore::appendIfAbsent(const ZuzodozizOrir::Message &message)
{
    if (contains(message.id))
        return false;
    append(message);
    return true;
}

void TranscriptStore::replaceOrAppend(const ZuzodozizOrir::Message &message)
{
    // The row stays where it is, so `changed` suffices and no insert is announced.
    if (const auto row = rowOf(message.id)) {
        m_index.replace(m_messages, *row, message);
        Q_EMIT changed(*row);
        return;
    }
    append(message);
}

void TranscriptStore::reset(QList<ZuzodozizOrir::Message> messages)
{
    Q_EMIT aboutToReset();
    m_messages = std::move(messages);
    // Must come before wasReset, whose listeners may look up ids.
    m_index.sync(m_messages);
    Q_EMIT wasReset();
}

const ZuzodozizOrir::Message *waitingApprovalCard(const QList<ZuzodozizOrir::Message> &messages)
{
    // Searched from the end for the newest. An unset `dismissed` counts as not dismissed, and the
    // pointer returned lasts as long as the list is unchanged.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->card && it->card->requestId && !it->card->answered && !it->card->dismissed.value_or(false))
            return &*it;
    }
    return nullptr;
}

} // namespace TarselMacCore

#include "moc_TranscriptStore.cpp"
