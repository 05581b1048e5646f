#pragma once

#include "TarselMacCore/WebBot/TarselThreadHandoff.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// Continues hand-offs that reach the application from outside (its own links, opened by a browser, a
// shared link or a later start of the application) and names the place a window shows as one.
//
// A hand-off that names a thread of the signed-in fleet opens that conversation; any other opens its route
// in the web bot. A thread can be judged only against a loaded fleet: until the session is live, the
// latest hand-off waits for the next roster (a start with a link, a sign-in still on its way).
class ThreadHandoffs : public QObject {
    Q_OBJECT
public:
    struct Destinations {
        // Shows the conversation of a thread in a main window.
        std::function<void(const QString &threadId)> openConversation;
        // Shows a route of the web bot in a main window.
        std::function<void(const QString &route)> openRoute;
    };

    ThreadHandoffs(LiveSessionModel *live, Destinations destinations, QObject *parent = nullptr);

    // Continues the hand-off a link names; false (and nothing happens) when it names none.
    bool continueLink(const QString &url);
    void continueThread(const TarselThreadHandoff &handoff);
    // A hand-off waiting for the fleet, if any.
    const std::optional<TarselThreadHandoff> &waiting() const { return m_waiting; }

    // The hand-off of a conversation of the fleet: its teammate's agent page, or the home page for a room,
    // with the thread; nothing for a thread the fleet does not hold.
    static std::optional<TarselThreadHandoff> forConversation(const ZuzodozizOrir::Fleet &fleet,
                                                              const QString &threadId);

private:
    void settle(const TarselThreadHandoff &handoff);
    void rosterApplied();

    QPointer<LiveSessionModel> m_live;
    Destinations m_destinations;
    std::optional<TarselThreadHandoff> m_waiting;
};

} // namespace TarselMacCore
