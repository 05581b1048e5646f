/*
 * Answers what the fleet sidebar shows and carries out what is chosen in it. Lists, labels and the
 * selection are worked out on each call from the session links and the window's shell state; the
 * model itself keeps just the search text, the undo banner and the sign-out error, and emits
 * changed() so that views ask again. Placement and sign-out are coroutines that hold the model
 * through a QPointer and test it after a wait, since it may be destroyed meanwhile. The links and
 * the shell are held weakly too and can turn null.
 */
#include "TarselMacCore/Sidebar/FleetSidebarModel.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Accounts/SessionKeychainError.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"
#include "TarselMacCore/Sidebar/SidebarOrder.h"

#include <QTimer>

namespace TarselMacCore {

using ZuzodozizOrir::Bot;

QString SidebarDestination::identifier() const
{
    // "Ask Tarsel" becomes "native-ask-tarsel-sidebar", so changing a title changes its identifier
    // as well.
    return QStringLiteral("native-") + title.toLower().replace(u' ', u'-') + QStringLiteral("-sidebar");
}

FleetSidebarModel::FleetSidebarModel(SidebarLinks *links, LiveShellState *shell, Collaborators collaborators,
                                     QObject *parent)
    : QObject(parent)
    , m_links(links)
    , m_shell(shell)
    , m_collaborators(std::move(collaborators))
{
    // The timer and the clock get defaults here because later code calls them without a test. The
    // sign-out steps may stay empty and are tested where they run.
    if (!m_collaborators.schedule) {
        m_collaborators.schedule = [](std::chrono::milliseconds delay, QObject *context,
                                      std::function<void()> callback) {
            // With a context object the timer drops the callback once that object is destroyed;
            // placeIn() relies on this.
            QTimer::singleShot(delay, context, std::move(callback));
        };
    }
    if (!m_collaborators.now)
        m_collaborators.now = [] { return QDateTime::currentDateTimeUtc(); };
    // The links pass on only what the sidebar shows.
    if (m_links)
        connect(m_links, &SidebarLinks::changed, this, [this] { Q_EMIT this->changed(); });
    // The window's selection and reveals reach the sidebar through the shell's notice.
    if (m_shell)
        connect(m_shell, &LiveShellState::changed, this, &FleetSidebarModel::changed);
}

void FleetSidebarModel::setQuery(QString query)
{
    // Setting the same text again must not make the views rebuild.
    if (query == m_query)
        return;
    m_query = std::move(query);
    Q_EMIT changed();
}

QSet<QString> FleetSidebarModel::waiting() const
{
    // The teammates with an approval card that waits for an answer (the session's own rule).
    QSet<QString> ids;
    if (!m_links)
        return ids;
    // Reads one transcript per teammate on each call; nothing is cached here.
    for (const Bot &bot : fleet().bots) {
        if (waitingApprovalCard(m_links->transcript(bot.threadId)))
            ids.insert(bot.id);
    }
    return ids;
}

QList<Bot> FleetSidebarModel::bots() const
{
    if (!m_links)
        return {};
    QList<Bot> candidates;
    if (m_query.isEmpty()) {
        candidates = fleet().bots;
    } else {
        // Each teammate is taken by value, so clearing the hidden flag below touches the copy and
        // not the stored fleet.
        for (Bot bot : fleet().bots) {
            if (bot.name.contains(m_query, Qt::CaseInsensitive) ||
                bot.title.contains(m_query, Qt::CaseInsensitive)) {
                bot.hidden.reset(); // found by the search, listed like the others
                candidates.append(std::move(bot));
            }
        }
    }
    return SidebarOrder::visible(candidates, waiting());
}

QList<Bot> FleetSidebarModel::hiddenBots() const
{
    // bots() already lists hidden matches during a search, so listing them here as well would show
    // a teammate twice.
    if (!m_links || !m_query.isEmpty())
        return {};
    return SidebarOrder::hidden(fleet().bots);
}

QString FleetSidebarModel::hiddenHeader() const
{
    // Reads "Hidden (0)" while a search is on, because hiddenBots() is empty then.
    return QStringLiteral("Hidden (%1)").arg(hiddenBots().size());
}

QList<ZuzodozizOrir::AccountBot> FleetSidebarModel::otherDeviceBots() const
{
    if (!m_links)
        return {};
    // A local copy, so the filter below leaves the links' own list whole.
    QList<ZuzodozizOrir::AccountBot> entries = m_links->otherDeviceBots();
    if (!m_query.isEmpty())
        entries.removeIf(
            [&](const auto &entry) { return !entry.name.contains(m_query, Qt::CaseInsensitive); });
    return entries;
}

bool FleetSidebarModel::showsFirstAgentRow() const
{
    // This test and the one in showsNewAgentRow() differ only in whether candidates exist, so at
    // most one of the two rows shows, and neither during a search.
    return m_links && m_query.isEmpty() && RoomDraft::candidates(fleet()).isEmpty();
}

bool FleetSidebarModel::showsNewAgentRow() const
{
    return m_links && m_query.isEmpty() && !RoomDraft::candidates(fleet()).isEmpty();
}

void FleetSidebarModel::createFirstAgent()
{
    // Nothing is created here: the window is only left without a selected thread and with the
    // assistant and the browser closed.
    if (LiveWindowState *window = this->window())
        window->setSelectedThreadId(std::nullopt);
    if (m_shell) {
        m_shell->setShowingAssistant(false);
        m_shell->setShowingBrowser(false);
    }
}

std::optional<ZuzodozizOrir::Message> FleetSidebarModel::latestMessage(const Bot &bot) const
{
    // The live transcript comes first; the messages stored in the record serve when the links are
    // gone or the transcript is empty.
    if (m_links) {
        const QList<ZuzodozizOrir::Message> transcript = m_links->transcript(bot.threadId);
        if (!transcript.isEmpty())
            return transcript.last();
    }
    if (bot.messages && !bot.messages->isEmpty())
        return bot.messages->last();
    return std::nullopt;
}

QString FleetSidebarModel::subtitle(const Bot &bot) const
{
    return FleetRowSubtitle::text(bot, latestMessage(bot), m_collaborators.now());
}

const ZuzodozizOrir::Fleet &FleetSidebarModel::fleet() const
{
    // A lasting empty fleet lets this return a reference even without a store. Otherwise the
    // reference points at the store's own fleet, so callers should not keep it beyond the store's
    // life.
    static const ZuzodozizOrir::Fleet none;
    FleetStore *store = m_links ? m_links->fleetStore() : nullptr;
    return store ? store->fleet() : none;
}

LiveWindowState *FleetSidebarModel::window() const
{
    return m_shell ? m_shell->window() : nullptr;
}

std::optional<QString> FleetSidebarModel::selection() const
{
    // The window still remembers its thread while one of these is open; only the list's highlight
    // is withheld, and it returns when the destination closes.
    if (!m_links || (m_shell && (m_shell->isShowingAssistant() || m_shell->isShowingBrowser() ||
                                 m_shell->isShowingToday() || m_shell->isShowingLibrary())))
        return std::nullopt;
    LiveWindowState *window = this->window();
    return window ? window->selectedThreadId() : std::nullopt;
}

void FleetSidebarModel::select(const std::optional<QString> &threadId)
{
    LiveWindowState *window = this->window();
    if (!m_links || !window)
        return;
    // Choosing a teammate also closes the four destinations; with one left open, selection() would
    // go on reporting none and the row would not be highlighted.
    if (threadId) {
        window->setSelectedThreadId(*threadId);
        if (m_shell) {
            m_shell->setShowingLibrary(false);
            m_shell->setShowingAssistant(false);
            m_shell->setShowingBrowser(false);
            m_shell->setShowingToday(false);
        }
        return;
    }
    // selection() reports none while the assistant or the browser is open. A list that hands this
    // none back must not erase the thread the window remembers.
    if (m_shell && (m_shell->isShowingAssistant() || m_shell->isShowingBrowser()))
        return;
    window->setSelectedThreadId(std::nullopt);
}

void FleetSidebarModel::askTarsel()
{
    if (!m_shell)
        return;
    m_shell->setShowingAssistant(true);
    m_shell->setShowingBrowser(false);
}

void FleetSidebarModel::openBrowserPreview(const Bot &bot)
{
    // The thread is selected before the browser flag is set, so the window already points at this
    // teammate when the browser shows.
    if (LiveWindowState *window = this->window())
        window->setSelectedThreadId(bot.threadId);
    if (m_shell) {
        m_shell->setShowingAssistant(false);
        m_shell->setShowingBrowser(true);
    }
}

void FleetSidebarModel::setUndo(std::optional<SidebarUndo> undo)
{
    // The comparison includes the id, so a second banner with the same words still counts as new.
    if (undo == m_undo)
        return;
    m_undo = std::move(undo);
    Q_EMIT changed();
}

QCoro::Task<> FleetSidebarModel::place(Bot bot, std::optional<bool> pinned, std::optional<bool> hidden)
{
    // The work is in a static function because a member coroutine would keep a bare this across
    // its wait; the QPointer and the other arguments are copied into the coroutine's frame.
    return placeIn(QPointer(this), std::move(bot), pinned, hidden);
}

QCoro::Task<> FleetSidebarModel::placeIn(QPointer<FleetSidebarModel> self, Bot bot,
                                         std::optional<bool> pinned, std::optional<bool> hidden)
{
    if (!self || !self->m_links)
        co_return;
    std::optional<SidebarPlacement> before;
    try {
        auto changing = self->m_links->setSidebarPlacement(bot.id, pinned, hidden);
        before = co_await std::move(changing);
    } catch (...) {
        // No timer is started for a failure, so this banner stays until another replaces it or
        // revert() clears it. Without a previous placement it offers nothing to restore.
        if (self)
            self->setUndo(SidebarUndo{QUuid::createUuid(), QStringLiteral("Couldn\u2019t update ") + bot.name,
                                      std::nullopt});
        co_return;
    }
    // No previous placement came back, so there is nothing to undo and no banner is shown.
    if (!self || !before)
        co_return;
    const SidebarUndo banner{QUuid::createUuid(), SidebarOrder::undoLabel(bot.name, *before, pinned, hidden),
                             before};
    self->setUndo(banner);
    // 8 seconds become 8000 milliseconds.
    const auto lifetime = std::chrono::milliseconds(qint64(SidebarOrder::undoSeconds * 1000));
    FleetSidebarModel *model = self.data();
    // The bare pointer is sound because the scheduler must skip the callback once the model is
    // gone. The id guards against overlap: after a pin at 0 s and another at 5 s, the first timer
    // fires at 8 s, finds the second banner's id and leaves it until 13 s.
    self->m_collaborators.schedule(lifetime, model, [model, id = banner.id] {
        // A banner set by a later change stays.
        if (model->m_undo && model->m_undo->id == id)
            model->setUndo(std::nullopt);
    });
}

void FleetSidebarModel::revert()
{
    if (!m_undo)
        return;
    // Copied first, since clearing the banner on the next line also clears the placement it holds.
    const std::optional<SidebarPlacement> before = m_undo->before;
    setUndo(std::nullopt);
    if (!before || !m_links)
        return;
    // The result is not used and no new banner is shown; a failure is ignored.
    auto restoring = [](QPointer<SidebarLinks> links, SidebarPlacement placement) -> QCoro::Task<> {
        // The lambda captures nothing and gets its values as parameters, which live in the
        // coroutine's frame; captures would die with the lambda when revert() returns.
        try {
            if (links) {
                auto task = links->setSidebarPlacement(placement.botId, placement.pinned, placement.hidden);
                co_await std::move(task);
            }
        } catch (...) {
        }
    };
    // A QCoro task starts at once and runs on after its handle is dropped, so revert() returns
    // without waiting.
    auto task = restoring(m_links, *before);
    Q_UNUSED(task);
}

QList<SidebarDestination> FleetSidebarModel::destinations() const
{
    // Exactly the destination that the detail area shows is marked: the flags may hold more than one (the
    // toolbar's "Ask Tarsel" leaves the browser's on), and the detail area shows the first by precedence.
    using Detail = LiveShellState::Detail;
    // Without a shell the conversation is assumed, which marks Workspace.
    const Detail detail = m_shell ? m_shell->detail() : Detail::conversation;
    const bool library = detail == Detail::library;
    const bool today = detail == Detail::today;
    const bool assistant = detail == Detail::assistant || detail == Detail::assistantSignedOut;
    const bool browser = detail == Detail::browser || detail == Detail::browserUnchosen;
    // The same condition makes activate() refuse the browser, so the button and the action agree.
    const bool noTeammate = !m_shell || !m_shell->canShowBrowser();
    using Kind = SidebarDestination::Kind;
    return {
        {Kind::deliverables, QStringLiteral("Deliverables"), QStringLiteral("tray.full"), library, false},
        {Kind::today, QStringLiteral("Today"), QStringLiteral("sun.max"), today, false},
        {Kind::askTarsel, QStringLiteral("Ask Tarsel"), QStringLiteral("sparkles"), assistant, false},
        {Kind::workspace, QStringLiteral("Workspace"), QStringLiteral("square.grid.2x2"),
         detail == Detail::conversation, false},
        {Kind::browser, QStringLiteral("Browser"), QStringLiteral("globe"), browser, noTeammate},
    };
}

void FleetSidebarModel::activate(SidebarDestination::Kind kind)
{
    if (!m_shell)
        return;
    using Kind = SidebarDestination::Kind;
    switch (kind) {
    case Kind::deliverables:
        m_shell->setShowingLibrary(true);
        break;
    case Kind::today:
        m_shell->setShowingToday(true);
        m_shell->setShowingAssistant(false);
        m_shell->setShowingBrowser(false);
        break;
    case Kind::askTarsel:
        m_shell->setShowingAssistant(true);
        m_shell->setShowingBrowser(false);
        m_shell->setShowingToday(false);
        break;
    case Kind::workspace:
        // Workspace has no flag of its own: it is what remains when the other four are off.
        m_shell->setShowingLibrary(false);
        m_shell->setShowingAssistant(false);
        m_shell->setShowingBrowser(false);
        m_shell->setShowingToday(false);
        break;
    case Kind::browser:
        // Returns before any flag is touched, so a refused browser leaves the current destination
        // open.
        if (!m_shell->canShowBrowser())
            return;
        m_shell->setShowingAssistant(false);
        m_shell->setShowingBrowser(true);
        m_shell->setShowingToday(false);
        break;
    }
}

bool FleetSidebarModel::isDegraded() const
{
    return m_links && m_links->state().is(ConnectionState::Kind::degraded);
}

QString FleetSidebarModel::connectionLabel() const
{
    // isDegraded() is true only with links present, so they can be used here without another test.
    if (isDegraded())
        return QStringLiteral("Degraded \u2014 ") + m_links->state().text;
    // Counts the whole fleet, hidden teammates included and whatever the search says: 1 gives "1
    // teammate", 0 gives "0 teammates".
    const qsizetype count = fleet().bots.size();
    return QStringLiteral("Live \u2014 %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("teammate") : QStringLiteral("teammates"));
}

QCoro::Task<> FleetSidebarModel::signOut()
{
    return signOutIn(QPointer(this));
}

QCoro::Task<> FleetSidebarModel::signOutIn(QPointer<FleetSidebarModel> self)
{
    if (!self)
        co_return;
    // Pairing and a sign-in under way are stopped before the first wait, so neither goes on while
    // the saved session is being removed. They stay stopped even if the removal fails.
    if (self->m_collaborators.cancelPairingForSignOut)
        self->m_collaborators.cancelPairingForSignOut();
    if (self->m_collaborators.invalidateSignIn)
        self->m_collaborators.invalidateSignIn();
    if (self->m_collaborators.clearSavedSession) {
        try {
            auto clearing = self->m_collaborators.clearSavedSession();
            co_await std::move(clearing);
        } catch (const SessionKeychainError &error) {
            // The model may have been destroyed during the wait; the error is then dropped, as no
            // one is left to show it.
            if (self) {
                self->m_signOutError = error.errorDescription();
                Q_EMIT self->changed();
            }
            co_return;
        } catch (const std::exception &error) {
            if (self) {
                self->m_signOutError = QString::fromUtf8(error.what());
                Q_EMIT self->changed();
            }
            co_return;
        }
    }
    if (!self)
        co_return;
    self->m_signOutError.reset();
    Q_EMIT self->changed();
    // Reached only when the saved session was removed or no removal step was given. Each failure
    // handled above returns earlier and leaves the session running.
    if (self->m_links)
        self->m_links->endSession();
}

std::optional<QString> FleetSidebarModel::signOutAlertMessage() const
{
    if (!m_signOutError)
        return std::nullopt;
    // The advice starts with a space because it is joined directly to the error's text.
    return *m_signOutError +
           Platform::PlatformWords::local(
               QStringLiteral(" You are still signed in, and this Mac can reconnect when you reopen Tarsel. "
                              "Check Keychain access, then choose Sign out again from the account menu."));
}

void FleetSidebarModel::dismissSignOutError()
{
    if (!m_signOutError)
        return;
    m_signOutError.reset();
    Q_EMIT changed();
}

} // namespace TarselMacCore

#include "moc_FleetSidebarModel.cpp"
