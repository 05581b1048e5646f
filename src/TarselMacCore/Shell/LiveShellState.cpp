/*
 * Keeps four destination flags beside the window's selection, and detail derives the one view to
 * show from them and the account. After construction the flags change only through set, which lets
 * afterTurningOn switch others off and then emits changed. Flags can overlap: only the library
 * excludes the other three, and the order of the tests in detail decides between the rest. Session
 * and window signals enter through follow, selectionChanged and revealed.
 */
#include "TarselMacCore/Shell/LiveShellState.h"

#include "TarselMacCore/Accounts/AccountDataFile.h"
#include "TarselMacCore/Transport/ServerOrigin.h"

namespace TarselMacCore {

LiveShellState::LiveShellState(LiveSessionModel *live, LiveWindowState *window, bool initiallyShowsAssistant,
                               QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_fleet(live ? live->fleetStore() : nullptr)
    , m_window(window)
    , m_assistant(initiallyShowsAssistant)
{
    if (m_live) {
        // What is current when the shell appears is no change.
        m_seenAccount = m_live->account();
        connect(m_live, &LiveSessionModel::changed, this, &LiveShellState::follow);
    }
    if (m_window) {
        connect(m_window, &LiveWindowState::selectionChanged, this, &LiveShellState::selectionChanged);
        connect(m_window, &LiveWindowState::revealRequested, this, &LiveShellState::revealed);
    }
}

LiveShellState::LiveShellState(FleetStore *fleet, LiveWindowState *window, bool initiallyShowsAssistant,
                               QObject *parent)
    : QObject(parent)
    , m_fleet(fleet)
    , m_window(window)
    , m_assistant(initiallyShowsAssistant)
{
    // The browser's teammate may have moved.
    if (m_fleet)
        connect(m_fleet, &FleetStore::assigned, this, &LiveShellState::changed);
    if (m_window) {
        connect(m_window, &LiveWindowState::selectionChanged, this, &LiveShellState::selectionChanged);
        connect(m_window, &LiveWindowState::revealRequested, this, &LiveShellState::revealed);
    }
}

void LiveShellState::selectionChanged()
{
    // Picking a thread closes the library, while clearing the selection leaves it open. The other
    // three flags stay, so an open browser can move on to the newly selected teammate.
    if (m_window && m_window->selectedThreadId())
        set(m_library, false);
    Q_EMIT changed();
}

void LiveShellState::revealed()
{
    // A reveal always shows the conversation, whatever destination was open.
    set(m_assistant, false);
    set(m_browser, false);
    set(m_today, false);
    set(m_library, false);
    Q_EMIT changed();
}

void LiveShellState::follow(LiveSessionModel::Changes changes)
{
    if (!m_live)
        return;
    bool any = false;
    // The notice alone is not enough: an equal account keeps both identities, so what is built on
    // them stays.
    if (changes & LiveSessionModel::AccountChanged && m_live->account() != m_seenAccount) {
        m_seenAccount = m_live->account();
        m_assistantViewId = QUuid::createUuid();
        m_browserAccountRevision = QUuid::createUuid();
        any = true;
    }
    // The detail, the banner and the browser's teammate may all have moved.
    if (any || changes & (LiveSessionModel::StateChanged | LiveSessionModel::FleetChanged |
                          LiveSessionModel::AccountChanged))
        Q_EMIT changed();
}

void LiveShellState::set(bool &flag, bool on)
{
    // Turning on a flag that is already on does nothing, not even switching others off. That is
    // why showAssistant clears m_today itself: the assistant may be on underneath Today.
    if (flag == on)
        return;
    flag = on;
    if (on)
        afterTurningOn(flag);
    Q_EMIT changed();
}

void LiveShellState::afterTurningOn(bool &flag)
{
    // The flag is recognised by its address, so set must be given the member itself, not a copy.
    // The nested calls only turn flags off and so never come back here.
    if (&flag == &m_assistant || &flag == &m_browser) {
        set(m_today, false);
        set(m_library, false);
    } else if (&flag == &m_today) {
        set(m_library, false);
    } else if (&flag == &m_library) {
        set(m_assistant, false);
        set(m_browser, false);
        set(m_today, false);
    }
}

void LiveShellState::setShowingAssistant(bool on)
{
    set(m_assistant, on);
}

void LiveShellState::setShowingBrowser(bool on)
{
    set(m_browser, on);
}

void LiveShellState::setShowingToday(bool on)
{
    set(m_today, on);
}

void LiveShellState::setShowingLibrary(bool on)
{
    set(m_library, on);
}

// With a teammate's browser shown, detail moves to the assistant, and back to the browser once the
// assistant is turned off.
void LiveShellState::askTarsel()
{
    set(m_assistant, true);
}

void LiveShellState::showAssistant()
{
    set(m_assistant, true);
    set(m_browser, false);
    set(m_today, false);
}

void LiveShellState::showWorkspace()
{
    set(m_assistant, false);
    set(m_browser, false);
    set(m_today, false);
}

void LiveShellState::showBrowser()
{
    if (!canShowBrowser())
        return;
    set(m_assistant, false);
    set(m_browser, true);
    set(m_today, false);
}

std::optional<ZuzodozizOrir::Bot> LiveShellState::selectedTeammate() const
{
    if (!m_fleet || !m_window || !m_window->selectedThreadId())
        return std::nullopt;
    // A room's thread matches no bot, so a selected room gives nothing and canShowBrowser is
    // false.
    for (const ZuzodozizOrir::Bot &bot : m_fleet->fleet().bots) {
        if (bot.threadId == *m_window->selectedThreadId())
            return bot;
    }
    return std::nullopt;
}

bool LiveShellState::canShowBrowser() const
{
    return selectedTeammate().has_value();
}

LiveShellState::Detail LiveShellState::detail() const
{
    const std::optional<ZerezuvAccount> account = m_live ? m_live->account() : std::nullopt;
    if (m_library)
        return Detail::library;
    // Without an account, or with an origin that does not validate, Today falls through to the
    // rules below. With m_today and m_assistant both on, Today is shown, and turning it off
    // uncovers the assistant.
    if (m_today && account && ServerOrigin::validated(account->origin))
        return Detail::today;
    if (m_assistant)
        return account ? Detail::assistant : Detail::assistantSignedOut;
    // The flag outlives the selection: moving from a teammate to a room gives browserUnchosen, and
    // moving back gives browser again.
    if (m_browser)
        return account && selectedTeammate() ? Detail::browser : Detail::browserUnchosen;
    return Detail::conversation;
}

std::optional<QString> LiveShellState::banner() const
{
    if (!m_live || !m_live->state().is(ConnectionState::Kind::degraded))
        return std::nullopt;
    return QStringLiteral("Reconnecting \u2014 ") + m_live->state().text;
}

std::optional<QString> LiveShellState::deliverablesKey() const
{
    if (!m_live || !m_live->account())
        return std::nullopt;
    return AccountDataFile::key(*m_live->account());
}

} // namespace TarselMacCore

#include "moc_LiveShellState.cpp"
