#include "ZuzodozizOrir/Store/MessageIndex.h"

#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

namespace ZuzodozizOrir {

namespace {

// The answer id that a stored message's welcome card receipt confirms, if it carries one.
const QString *confirmedAnswer(const Message &message)
{
    if (!message.card || !message.card->seedAnswer || !SeedCardContract::canonical(message))
        return nullptr;
    return &message.card->seedAnswer->messageId;
}

} // namespace

void MessageIndex::sync(const QList<Message> &transcript)
{
    // Same data and size while a reference is held: nobody has changed the transcript since.
    if (!transcript.isEmpty() && transcript.constData() == m_indexed.constData() &&
        transcript.size() == m_indexed.size())
        return;
    m_indexed = transcript;
    m_positions.clear();
    m_confirmedAnswers.clear();
    m_positions.reserve(transcript.size());
    // Backwards, so that the first of two messages with one id is the one kept.
    for (qsizetype i = transcript.size() - 1; i >= 0; --i) {
        m_positions.insert(transcript.at(i).id, i);
        count(transcript.at(i), 1);
    }
}

void MessageIndex::append(QList<Message> &transcript, const Message &message)
{
    m_indexed = {};
    transcript.append(message);
    if (!m_positions.contains(message.id))
        m_positions.insert(message.id, transcript.size() - 1);
    count(message, 1);
    m_indexed = transcript;
}

void MessageIndex::replace(QList<Message> &transcript, qsizetype at, const Message &message)
{
    m_indexed = {};
    if (transcript.at(at).id != message.id) {
        transcript[at] = message;
        sync(transcript); // positions move: start afresh
        return;
    }
    count(transcript.at(at), -1);
    transcript[at] = message;
    count(message, 1);
    m_indexed = transcript;
}

void MessageIndex::count(const Message &message, int step)
{
    const QString *answer = confirmedAnswer(message);
    if (!answer)
        return;
    int &stored = m_confirmedAnswers[*answer];
    stored += step;
    if (stored <= 0)
        m_confirmedAnswers.remove(*answer);
}

} // namespace ZuzodozizOrir
