#pragma once

#include "TarselMacCore/Messages/TranscriptMap.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QObject>
#include <QPointer>
#include <QSet>

namespace TarselMacCore {

class LiveSessionModel;

// What the pages that sum up the whole team read: the fleet, every thread's transcript and the teammates
// waiting on an answer, with one notice whenever any of them may have changed. The pages rebuild what
// they derive on that notice and keep their rows by key, so nothing finer is needed here.
class FleetOverview : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const ZuzodozizOrir::Fleet &fleet() const = 0;
    virtual TranscriptMap transcripts() const = 0;
    virtual QSet<QString> waitingBotIds() const = 0;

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
    QSet<QString> waitingBotIds() const override;

private:
    QPointer<LiveSessionModel> m_live;
};

} // namespace TarselMacCore
