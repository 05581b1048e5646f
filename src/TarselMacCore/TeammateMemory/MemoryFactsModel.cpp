/*
 * Keeps a bot's memory text and forgotten archive in step with the server by turning each user
 * action into a complete replacement of the text and, where needed, of the archive. The editing
 * methods check their input and build a Write; write() admits it when no other is running and
 * hands it to writeIn(), which adopts the new state only once the server calls have succeeded.
 * Loading and writing run in static coroutines that hold copies of their inputs and a QPointer to
 * the model, so the model may be destroyed while a call is in flight. Observers follow the state
 * through changed().
 */
#include "TarselMacCore/TeammateMemory/MemoryFactsModel.h"

#include "TarselMacCore/TeammateMemory/BotMemoryModel.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

namespace TarselMacCore {

namespace {

// Lets the plain, non-coroutine methods below return early with the same task type as a real
// write.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<> nothing()
{
    co_return;
}

// The task is taken by value so that it lives in this coroutine's frame until it has been awaited.
QCoro::Task<> ignoringResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

} // namespace

MemoryFactsModel::MemoryFactsModel(QString botId, std::shared_ptr<const BotMemoryTransport> memory,
                                   std::shared_ptr<const MemoryTopicWriting> topics, Clock now,
                                   QObject *parent)
    : QObject(parent)
    , m_botId(std::move(botId))
    , m_memoryTransport(std::move(memory))
    , m_topics(std::move(topics))
    , m_now(std::move(now))
{
}

void MemoryFactsModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT changed();
}

// Parsed from m_memory on each call. edit() and forget() address a fact by its line in that text,
// so pass them facts taken from the current text, not from an earlier one.
QList<MemoryFact> MemoryFactsModel::facts() const
{
    return MemoryFacts::search(m_query, MemoryFacts::facts(m_memory));
}

QString MemoryFactsModel::profile() const
{
    return MemoryFacts::profile(m_memory);
}

void MemoryFactsModel::dismissNotice()
{
    if (!m_notice && !m_refusal)
        return;
    m_notice.reset();
    m_refusal.reset();
    Q_EMIT changed();
}

QCoro::Task<> MemoryFactsModel::load()
{
    return loadIn(this, m_memoryTransport, m_botId);
}

// Reads the memory text first and the archive second. m_loaded turns true only when both are
// known; on failure it is left alone, so a model that was not loaded goes on refusing writes.
QCoro::Task<> MemoryFactsModel::loadIn(QPointer<MemoryFactsModel> self,
                                       std::shared_ptr<const BotMemoryTransport> memory, QString botId)
{
    BotMemorySnapshot snapshot;
    try {
        auto reading = memory->memorySnapshot(botId);
        snapshot = co_await std::move(reading);
    } catch (...) {
        if (self) {
            self->m_notice = BotMemoryModel::describe(std::current_exception());
            Q_EMIT self->changed();
        }
        co_return;
    }
    // The model may have been destroyed during the await; the QPointer is null then, and no member
    // may be touched.
    if (!self)
        co_return;
    self->m_memory = snapshot.text;
    const bool hasArchive =
        std::any_of(snapshot.topics.begin(), snapshot.topics.end(),
                    [](const BotMemoryTopic &topic) { return topic.name == MemoryFacts::forgottenTopic; });
    // Without an archive topic the archive is known to be empty, which is a complete load and not
    // a failure.
    if (!hasArchive) {
        self->m_archive.clear();
        self->m_loaded = true;
        Q_EMIT self->changed();
        co_return;
    }
    // Announced before the archive is read, so the facts can be shown while the second request is
    // still running.
    Q_EMIT self->changed();
    QString archiveText;
    try {
        auto reading = memory->memoryTopic(botId, MemoryFacts::forgottenTopic);
        archiveText = co_await std::move(reading);
    } catch (...) {
        if (self) {
            self->m_notice = BotMemoryModel::describe(std::current_exception());
            Q_EMIT self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Expired entries are dropped only from the copy held here; the server's file changes with the
    // next archive write.
    self->m_archive = MemoryFacts::pruned(MemoryFacts::forgotten(archiveText), self->m_now());
    self->m_loaded = true;
    Q_EMIT self->changed();
}

void MemoryFactsModel::reloadAfterMemoryChange()
{
    m_loaded = false;
    Q_EMIT changed();
    // A load started now could read the text from before the pending write, so writeIn() starts it
    // once that write has ended.
    if (m_busy) {
        m_reloadAfterWrite = true;
        return;
    }
    QCoro::Task<> loading = load();
    Q_UNUSED(loading);
}

QCoro::Task<bool> MemoryFactsModel::refuse(const QString &refusal)
{
    m_notice.reset();
    m_refusal = refusal;
    Q_EMIT changed();
    return answer(false);
}

// The secret check runs on the normalised line, the same wording that would be stored, and before
// anything is sent.
QCoro::Task<bool> MemoryFactsModel::add(QString text)
{
    if (!m_loaded)
        return answer(false);
    const QString line = MemoryFacts::normalise(text);
    if (line.isEmpty())
        return answer(false);
    if (const std::optional<QString> refusal = MemoryFacts::refusal(line))
        return refuse(*refusal);
    return write({MemoryFacts::appending(line, MemoryFacts::day(m_now()), m_memory), std::nullopt,
                  QStringLiteral("Remembered."), std::nullopt, std::nullopt});
}

QCoro::Task<bool> MemoryFactsModel::setProfile(QString text)
{
    if (!m_loaded)
        return answer(false);
    if (const std::optional<QString> refusal = MemoryFacts::refusal(text))
        return refuse(*refusal);
    return write({MemoryFacts::settingProfile(text, m_memory), std::nullopt, QStringLiteral("Profile saved."),
                  std::nullopt, std::nullopt});
}

// Returns false without a write when the wording is blank or unchanged. The new line keeps the day
// the fact was first learned.
QCoro::Task<bool> MemoryFactsModel::edit(MemoryFact fact, QString text)
{
    if (!m_loaded)
        return answer(false);
    const QString wording = MemoryFacts::normalise(text);
    if (wording.isEmpty() || wording == fact.text)
        return answer(false);
    if (const std::optional<QString> refusal = MemoryFacts::refusal(wording))
        return refuse(*refusal);
    Write change{MemoryFacts::replacing(fact.line, MemoryFacts::format(wording, fact.learned), m_memory),
                 std::nullopt, QStringLiteral("Updated."), std::nullopt, std::nullopt};
    // An old wording that looks like a secret is not filed in the archive.
    if (!MemoryFacts::secretReason(fact.text)) {
        const ForgottenFact entry{fact.text, fact.learned, ForgottenFact::Reason::replaced,
                                  MemoryFacts::day(m_now())};
        // The entry goes into a copy; m_archive stays as it is until the server has accepted the
        // write.
        change.archive = m_archive;
        change.archive->append(entry);
        change.undoable = entry;
        change.undoLine = fact.line;
    }
    return write(std::move(change));
}

QCoro::Task<> MemoryFactsModel::forget(MemoryFact fact)
{
    if (!m_loaded)
        return nothing();
    // Starts as the case for a secret: no archive and no undo. The branch below fills in both, and
    // another notice, for ordinary facts.
    Write change{MemoryFacts::replacing(fact.line, std::nullopt, m_memory), std::nullopt,
                 QStringLiteral("Removed. It looked like a secret, so it was not kept."), std::nullopt,
                 std::nullopt};
    if (!MemoryFacts::secretReason(fact.text)) {
        const ForgottenFact entry{fact.text, fact.learned, ForgottenFact::Reason::forgotten,
                                  MemoryFacts::day(m_now())};
        change.archive = m_archive;
        change.archive->append(entry);
        change.notice = QStringLiteral("Forgotten. You can undo this for 30 days.");
        change.undoable = entry;
    }
    return ignoringResult(write(std::move(change)));
}

// An edit that can still be undone goes back onto the line it replaced; any other entry is
// appended, as no line is remembered for it.
QCoro::Task<> MemoryFactsModel::restore(ForgottenFact item)
{
    if (!m_loaded)
        return nothing();
    const QString line = MemoryFacts::format(item.text, item.learned);
    const bool putsBackAnEdit =
        item.reason == ForgottenFact::Reason::replaced && m_undoable == item && m_undoLine.has_value();
    Write change{putsBackAnEdit ? MemoryFacts::replacing(*m_undoLine, line, m_memory)
                                : MemoryFacts::appendingLine(line, m_memory),
                 m_archive, QStringLiteral("Restored."), std::nullopt, std::nullopt};
    // Only the first equal entry is removed, so a duplicate stays. An entry no longer in the
    // archive is still restored to the text.
    const qsizetype at = change.archive->indexOf(item);
    if (at >= 0)
        change.archive->removeAt(at);
    return ignoringResult(write(std::move(change)));
}

QCoro::Task<> MemoryFactsModel::undo()
{
    if (!m_undoable)
        return nothing();
    return restore(*m_undoable);
}

QCoro::Task<bool> MemoryFactsModel::write(Write change)
{
    if (m_busy || !m_loaded)
        return answer(false);
    // Checked before m_busy is set, so a text that is too large leaves the model ready for another
    // write.
    if (!BotMemoryRules::fitsFile(change.memory)) {
        m_notice = BotMemoryError::tooLarge().sentence();
        Q_EMIT changed();
        return answer(false);
    }
    m_busy = true;
    Q_EMIT changed();
    QList<ForgottenFact> pruned;
    if (change.archive)
        pruned = MemoryFacts::pruned(*change.archive, m_now());
    return writeIn(this, m_memoryTransport, m_topics, m_botId, std::move(change), std::move(pruned));
}

QCoro::Task<bool> MemoryFactsModel::writeIn(QPointer<MemoryFactsModel> self,
                                            std::shared_ptr<const BotMemoryTransport> memory,
                                            std::shared_ptr<const MemoryTopicWriting> topics, QString botId,
                                            Write change, QList<ForgottenFact> pruned)
{
    // A fact being moved exists on the server in at least one of the two files at every moment: moved into
    // the archive, the archive is written first; moved out of it, the memory text first.
    const bool archiveFirst = change.archive && pruned.size() >= (self ? self->m_archive.size() : 0);
    std::exception_ptr failure;
    try {
        if (archiveFirst) {
            auto archiving =
                topics->saveMemoryTopic(botId, MemoryFacts::forgottenTopic, MemoryFacts::archiveText(pruned));
            co_await std::move(archiving);
        }
        auto saving = memory->saveMemory(botId, change.memory);
        co_await std::move(saving);
        if (change.archive && !archiveFirst) {
            auto archiving =
                topics->saveMemoryTopic(botId, MemoryFacts::forgottenTopic, MemoryFacts::archiveText(pruned));
            co_await std::move(archiving);
        }
    } catch (...) {
        // Kept for later so that success and failure both reach the lines that clear m_busy.
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    if (failure) {
        std::optional<QString> refusal;
        try {
            std::rethrow_exception(failure);
        } catch (const TarselTransportError &error) {
            // A 422 with a message is the server rejecting the content, so its own words are shown
            // as a refusal; other failures become a notice.
            if (error.kind() == TarselTransportError::Kind::server && error.status() == 422 &&
                error.message())
                refusal = u"Not saved: " + *error.message();
        } catch (...) {
        }
        if (refusal) {
            self->m_notice.reset();
            self->m_refusal = refusal;
        } else {
            self->m_notice = BotMemoryModel::describe(failure);
        }
    } else {
        self->m_memory = change.memory;
        // Cleared on each success, so the undo offer belongs to the latest write alone. Undoing
        // offers no further undo.
        self->m_undoable.reset();
        if (change.archive)
            self->m_archive = pruned;
        self->m_refusal.reset();
        self->m_notice = change.notice;
        if (change.undoable) {
            self->m_undoable = change.undoable;
            self->m_undoLine = change.undoLine;
        }
    }
    // Cleared before the signal, so an observer already sees the model as free.
    self->m_busy = false;
    Q_EMIT self->changed();
    if (self->m_reloadAfterWrite) {
        // Reset before loading so that one request causes one reload. The caller's result waits
        // for the reload but still reports only the write.
        self->m_reloadAfterWrite = false;
        auto loading = self->load();
        co_await std::move(loading);
    }
    co_return !failure;
}

} // namespace TarselMacCore

#include "moc_MemoryFactsModel.cpp"
