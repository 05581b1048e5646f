/*
 * Mirrors what the joined windows hold (drafts, pasted text, place) in memory for one account and
 * writes it to that account's JSON file. followAccount and load fill m_kept and m_place, join
 * hands them to the first window, and later window signals go through record or the place handler
 * to changed, whose timer ends in flush. m_key names the account the memory belongs to; follows
 * compares it with the session before a window's change is taken. A switch of account must flush
 * under the old key before the key and the memory are replaced.
 */
#include "TarselMacCore/Shell/ComposerArchive.h"

#include "TarselMacCore/Accounts/AccountDataFile.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Logging.h"
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace TarselMacCore {

namespace {

std::optional<QString> keyOf(const LiveSessionModel *live)
{
    if (!live || !live->account())
        return std::nullopt;
    return AccountDataFile::key(*live->account());
}

bool inFleet(const ZuzodozizOrir::Fleet &fleet, const QString &threadId)
{
    return std::any_of(fleet.bots.cbegin(), fleet.bots.cend(),
                       [&](const auto &b) { return b.threadId == threadId; }) ||
           std::any_of(fleet.groups.cbegin(), fleet.groups.cend(),
                       [&](const auto &r) { return r.threadId == threadId; });
}

} // namespace

ComposerArchive::ComposerArchive(LiveSessionModel *live, std::optional<QString> base, QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_base(std::move(base))
{
    m_write.setSingleShot(true);
    m_write.setInterval(delay);
    connect(&m_write, &QTimer::timeout, this, &ComposerArchive::flush);
    if (m_live) {
        connect(m_live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            if (changes & LiveSessionModel::AccountChanged)
                followAccount();
        });
    }
    // A quit ends the event loop before the objects go: what waits is written then.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ComposerArchive::flush);
    followAccount();
}

ComposerArchive::~ComposerArchive()
{
    // This needs no live session: flush works from m_key and the memory alone, so it still writes
    // when m_live has gone.
    flush();
}

QString ComposerArchive::filePath(const QString &accountKey, const std::optional<QString> &base)
{
    return AccountDataFile::path(QStringLiteral("Drafts"), accountKey, base);
}

// Without m_key the answer is false, so two missing keys never count as a match.
bool ComposerArchive::follows() const
{
    // While a session ends its windows let go of what they held: that is no change the user made.
    return m_key && keyOf(m_live) == m_key;
}

void ComposerArchive::followAccount()
{
    const std::optional<QString> key = keyOf(m_live);
    // With the same key nothing is reloaded and m_handedOut stays set, so a window that joins
    // later is not given the drafts again.
    if (key == m_key)
        return;
    // Written first, while m_key and m_kept still belong to the old account; once the key is
    // replaced, the old drafts would land in the new account's file.
    flush();
    // A failed write leaves this true; cleared, it cannot cause the new account's file to be
    // rewritten for a change of the old one.
    m_unwritten = false;
    m_key = key;
    m_kept.clear();
    m_place.reset();
    m_handedOut = false;
    if (m_key)
        load();
}

void ComposerArchive::load()
{
    QFile file(filePath(*m_key, m_base));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not JSON gives an empty object, and so no threads and no place, just like a
    // missing file.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject threads = root.value(u"threads").toObject();
    for (auto it = threads.begin(); it != threads.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        Kept kept{entry.value(u"draft").toString(), {}};
        for (const QJsonValue &paste : entry.value(u"pastes").toArray()) {
            if (paste.isString() && !paste.toString().isEmpty())
                kept.pastes.append(paste.toString());
        }
        if (!kept.draft.isEmpty() || !kept.pastes.isEmpty())
            m_kept.insert(it.key(), std::move(kept));
    }
    if (root.value(u"place").isObject()) {
        const QJsonObject place = root.value(u"place").toObject();
        Place where;
        if (place.value(u"thread").isString())
            where.threadId = place.value(u"thread").toString();
        where.assistant = place.value(u"assistant").toBool();
        where.browser = place.value(u"browser").toBool();
        where.today = place.value(u"today").toBool();
        where.library = place.value(u"library").toBool();
        m_place = where;
    }
}

void ComposerArchive::join(LiveWindowState *window, LiveShellState *shell)
{
    if (!window)
        return;
    followAccount();
    if (follows() && !m_handedOut && m_live) {
        m_handedOut = true;
        const ZuzodozizOrir::Fleet &fleet = m_live->fleet();
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            // A conversation that went meanwhile takes its draft with it.
            if (!inFleet(fleet, it.key())) {
                it = m_kept.erase(it);
                changed();
                continue;
            }
            // This window's signals are not connected yet, so restoring a draft does not come back
            // through record and alter m_kept during this loop.
            window->setDraft(it.key(), it->draft);
            for (const QString &text : std::as_const(it->pastes))
                window->attachPaste(it.key(), text);
            ++it;
        }
        if (m_place) {
            // The selection is restored before the destinations because LiveShellState turns the
            // library off on selectionChanged with a thread selected, which would undo a restored
            // library. A thread that left the fleet is not selected, but the destinations are
            // still restored.
            if (m_place->threadId && inFleet(fleet, *m_place->threadId))
                window->setSelectedThreadId(*m_place->threadId);
            if (shell) {
                shell->setShowingLibrary(m_place->library);
                shell->setShowingToday(m_place->today);
                shell->setShowingAssistant(m_place->assistant);
                shell->setShowingBrowser(m_place->browser);
            }
        }
    }
    // Each window's place counts when that window moves, not when another window's session changes it.
    auto seen = std::make_shared<std::optional<Place>>(placeOf(window, shell));
    QPointer<LiveWindowState> from(window);
    connect(window, &LiveWindowState::draftChanged, this,
            [this, from](const QString &threadId) { record(from, threadId); });
    connect(window, &LiveWindowState::attachmentsChanged, this,
            [this, from](const QString &threadId) { record(from, threadId); });
    QPointer<LiveShellState> over(shell);
    // Both connections below copy this lambda; the shared pointer gives the copies one last seen
    // place.
    const auto moved = [this, from, over, seen] {
        if (!from || !follows())
            return;
        const Place place = placeOf(from, over);
        // Say window B moved to t2 and m_place holds that. A notice that leaves window A at t1
        // finds its place equal to the one seen, so m_place stays at t2.
        if (*seen == place)
            return;
        *seen = place;
        if (m_place == place)
            return;
        m_place = place;
        changed();
    };
    connect(window, &LiveWindowState::selectionChanged, this, moved);
    if (shell)
        connect(shell, &LiveShellState::changed, this, moved);
}

void ComposerArchive::record(LiveWindowState *window, const QString &threadId)
{
    if (!window || !follows())
        return;
    // The whole composer is read anew whichever signal came, so draft and pastes changed in any
    // order end in the same entry. Attachments that are not pastes are left out.
    Kept kept{window->draft(threadId), {}};
    for (const ComposerAttachment &attachment : window->attachments(threadId)) {
        if (const auto *paste = std::get_if<ComposerAttachment::Paste>(&attachment.content))
            kept.pastes.append(paste->text);
    }
    const auto it = m_kept.constFind(threadId);
    // A cleared composer removes its entry, and a thread that had none causes no write.
    if (kept.draft.isEmpty() && kept.pastes.isEmpty()) {
        if (it == m_kept.cend())
            return;
        m_kept.remove(threadId);
    } else {
        if (it != m_kept.cend() && *it == kept)
            return;
        m_kept.insert(threadId, std::move(kept));
    }
    changed();
}

ComposerArchive::Place ComposerArchive::placeOf(const LiveWindowState *window, const LiveShellState *shell)
{
    // The window must not be null; without a shell the four destinations count as not shown.
    Place place{window->selectedThreadId(), false, false, false, false};
    if (shell) {
        place.assistant = shell->isShowingAssistant();
        place.browser = shell->isShowingBrowser();
        place.today = shell->isShowingToday();
        place.library = shell->isShowingLibrary();
    }
    return place;
}

void ComposerArchive::changed()
{
    // Not restarted by the next key: a change waits at most the delay, however long the typing goes on.
    m_unwritten = true;
    // With keys at 0, 100 and 400 ms, the timer started by the first fires near 500 ms and flush
    // writes all three.
    if (!m_write.isActive())
        m_write.start();
}

void ComposerArchive::flush()
{
    m_write.stop();
    if (!m_unwritten || !m_key)
        return;
    m_unwritten = false;
    QJsonObject threads;
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it) {
        QJsonObject entry{{u"draft"_qs, it->draft}};
        // Left out when empty, as the thread is below; load reads a missing list as no pastes and
        // a missing thread as no selection.
        if (!it->pastes.isEmpty())
            entry.insert(u"pastes", QJsonArray::fromStringList(it->pastes));
        threads.insert(it.key(), entry);
    }
    QJsonObject root{{u"threads"_qs, threads}};
    if (m_place) {
        QJsonObject place{{u"assistant"_qs, m_place->assistant},
                          {u"browser"_qs, m_place->browser},
                          {u"today"_qs, m_place->today},
                          {u"library"_qs, m_place->library}};
        if (m_place->threadId)
            place.insert(u"thread", *m_place->threadId);
        root.insert(u"place", place);
    }
    try {
        AccountDataFile::writePrivately(filePath(*m_key, m_base),
                                        QJsonDocument(root).toJson(QJsonDocument::Compact));
    } catch (const std::runtime_error &error) {
        // The next change, or the quit, tries again; what the windows hold stays.
        m_unwritten = true;
        qCWarning(lcLiveSession, "[Drafts] could not keep the drafts: %s", error.what());
        return;
    }
    Q_EMIT saved();
}

} // namespace TarselMacCore

#include "moc_ComposerArchive.cpp"
