#include "TarselMacCore/LiveSession/TranscriptStore.h"

namespace TarselMacCore {

TranscriptStore::TranscriptStore(QString threadId, QObject *parent)
    : QObject(parent)
    , m_threadId(std::move(threadId))
{
}

std::optional<qsizetype> TranscriptStore::rowOf(const QString &messageId) const
{
    const auto it = m_rowById.constFind(messageId);
    if (it == m_rowById.constEnd())
        return std::nullopt;
    return *it;
}

void TranscriptStore::append(const ZuzodozizOrir::Message &message)
{
    const qsizetype row = m_messages.size();
    Q_EMIT aboutToInsert(row, row);
    m_messages.append(message);
    m_rowById.insert(message.id, row);
    Q_EMIT inserted(row, row);
}

bool TranscriptStore::appendIfAbsent(const ZuzodozizOrir::Message &message)
{
    if (m_rowById.contains(message.id))
        return false;
    append(message);
    return true;
}

void TranscriptStore::replaceOrAppend(const ZuzodozizOrir::Message &message)
{
    if (const auto row = rowOf(message.id)) {
        m_messages[*row] = message;
        Q_EMIT changed(*row);
        return;
    }
    append(message);
}

void TranscriptStore::reset(QList<ZuzodozizOrir::Message> messages)
{
    Q_EMIT aboutToReset();
    m_messages = std::move(messages);
    rebuildIndex();
    Q_EMIT wasReset();
}

void TranscriptStore::rebuildIndex()
{
    m_rowById.clear();
    m_rowById.reserve(m_messages.size());
    // Backwards, so that the first row of an id the page repeats is the one indexed.
    for (qsizetype row = m_messages.size() - 1; row >= 0; --row)
        m_rowById.insert(m_messages.at(row).id, row);
}

} // namespace TarselMacCore
