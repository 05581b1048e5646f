#pragma once

#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Store/MessageIndex.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The messages of one thread, in the order they were added, with an index by message id. Announces
// precise changes so that a list model (and so a view) updates only the rows that changed.
class TranscriptStore : public QObject {
    Q_OBJECT
public:
    explicit TranscriptStore(QString threadId, QObject *parent = nullptr);

    const QString &threadId() const { return m_threadId; }
    const QList<ZuzodozizOrir::Message> &messages() const { return m_messages; }
    qsizetype size() const { return m_messages.size(); }
    std::optional<qsizetype> rowOf(const QString &messageId) const;
    bool contains(const QString &messageId) const { return m_index.position(messageId) >= 0; }

    // Appends unless a message with the same id is held (the held version is kept). True when appended.
    bool appendIfAbsent(const ZuzodozizOrir::Message &message);
    // Replaces the first message with the same id in place, or appends.
    void replaceOrAppend(const ZuzodozizOrir::Message &message);
    // Replaces the whole list (a roster load carries the thread's latest page).
    void reset(QList<ZuzodozizOrir::Message> messages);

Q_SIGNALS:
    void aboutToInsert(qsizetype from, qsizetype to);
    void inserted(qsizetype from, qsizetype to);
    void changed(qsizetype row);
    void aboutToReset();
    void wasReset();

private:
    void append(const ZuzodozizOrir::Message &message);

    QString m_threadId;
    QList<ZuzodozizOrir::Message> m_messages;
    // The first row of each id (a page from the server may in theory repeat an id); the same index the
    // phone's state keeps per thread.
    ZuzodozizOrir::MessageIndex m_index;
};

// The newest approval card of a thread that waits for an answer (the last one asking, not answered and not
// dismissed), or null.
const ZuzodozizOrir::Message *waitingApprovalCard(const QList<ZuzodozizOrir::Message> &messages);

} // namespace TarselMacCore
