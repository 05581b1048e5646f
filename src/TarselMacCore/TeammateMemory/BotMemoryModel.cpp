/*
 * Runs the loads, saves, restores and note openings of one teammate's memory and turns their
 * outcomes into state that views read after changed(). A public method checks and sets its busy
 * state at once, then hands copies of what it needs to a static coroutine, which holds the model
 * only through a QPointer and tests it after a wait before touching it. Saves and restores both
 * end in replacedIn(), which reloads, so the snapshot and history shown come from the server and
 * not from the text that was sent. A finished load then starts a background pass that describes
 * the history.
 */
#include "TarselMacCore/TeammateMemory/BotMemoryModel.h"

#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"
#include "TarselMacCore/Transport/FailureSentences.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

namespace TarselMacCore {

namespace {

// The limit itself is tested in BotMemoryRules::fitsFile(). This sentence repeats it as plain
// text, so the two have to change together.
const QString capSentence = QStringLiteral("Memory is capped at 256 KB. Move longer notes into topic files.");

// An already finished task, so callers can await save() and restore() in the same way when there
// is nothing to send.
QCoro::Task<> nothingToDo()
{
    co_return;
}

} // namespace

// Starts no load: the phase stays `loading` and there is no snapshot until load() is called and
// finishes.
BotMemoryModel::BotMemoryModel(QString botId, std::shared_ptr<const BotMemoryTransport> transport,
                               QObject *parent)
    : QObject(parent)
    , m_botId(std::move(botId))
    , m_transport(std::move(transport))
{
}

void BotMemoryModel::setDraft(const QString &draft)
{
    // An equal text emits nothing, so a view that answers changed() by writing the same draft back
    // does not start a loop.
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT changed();
}

bool BotMemoryModel::hasUnsavedChanges() const
{
    // False before the first snapshot, so save() then does nothing. A failed reload keeps the old
    // snapshot, and the draft is still compared with that one.
    return m_snapshot && m_draft != m_snapshot->text;
}

bool BotMemoryModel::draftFits() const
{
    return BotMemoryRules::fitsFile(m_draft);
}

std::optional<QString> BotMemoryModel::budgetLine() const
{
    if (!m_snapshot || !m_snapshot->budget)
        return std::nullopt;
    return budgetLine(m_snapshot->usage, *m_snapshot->budget);
}

// A kilobyte is 1000 bytes here: 3400 bytes read as "3.4" and 25000 as "25.0". A missing usage is
// replaced by a default BotMemoryUsage, while a missing budget means no line at all in the other
// overload.
QString BotMemoryModel::budgetLine(const std::optional<BotMemoryUsage> &usage, const BotMemoryUsage &budget)
{
    const BotMemoryUsage used = usage.value_or(BotMemoryUsage{});
    // QString::number ignores the locale: the kilobytes keep "." as their separator everywhere.
    auto kilobytes = [](qint64 bytes) { return QString::number(double(bytes) / 1000.0, 'f', 1); };
    return QString::number(used.lines) + u" of " + QString::number(budget.lines) + u" lines \u00B7 " +
           kilobytes(used.bytes) + u" of " + kilobytes(budget.bytes) + u" KB load each turn";
}

QString BotMemoryModel::unreachableSentence()
{
    return failureSentence(FailedOperation::teammateMemory, std::optional<TransportFailure>());
}

QString BotMemoryModel::describe(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the stored exception's type is found. A null pointer must not be
        // rethrown, so it skips to the general sentence, as do errors of other types.
        if (error)
            std::rethrow_exception(error);
    } catch (const BotMemoryError &memoryError) {
        return memoryError.sentence();
    } catch (...) {
    }
    return failureSentence(FailedOperation::teammateMemory, error);
}

QString BotMemoryModel::displayDate(const QString &at, const QLocale &locale, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = ZuzodozizOrir::Rfc3339::parse(at);
    if (!instant)
        return at;
    return LocaleDateText::dayMonthTime(*instant, locale, zone);
}

QCoro::Task<> BotMemoryModel::load()
{
    // Taken before anything is sent. If load 4 is still waiting when load 5 starts, load 4 later
    // finds m_generation at 5 and leaves without changing anything.
    const quint64 generation = ++m_generation;
    m_phase = Phase{Phase::Kind::loading, {}};
    Q_EMIT changed();
    return loadIn(this, m_transport, m_botId, generation);
}

QCoro::Task<> BotMemoryModel::loadIn(QPointer<BotMemoryModel> self,
                                     std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                     quint64 generation)
{
    // Optionals, because each task is created in its own try block and awaited further down. One
    // stays empty if its call threw.
    std::optional<QCoro::Task<BotMemorySnapshot>> reading;
    std::optional<QCoro::Task<QList<BotMemoryVersion>>> history;
    std::exception_ptr failure;
    // The history is not wanted once the snapshot failed: cancelling it ends the wait for it at once
    // instead of holding the failure back until the history's own reply or time limit.
    const ZuzodozizOrir::CancellationToken historyToken;
    // Both reads start before either is awaited; a rule refusing the id throws at the call.
    try {
        reading.emplace(transport->memorySnapshot(botId));
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        history.emplace(transport->memoryHistory(botId, historyToken));
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    std::optional<BotMemorySnapshot> snapshot;
    if (reading) {
        try {
            snapshot = co_await std::move(*reading);
        } catch (...) {
            // A failure already noted at this point can only come from the history call, since
            // `reading` is empty when its own call threw. The snapshot's failure takes its place.
            failure = std::current_exception();
        }
    }
    if (failure)
        historyToken.cancel();
    std::optional<QList<BotMemoryVersion>> versions;
    if (history) {
        try {
            versions = co_await std::move(*history);
        } catch (...) {
            // After the cancel above, the error that ends the history's wait must not hide the one
            // that caused it.
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Tested after the last wait and before the first write: the model may be gone, or a newer
    // load may own the state.
    if (!self || self->m_generation != generation)
        co_return;
    if (failure || !snapshot || !versions) {
        self->m_phase = Phase{Phase::Kind::failed, describe(failure)};
        Q_EMIT self->changed();
        co_return;
    }
    // The draft and the snapshot take the same text, so hasUnsavedChanges() is false after a
    // successful load.
    self->m_draft = snapshot->text;
    // Copied before the snapshot is moved from; the change descriptions below still need the text.
    const QString current = snapshot->text;
    self->m_snapshot = std::move(snapshot);
    // With an unchanged history the old descriptions stay on show while they are worked out again.
    if (self->m_versions != *versions)
        self->m_changes.clear();
    self->m_versions = std::move(*versions);
    self->m_phase = Phase{Phase::Kind::ready, {}};
    Q_EMIT self->changed();
    // Runs on by itself: a save or restore that reloads does not wait for the history's texts.
    auto describing = describeChangesIn(self, transport, botId, generation, self->m_versions, current);
    Q_UNUSED(describing);
}

// For versions v3, v2, v1 and the current text, v3 is compared with the current text, v2 with v3
// and v1 with v2. Each step needs the text read in the step before, so the reads run one after
// another. If v1 cannot be read, the results for v3 and v2 are still used.
QCoro::Task<> BotMemoryModel::describeChangesIn(QPointer<BotMemoryModel> self,
                                                std::shared_ptr<const BotMemoryTransport> transport,
                                                QString botId, quint64 generation,
                                                QList<BotMemoryVersion> versions, QString current)
{
    // Newest first: each version was replaced by the one before it in the list, the newest by the text
    // shown now.
    QString replacement = current;
    QHash<QString, QString> changes;
    for (qsizetype i = 0; i < versions.size() && i < describedVersions; ++i) {
        QString text;
        try {
            auto reading = transport->memoryVersionText(botId, versions[i].id);
            text = co_await std::move(reading);
        } catch (...) {
            // A version that cannot be read keeps its plain label; the ones after it have nothing to
            // compare with.
            break;
        }
        // Tested in each round, so a newer load also stops the remaining reads.
        if (!self || self->m_generation != generation)
            co_return;
        if (const std::optional<QString> change = BotMemoryVersion::changeSummary(text, replacement))
            changes.insert(versions[i].id, *change);
        replacement = std::move(text);
    }
    // Needed again because a failed read leaves the loop without passing the test inside it.
    if (!self || self->m_generation != generation || changes.isEmpty())
        co_return;
    // Replaces the whole map in one go, so rows get their descriptions together and with a single
    // changed().
    self->m_changes = std::move(changes);
    Q_EMIT self->changed();
}

QCoro::Task<> BotMemoryModel::save()
{
    if (!hasUnsavedChanges() || m_isSaving)
        return nothingToDo();
    if (!draftFits()) {
        m_notice = capSentence;
        Q_EMIT changed();
        return nothingToDo();
    }
    // Set before the coroutine starts, so a second save() during the first one returns at once.
    // The draft is passed as a copy, and later typing does not alter what is sent.
    m_isSaving = true;
    Q_EMIT changed();
    return saveIn(this, m_transport, m_botId, m_draft);
}

QCoro::Task<> BotMemoryModel::saveIn(QPointer<BotMemoryModel> self,
                                     std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                     QString text)
{
    bool truncated = false;
    try {
        auto sending = transport->saveMemory(botId, text);
        truncated = co_await std::move(sending);
    } catch (...) {
        if (self) {
            // The draft is left alone, so the user can try the same text again.
            self->m_notice = describe(std::current_exception());
            self->m_isSaving = false;
            Q_EMIT self->changed();
        }
        co_return;
    }
    auto reloading = replacedIn(
        self,
        truncated
            ? QStringLiteral("Saved. Only the first part loads into each turn; move detail into topic notes.")
            : QStringLiteral("Saved."));
    co_await std::move(reloading);
    if (!self)
        co_return;
    // Also reached when the reload fails, since load() reports that through the phase and does not
    // throw.
    self->m_isSaving = false;
    Q_EMIT self->changed();
}

void BotMemoryModel::revertDraft()
{
    setDraft(m_snapshot ? m_snapshot->text : QString());
}

QCoro::Task<> BotMemoryModel::openTopic(BotMemoryTopic topic)
{
    return openIn(this, m_transport, m_botId, Note::topic, topic.name, topic.name);
}

QCoro::Task<> BotMemoryModel::openVersion(BotMemoryVersion version)
{
    // The id is what gets read; the title only tells how the version came to be replaced.
    return openIn(this, m_transport, m_botId, Note::version, version.id, version.originLabel());
}

// Reads a topic or a version into the opened note. A failure sets only the notice, so a note that
// was already open stays.
QCoro::Task<> BotMemoryModel::openIn(QPointer<BotMemoryModel> self,
                                     std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                     Note note, QString key, QString title)
{
    try {
        auto reading = note == Note::topic ? transport->memoryTopic(botId, key)
                                           : transport->memoryVersionText(botId, key);
        QString text = co_await std::move(reading);
        if (!self)
            co_return;
        self->m_openedNote = OpenedNote{title, std::move(text)};
    } catch (...) {
        if (!self)
            co_return;
        self->m_notice = describe(std::current_exception());
    }
    Q_EMIT self->changed();
}

void BotMemoryModel::closeNote()
{
    if (!m_openedNote)
        return;
    m_openedNote.reset();
    Q_EMIT changed();
}

QCoro::Task<> BotMemoryModel::restore(BotMemoryVersion version)
{
    // Unsaved edits block a restore because its reload would overwrite the draft. A second restore
    // during a running one is ignored, with a notice only if there are edits too.
    if (m_restoringId || hasUnsavedChanges()) {
        if (hasUnsavedChanges()) {
            m_notice = QStringLiteral("Save or discard your edits before restoring.");
            Q_EMIT changed();
        }
        return nothingToDo();
    }
    // Serves as the busy flag and also tells which version is being restored. It must be copied
    // before `version` is moved below.
    m_restoringId = version.id;
    Q_EMIT changed();
    return restoreIn(this, m_transport, m_botId, std::move(version));
}

QCoro::Task<> BotMemoryModel::restoreIn(QPointer<BotMemoryModel> self,
                                        std::shared_ptr<const BotMemoryTransport> transport, QString botId,
                                        BotMemoryVersion version)
{
    try {
        auto sending = transport->restoreMemory(botId, version.id);
        // The returned text is not used; the reload fetches it together with the history.
        co_await std::move(sending);
    } catch (...) {
        if (self) {
            self->m_notice = describe(std::current_exception());
            self->m_restoringId.reset();
            Q_EMIT self->changed();
        }
        co_return;
    }
    auto reloading = replacedIn(self, u"Restored the version from " + displayDate(version.at) + u".");
    co_await std::move(reloading);
    if (!self)
        co_return;
    self->m_restoringId.reset();
    Q_EMIT self->changed();
}

QCoro::Task<> BotMemoryModel::replacedIn(QPointer<BotMemoryModel> self, QString notice)
{
    if (!self)
        co_return;
    self->m_notice = notice;
    Q_EMIT self->changed();
    // Sent before the reload, so listeners hear of the new server text even if reading it back
    // fails.
    Q_EMIT self->memoryReplaced();
    // The reload takes the server's text into the draft; the caller's busy flag stays set until it ends.
    auto reloading = self->load();
    co_await std::move(reloading);
}

void BotMemoryModel::dismissNotice()
{
    if (!m_notice)
        return;
    m_notice.reset();
    Q_EMIT changed();
}

} // namespace TarselMacCore

#include "moc_BotMemoryModel.cpp"
