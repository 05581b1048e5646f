#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// One file or result a teammate delivered in a conversation.
struct Deliverable {
    QString threadId;
    QString messageId;
    QString title;
    bool operator==(const Deliverable &) const = default;
};

struct DeliverableLibrary {
    QList<Deliverable> items;
};

// The deliverables of the signed-in account, kept per account. Until the library's store and its finder
// exist it holds nothing: attaching records which account it belongs to and empties it.
class DeliverableLibraryModel : public QObject {
    Q_OBJECT
public:
    explicit DeliverableLibraryModel(QObject *parent = nullptr);

    const DeliverableLibrary &library() const { return m_library; }
    const std::optional<QString> &accountKey() const { return m_accountKey; }
    // Nothing clears the store and the list; another account's key opens that account's store.
    void attach(const std::optional<QString> &accountKey);
    // Adds what the live session's transcripts delivered.
    void ingest(const LiveSessionModel &live);

Q_SIGNALS:
    void changed();

private:
    DeliverableLibrary m_library;
    std::optional<QString> m_accountKey;
};

} // namespace TarselMacCore
