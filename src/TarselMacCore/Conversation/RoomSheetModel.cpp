/*
 * Runs a room sheet: edits go into a draft, the footer is worked out afresh from the draft, the
 * fleet and the request state, and a request's outcome comes back as an error, a warning or a
 * close signal. The setters and the fleet's own signal emit `changed`, after which readers call
 * the const methods; those cache nothing. primary() obeys what footer() allows, start() marks the
 * sheet busy, and runIn() works on copies, returning to the model through a guarded pointer once
 * the request has ended.
 */
#include "TarselMacCore/Conversation/RoomSheetModel.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"

namespace TarselMacCore {

using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Room;

RoomLinks RoomLinks::of(LiveSessionModel *live)
{
    // Without a session the fleet is null and the three functions are empty; runIn() tests for
    // that before it calls one.
    if (!live)
        return {};
    QPointer<LiveSessionModel> session(live);
    return {live->fleetStore(),
            [session](RoomDraft draft) -> QCoro::Task<RoomCreation> {
                // With no co_await or co_return, this lambda is a plain function: the throw leaves
                // the call itself, not a task. runIn() therefore makes the call inside its try
                // block as well.
                if (!session)
                    throw RoomManagementError::unavailable();
                return session->createRoom(std::move(draft));
            },
            [session](QString id, RoomDraft draft) -> QCoro::Task<Room> {
                if (!session)
                    throw RoomManagementError::unavailable();
                return session->updateRoom(std::move(id), std::move(draft));
            },
            [session](QString id) -> QCoro::Task<> {
                if (!session)
                    throw RoomManagementError::unavailable();
                return session->deleteRoom(std::move(id));
            }};
}

// m_room is declared before m_draft, so it is already filled when the draft is built from it.
RoomSheetModel::RoomSheetModel(RoomLinks links, std::optional<Room> room, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_room(std::move(room))
    , m_draft(m_room ? RoomDraft::fromRoom(*m_room) : RoomDraft{})
{
    // The problem and the settings sheet's comparison read the fleet as it is now.
    if (m_links.fleet)
        connect(m_links.fleet, &FleetStore::assigned, this, &RoomSheetModel::changed);
}

void RoomSheetModel::setName(const QString &name)
{
    // An unchanged name emits nothing, so a text field that writes back what it was just given
    // does not start a loop of signals.
    if (name == m_draft.name || formDisabled())
        return;
    m_draft.name = name;
    Q_EMIT changed();
}

void RoomSheetModel::setGoal(const QString &goal)
{
    if (goal == m_draft.goal || formDisabled())
        return;
    m_draft.goal = goal;
    Q_EMIT changed();
}

void RoomSheetModel::toggleMember(const QString &id)
{
    if (formDisabled() || membersLocked())
        return;
    m_draft.toggle(id);
    Q_EMIT changed();
}

QList<Bot> RoomSheetModel::candidates() const
{
    if (!m_links.fleet)
        return {};
    const ZuzodozizOrir::Fleet &fleet = m_links.fleet->fleet();
    QList<Bot> result = RoomDraft::candidates(fleet);
    if (!m_room)
        return result;
    // Walks the fleet, not the draft, so additions keep fleet order. With A and B visible and
    // hidden C in the draft, the result is A, B, C; once C leaves the draft, the next call omits
    // it.
    for (const Bot &bot : fleet.bots) {
        const bool listed =
            std::any_of(result.cbegin(), result.cend(), [&](const Bot &other) { return other.id == bot.id; });
        if (!listed && m_draft.contains(bot.id))
            result.append(bot);
    }
    return result;
}

bool RoomSheetModel::membersLocked() const
{
    // An unset `dm` counts as an ordinary room, whose members may change.
    return m_room && m_room->dm.value_or(false);
}

Room RoomSheetModel::currentRoom() const
{
    if (m_room && m_links.fleet) {
        for (const Room &room : m_links.fleet->fleet().groups) {
            if (room.id == m_room->id)
                return room;
        }
    }
    return m_room.value_or(Room{});
}

std::optional<QString> RoomSheetModel::problem() const
{
    // Without a fleet the draft is checked against an empty one, so the check itself still runs.
    const ZuzodozizOrir::Fleet fleet = m_links.fleet ? m_links.fleet->fleet() : ZuzodozizOrir::Fleet{};
    return m_draft.problem(m_room ? RoomDraft::minimumMembersToKeep : RoomDraft::minimumMembersToCreate,
                           fleet);
}

RoomSheetFooter RoomSheetModel::footer() const
{
    RoomSheetFooter footer;
    const std::optional<QString> problem = this->problem();
    footer.isSaving = m_saving;
    if (!m_room) {
        // The order matters: a goal warning outranks an error, and an error outranks advice about
        // the draft.
        footer.hint = m_warning ? m_warning : m_error ? m_error : problem;
        footer.isWarning = m_warning || m_error;
        footer.primaryTitle = m_warning ? QStringLiteral("Done") : QStringLiteral("Create room");
        // A warning keeps the button enabled whatever the draft looks like, since "Done" must stay
        // reachable on the locked form.
        footer.primaryDisabled = !m_warning && (problem || m_saving);
        footer.showsCancel = !m_warning;
        return footer;
    }
    footer.hint = m_error ? m_error : problem;
    footer.isWarning = m_error.has_value();
    footer.primaryTitle = QStringLiteral("Save");
    // Compares with the live room, not the copy from opening: if the room is meanwhile renamed to
    // the draft's name, that edit no longer counts as a change.
    footer.primaryDisabled = problem || m_saving || m_draft.changes(currentRoom()).isEmpty();
    footer.showsCancel = true;
    return footer;
}

void RoomSheetModel::primary()
{
    if (footer().primaryDisabled)
        return;
    // The room already exists at this point; going on to start() would create a second one.
    if (m_warning) {
        Q_EMIT closeRequested();
        return;
    }
    start(m_room ? Operation::save : Operation::create);
}

void RoomSheetModel::deleteRoom()
{
    if (m_room)
        start(Operation::remove);
}

void RoomSheetModel::start(Operation operation)
{
    m_saving = true;
    m_error.reset();
    Q_EMIT changed();
    // Not kept: the request ends on its own even when the sheet closes first.
    runIn(QPointer(this), m_links, operation, m_draft, m_room ? m_room->id : QString());
}

// Static and by value, because the model may be destroyed while the request is suspended; nothing
// here may rely on `this`.
QCoro::Task<> RoomSheetModel::runIn(QPointer<RoomSheetModel> self, RoomLinks links, Operation operation,
                                    RoomDraft draft, QString roomId)
{
    std::optional<QString> failure;
    std::optional<QString> warning;
    if (!links.create || !links.update || !links.remove) {
        failure = RoomManagementError::unavailable().description();
    } else {
        try {
            switch (operation) {
            case Operation::create: {
                auto creating = links.create(draft);
                const RoomCreation creation = co_await std::move(creating);
                // The creation itself succeeded, so a missing goal is carried as a warning and not
                // as a failure.
                warning = creation.goalWarning;
                break;
            }
            case Operation::save: {
                auto saving = links.update(roomId, draft);
                co_await std::move(saving);
                break;
            }
            case Operation::remove: {
                auto deleting = links.remove(roomId);
                co_await std::move(deleting);
                break;
            }
            }
        } catch (...) {
            failure = RoomManagementError::sentence(std::current_exception());
        }
    }
    // The sheet may have gone during the wait, so this test has to come before the first use of
    // the model.
    if (!self)
        co_return;
    self->m_saving = false;
    if (failure)
        self->m_error = failure;
    else if (warning)
        self->m_warning = warning;
    Q_EMIT self->changed();
    if (!failure && !warning)
        Q_EMIT self->closeRequested();
}

} // namespace TarselMacCore

#include "moc_RoomSheetModel.cpp"
