#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "TarselMacCore/Rooms/RoomDraft.h"

#include <functional>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// What the welcome needs of the session: creating an agent (throws RoomManagementError). Empty once
// there is no session to ask.
struct FirstAgentLinks {
    std::function<QCoro::Task<AgentCreation>(QString name)> create;

    static FirstAgentLinks of(LiveSessionModel *live);
};

// The welcome of an account without a visible teammate: the name typed for the first agent, whether a
// creation runs, and the last error or warning sentence. One creation at a time; a failure keeps the
// typed name, a success without warning empties it.
class FirstAgentModel : public QObject {
    Q_OBJECT
public:
    explicit FirstAgentModel(FirstAgentLinks links, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(QString name);
    bool isCreating() const { return m_creating; }
    // An agent was made by this model (its name may not have been saved: see the message).
    bool hasCreated() const { return m_created; }
    const std::optional<QString> &message() const { return m_message; }

    // Creates the agent unless a creation already runs; the live session selects it when it exists.
    void create();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> createIn(QPointer<FirstAgentModel> self, FirstAgentLinks links, QString name);

    FirstAgentLinks m_links;
    QString m_name;
    bool m_creating = false;
    bool m_created = false;
    std::optional<QString> m_message;
};

} // namespace TarselMacCore
