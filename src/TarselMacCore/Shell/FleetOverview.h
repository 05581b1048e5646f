#pragma once

#include "TarselMacCore/Messages/TranscriptMap.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QObject>
#include <QPointer>
#include <QSet>

namespace TarselMacCore {

class LiveSessionModel;

// A teammate's newest approval card that waits for an answer.
struct WaitingCard {
    ZuzodozizOrir::Bot bot;
    ZuzodozizOrir::Message message;
};

// What the pages that sum up the whole team read: the fleet, every thread's transcript and the teammates
// waiting on an answer, with one notice whenever any of them may have changed. The pages rebuild what
// they derive on that notice and keep their rows by key, so nothing finer is needed here.
class FleetOverview : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const ZuzodozizOrir::Fleet &fleet() const = 0;
    virtual TranscriptMap transcripts() const = 0;
    // In fleet order.
    virtual QList<WaitingCard> waitingCards() const = 0;
    // The teammates of the waiting cards.
    QSet<QString> waitingBotIds() const;

Q_SIGNALS:
    void changed();
};

// The overview of a live session: it reads the session and passes on its changes of the fleet, the
// transcripts, the answers to cards and the connection. Without a session (or once it is gone) it shows an
// empty team.
class LiveFleetOverview final : public FleetOverview {
    Q_OBJECT
public:
    explicit LiveFleetOverview(LiveSessionModel *live, QObject *parent = nullptr);

    const ZuzodozizOrir::Fleet &fleet() const override;
    TranscriptMap transcripts() const override;
    QList<WaitingCard> waitingCards() const override;

private:
    QPointer<LiveSessionModel> m_live;
};

} // namespace TarselMacCore
