#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "TarselMacCore/Sidebar/SidebarLinks.h"
#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace TarselMacCore {

class LiveShellState;
class LiveWindowState;

// The banner at the bottom of the sidebar after a pin or hide: Undo restores `before`; a failure banner
// has no `before` and so no Undo.
struct SidebarUndo {
    QUuid id = QUuid::createUuid();
    QString label;
    std::optional<SidebarPlacement> before;
    bool operator==(const SidebarUndo &) const = default;
};

// One button of the destination strip at the top of the sidebar.
struct SidebarDestination {
    enum class Kind { deliverables, today, askTarsel, workspace, browser };
    Kind kind;
    QString title;
    QString symbol;
    bool selected = false;
    bool disabled = false;
    // "native-" + the title in lower case with spaces as "-" + "-sidebar".
    QString identifier() const;
};

// What the fleet sidebar shows and does, apart from drawing it: the search, the two teammate lists,
// the selection bound to the window's destinations, pinning and hiding with an undo banner, the
// destination strip, the connection label and sign-out.
class FleetSidebarModel : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        // Runs `callback` after `delay` unless `context` is gone (default: a single-shot timer).
        std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)>
            schedule;
        // The time the row subtitles are measured against (default: now).
        std::function<QDateTime()> now;
        // The sign-out steps of the application's long-lived objects, in the order they run.
        std::function<void()> cancelPairingForSignOut;
        std::function<void()> invalidateSignIn;
        // Removes the saved session; throws SessionKeychainError when the keychain refuses.
        std::function<QCoro::Task<>()> clearSavedSession;
    };

    FleetSidebarModel(SidebarLinks *links, LiveShellState *shell, Collaborators collaborators,
                      QObject *parent = nullptr);

    SidebarLinks *links() const { return m_links; }

    const QString &query() const { return m_query; }
    void setQuery(QString query);

    // Ids of the teammates whose approval card waits for the user.
    QSet<QString> waiting() const;
    // The "Fleet" section: matches of the search (hidden ones included), else the shown teammates.
    QList<ZuzodozizOrir::Bot> bots() const;
    // The "Hidden" section; empty while searching.
    QList<ZuzodozizOrir::Bot> hiddenBots() const;
    // "Hidden (N)".
    QString hiddenHeader() const;
    QList<ZuzodozizOrir::AccountBot> otherDeviceBots() const;
    // "Create your first agent" shows when nothing is searched and no visible teammate is left.
    bool showsFirstAgentRow() const;
    // "New agent" once a teammate shows, while nothing is searched.
    bool showsNewAgentRow() const;
    void createFirstAgent();
    // The last message of the teammate's transcript, else of its own messages.
    std::optional<ZuzodozizOrir::Message> latestMessage(const ZuzodozizOrir::Bot &bot) const;
    QString subtitle(const ZuzodozizOrir::Bot &bot) const;

    // The list's selection: none while a destination is open.
    std::optional<QString> selection() const;
    void select(const std::optional<QString> &threadId);
    // The row menu's "Ask Tarsel" and "Open Browser preview".
    void askTarsel();
    void openBrowserPreview(const ZuzodozizOrir::Bot &bot);

    // Changes a teammate's placement; on success an undo banner for 8 seconds, on failure
    // "Couldn’t update NAME" until the next change.
    QCoro::Task<> place(ZuzodozizOrir::Bot bot, std::optional<bool> pinned, std::optional<bool> hidden);
    const std::optional<SidebarUndo> &undo() const { return m_undo; }
    // Ctrl+Z or the banner's Undo.
    void revert();

    QList<SidebarDestination> destinations() const;
    void activate(SidebarDestination::Kind kind);

    // "Live — 3 teammates" or "Degraded — reconnecting in 4s".
    QString connectionLabel() const;
    bool isDegraded() const;

    // Ends the session; a keychain failure keeps it and sets `signOutError`.
    QCoro::Task<> signOut();
    const std::optional<QString> &signOutError() const { return m_signOutError; }
    // The alert's message.
    std::optional<QString> signOutAlertMessage() const;
    void dismissSignOutError();

Q_SIGNALS:
    void changed();

private:
    // The window whose selection the sidebar shows and sets.
    LiveWindowState *window() const;
    // The fleet as the links hold it (empty once the session is gone).
    const ZuzodozizOrir::Fleet &fleet() const;
    static QCoro::Task<> placeIn(QPointer<FleetSidebarModel> self, ZuzodozizOrir::Bot bot,
                                 std::optional<bool> pinned, std::optional<bool> hidden);
    static QCoro::Task<> signOutIn(QPointer<FleetSidebarModel> self);
    void setUndo(std::optional<SidebarUndo> undo);

    QPointer<SidebarLinks> m_links;
    QPointer<LiveShellState> m_shell;
    Collaborators m_collaborators;
    QString m_query;
    std::optional<SidebarUndo> m_undo;
    std::optional<QString> m_signOutError;
};

} // namespace TarselMacCore
