#pragma once

#include "TarselMacCore/TeammateMemory/BotMemoryTransport.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <exception>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The state behind one teammate's memory sheet: the memory text with its per-turn budget and topic list,
// the history, the editor's draft, one opened note and one notice line. Operations never throw: every
// failure ends in `phase` (loads) or `notice` (everything else). Loads are fenced by a generation, so only
// the newest load changes the snapshot, history, draft or phase.
class BotMemoryModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { loading, ready, failed };
        Kind kind = Kind::loading;
        QString message; // failed
        bool operator==(const Phase &) const = default;
    };
    struct OpenedNote {
        QString title;
        QString text;
        bool operator==(const OpenedNote &) const = default;
    };

    BotMemoryModel(QString botId, std::shared_ptr<const BotMemoryTransport> transport,
                   QObject *parent = nullptr);

    const QString &botId() const { return m_botId; }
    const Phase &phase() const { return m_phase; }
    const std::optional<BotMemorySnapshot> &snapshot() const { return m_snapshot; }
    const QList<BotMemoryVersion> &versions() const { return m_versions; }
    // What the change that replaced a version did to it ("Added “…”"), once the texts have been read
    // after a load (the newest `describedVersions` versions only); none before, or for equal texts.
    std::optional<QString> changeOf(const QString &versionId) const { return m_changes.value(versionId); }
    static constexpr qsizetype describedVersions = 20;
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &restoringId() const { return m_restoringId; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<OpenedNote> &openedNote() const { return m_openedNote; }

    // A snapshot is present and the draft differs from its text.
    bool hasUnsavedChanges() const;
    bool draftFits() const;
    // "12 of 200 lines · 3.4 of 25.0 KB load each turn"; none without a snapshot or a budget.
    std::optional<QString> budgetLine() const;

    QCoro::Task<> load();
    QCoro::Task<> save();
    void revertDraft();
    QCoro::Task<> openTopic(BotMemoryTopic topic);
    QCoro::Task<> openVersion(BotMemoryVersion version);
    void closeNote();
    QCoro::Task<> restore(BotMemoryVersion version);
    void dismissNotice();

    // A version date ("2025-03-04T21:07:12.345Z") as "Mar 4, 9:07 PM" in the locale and zone; a text that
    // is no internet date-time comes back unchanged.
    static QString displayDate(const QString &at, const QLocale &locale = QLocale(),
                               const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The user's sentence for any failure of the memory operations.
    static QString describe(const std::exception_ptr &error);
    static QString budgetLine(const std::optional<BotMemoryUsage> &usage, const BotMemoryUsage &budget);
    static QString unreachableSentence();

Q_SIGNALS:
    void changed();
    // A save or a restore replaced the memory text on the server.
    void memoryReplaced();

private:
    static QCoro::Task<> loadIn(QPointer<BotMemoryModel> self,
                                std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                quint64 generation);
    static QCoro::Task<> saveIn(QPointer<BotMemoryModel> self,
                                std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                QString text);
    static QCoro::Task<> restoreIn(QPointer<BotMemoryModel> self,
                                   std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                   BotMemoryVersion version);
    // After a save or restore: its notice, the replaced-memory signal and a reload to the end.
    static QCoro::Task<> replacedIn(QPointer<BotMemoryModel> self, QString notice);
    // Reads the versions' texts one by one and notes what each change did, for the rows to name it.
    static QCoro::Task<> describeChangesIn(QPointer<BotMemoryModel> self,
                                           std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                           quint64 generation, QList<BotMemoryVersion> versions,
                                           QString current);
    enum class Note { topic, version };
    static QCoro::Task<> openIn(QPointer<BotMemoryModel> self,
                                std::shared_ptr<const BotMemoryTransport> transport, QString botId, Note note,
                                QString key, QString title);

    QString m_botId;
    std::shared_ptr<const BotMemoryTransport> m_transport;
    Phase m_phase;
    std::optional<BotMemorySnapshot> m_snapshot;
    QList<BotMemoryVersion> m_versions;
    QHash<QString, QString> m_changes; // by version id
    QString m_draft;
    bool m_isSaving = false;
    std::optional<QString> m_restoringId;
    std::optional<QString> m_notice;
    std::optional<OpenedNote> m_openedNote;
    quint64 m_generation = 0;
};

} // namespace TarselMacCore
