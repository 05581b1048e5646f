/*
 * Runs the creation of an agent from the welcome and reports progress through `changed`. `create`
 * raises the creating flag and starts `createIn`, which works on copies of the links and name and
 * writes the result back once the session has answered.
 */
#include "TarselMacCore/Conversation/FirstAgentModel.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Rooms/RoomDraft.h"

namespace TarselMacCore {

FirstAgentLinks FirstAgentLinks::of(LiveSessionModel *live)
{
    if (!live)
        return {};
    QPointer<LiveSessionModel> session(live);
    return {[session](QString name) -> QCoro::Task<AgentCreation> {
        // The session may have gone since the links were made; the weak pointer turns that into an
        // error the model can word.
        if (!session)
            throw RoomManagementError::unavailable();
        return session->createAgent(std::move(name));
    }};
}

FirstAgentModel::FirstAgentModel(FirstAgentLinks links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
}

void FirstAgentModel::setName(QString name)
{
    if (name == m_name)
        return;
    m_name = std::move(name);
    Q_EMIT changed();
}

void FirstAgentModel::create()
{
    if (m_creating || !m_links.create)
        return;
    m_creating = true;
    m_message.reset();
    Q_EMIT changed();
    // Not kept: the creation runs to its end even when the welcome goes away with the new teammate.
    createIn(QPointer(this), m_links, m_name);
}

QCoro::Task<> FirstAgentModel::createIn(QPointer<FirstAgentModel> self, FirstAgentLinks links, QString name)
{
    std::optional<QString> message;
    bool created = false;
    try {
        // The call belongs inside the try: a missing session throws right here, before there is a
        // task to await.
        auto creating = links.create(name);
        const AgentCreation creation = co_await std::move(creating);
        message = creation.nameWarning;
        created = true;
    } catch (...) {
        message = RoomManagementError::sentence(std::current_exception());
    }
    // The model may have been destroyed during the wait.
    if (!self)
        co_return;
    self->m_message = message;
    if (created && !message)
        self->m_name.clear();
    // Stays true once set, even if a later creation fails.
    self->m_created = self->m_created || created;
    self->m_creating = false;
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_FirstAgentModel.cpp"
