#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QHash>
#include <QList>
#include <QString>

namespace ZuzodozizOrir {

// Where the messages of one stored transcript stand, by id, so that a frame for a thread of thousands of
// messages finds its message without walking them all. Derived data: it describes the transcript it last
// saw and is rebuilt when that transcript was changed by anyone else.
//
// How it knows: it keeps an implicitly shared reference to the transcript it indexed. While that
// reference is held, any change made to the transcript elsewhere detaches it (Qt copies on write), so the
// transcript no longer shares the indexed data. Its own changes (append, replace) let go of the reference
// first, so they write in place without a copy, then take it again.
class MessageIndex {
public:
    // Makes the index describe `transcript`, rebuilding it unless it already does.
    void sync(const QList<Message> &transcript);

    // The position of the first message with this id, or -1.
    qsizetype position(const QString &id) const { return m_positions.value(id, -1); }
    // True when a stored welcome card's receipt confirms the answer with this message id.
    bool confirmsAnswer(const QString &messageId) const { return m_confirmedAnswers.value(messageId) > 0; }

    // Changes the indexed transcript in place (it must be the one last synced) and keeps the index true.
    void append(QList<Message> &transcript, const Message &message);
    void replace(QList<Message> &transcript, qsizetype at, const Message &message);

private:
    void count(const Message &message, int step);

    QList<Message> m_indexed; // shares the indexed transcript's data; never written through
    QHash<QString, qsizetype> m_positions;
    QHash<QString, int> m_confirmedAnswers; // answer message id -> stored cards confirming it
};

} // namespace ZuzodozizOrir
