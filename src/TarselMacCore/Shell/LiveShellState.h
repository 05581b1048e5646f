#pragma once

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace TarselMacCore {

// What the signed-in window's detail area shows, and why: one of four destinations, each excluding the
// others, or the selected conversation. One per window; it follows the window's selection and reveal
// requests and the live session (account, connection state), and is changed by the toolbar, the sidebar,
// the menu commands and the palette.
class LiveShellState : public QObject {
    Q_OBJECT
public:
    enum class Detail {
        library,            // the deliverables library
        today,              // the Today page for the account
        assistant,          // the embedded Ask assistant for the account
        assistantSignedOut, // "Sign in to Ask Tarsel"
        browser,            // the selected teammate's browser preview
        browserUnchosen,    // "Choose an assistant"
        conversation,       // the selected teammate's or room's conversation
    };

    LiveShellState(LiveSessionModel *live, LiveWindowState *window, bool initiallyShowsAssistant,
                   QObject *parent = nullptr);
    // A window's destinations over a fleet alone, with no account or connection: for views shown over
    // stores filled by hand.
    LiveShellState(FleetStore *fleet, LiveWindowState *window, bool initiallyShowsAssistant,
                   QObject *parent = nullptr);

    // The window's own state: its selection, reveal requests and composers.
    LiveWindowState *window() const { return m_window; }

    bool isShowingAssistant() const { return m_assistant; }
    bool isShowingBrowser() const { return m_browser; }
    bool isShowingToday() const { return m_today; }
    bool isShowingLibrary() const { return m_library; }

    // Writers of one flag, as the sidebar's rows and bindings use them. Turning a flag on makes the
    // others give way as the destinations require (assistant or browser: Today and library off; Today:
    // library off; library: the other three off).
    void setShowingAssistant(bool on);
    void setShowingBrowser(bool on);
    void setShowingToday(bool on);
    void setShowingLibrary(bool on);

    // The toolbar's "Ask Tarsel": the assistant, leaving the browser flag as it is.
    void askTarsel();
    // The menu's and palette's actions.
    void showAssistant();
    // Leaves the assistant, browser and Today; the library stays as it is.
    void showWorkspace();
    // Only when the selected thread is a teammate's.
    void showBrowser();
    // The selected thread belongs to a teammate of the fleet.
    bool canShowBrowser() const;
    // The teammate whose thread is selected (the first in fleet order), if any.
    std::optional<ZuzodozizOrir::Bot> selectedTeammate() const;

    // The first rule that applies.
    Detail detail() const;

    // "Reconnecting — reconnecting in 4s" while degraded, else nothing.
    std::optional<QString> banner() const;
    // "origin|userID", "origin|local" without a user id, nothing when signed out.
    std::optional<QString> deliverablesKey() const;
    // Identities of the views built for one account; renewed when the account changes.
    QUuid assistantViewId() const { return m_assistantViewId; }
    QUuid browserAccountRevision() const { return m_browserAccountRevision; }

Q_SIGNALS:
    // Any flag, identity or the detail changed.
    void changed();

private:
    void follow(LiveSessionModel::Changes changes);
    void selectionChanged();
    void revealed();
    void set(bool &flag, bool on);
    void afterTurningOn(bool &flag);

    QPointer<LiveSessionModel> m_live;
    QPointer<FleetStore> m_fleet;
    QPointer<LiveWindowState> m_window;
    bool m_assistant = false;
    bool m_browser = false;
    bool m_today = false;
    bool m_library = false;
    QUuid m_assistantViewId = QUuid::createUuid();
    QUuid m_browserAccountRevision = QUuid::createUuid();
    std::optional<ZerezuvAccount> m_seenAccount;
};

} // namespace TarselMacCore
