/*
 * Holds the rules for editing a room: toggling members, validating the form, working out what
 * changed and turning that into a request body. A draft is checked with problem against the
 * current fleet, and changes compares it with the stored room so that body carries just the
 * differing fields. Name and goal are trimmed on the way, so validation and the saved values
 * agree. The error type at the end supplies the sentences shown when such a change fails.
 */
#include "TarselMacCore/Rooms/RoomDraft.h"

#include "TarselMacCore/Transport/FailureSentences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using ZuzodozizOrir::UnicodeText::graphemeCount;
using ZuzodozizOrir::UnicodeText::trimmed;

// Presence decides, not content: an emptied goal is sent as "" and an empty member list as [],
// while an absent field leaves its key out.
nlohmann::json RoomChanges::body() const
{
    nlohmann::json body = nlohmann::json::object();
    if (name)
        body["name"] = name->toStdString();
    if (bulletin)
        body["bulletin"] = bulletin->toStdString();
    if (memberIds) {
        nlohmann::json ids = nlohmann::json::array();
        for (const QString &id : *memberIds)
            ids.push_back(id.toStdString());
        body["memberIds"] = std::move(ids);
    }
    return body;
}

QString RoomDraft::trimmedName() const
{
    return trimmed(name);
}

QString RoomDraft::trimmedGoal() const
{
    return trimmed(goal);
}

void RoomDraft::toggle(const QString &id)
{
    const qsizetype index = memberIds.indexOf(id);
    if (index >= 0)
        memberIds.removeAt(index);
    else
        memberIds.append(id);
}

QList<ZuzodozizOrir::Bot> RoomDraft::candidates(const ZuzodozizOrir::Fleet &fleet)
{
    QList<ZuzodozizOrir::Bot> result;
    for (const auto &bot : fleet.bots) {
        if (!bot.hidden.value_or(false))
            result.append(bot);
    }
    return result;
}

std::optional<QString> RoomDraft::problem(int minimumMembers, const ZuzodozizOrir::Fleet &fleet) const
{
    const QString name = trimmedName();
    if (name.isEmpty())
        return QStringLiteral("Give the group a name.");
    // A name of exactly 100 passes; 101 is refused. Whitespace at the ends does not count, since
    // the trimmed name is measured.
    if (graphemeCount(name) > maximumNameLength)
        return QStringLiteral("Keep the name under ") + QString::number(maximumNameLength) +
               QStringLiteral(" characters.");
    if (graphemeCount(trimmedGoal()) > maximumGoalLength)
        return QStringLiteral("Keep the goal under ") + QString::number(maximumGoalLength) +
               QStringLiteral(" characters.");
    QSet<QString> allowed;
    for (const auto &bot : candidates(fleet))
        allowed.insert(bot.id);
    QSet<QString> seen;
    for (const QString &id : memberIds) {
        // A repeated id gets the same sentence as one that is hidden or gone from the fleet, so
        // past this loop seen holds as many ids as memberIds.
        if (seen.contains(id) || !allowed.contains(id))
            return QStringLiteral("One of the chosen agents is no longer in your fleet.");
        seen.insert(id);
    }
    if (seen.size() >= minimumMembers)
        return std::nullopt;
    if (minimumMembers == 1)
        return QStringLiteral("A group needs at least one agent.");
    return QStringLiteral("Choose at least ") + QString::number(minimumMembers) + QStringLiteral(" agents.");
}

RoomChanges RoomDraft::changes(const ZuzodozizOrir::Room &room) const
{
    RoomChanges changes;
    if (trimmedName() != room.name)
        changes.name = trimmedName();
    // Both sides are trimmed, so stored whitespace around the goal is no change by itself. The
    // name above is compared with the stored one as it stands.
    if (trimmedGoal() != trimmed(room.bulletin))
        changes.bulletin = trimmedGoal();
    // Order counts: toggling a off and on again turns [a, b] into [b, a], which is a change.
    if (memberIds != room.memberIds)
        changes.memberIds = memberIds;
    return changes;
}

QString RoomManagementError::description() const
{
    switch (m_kind) {
    case Kind::invalid:
    case Kind::failed:
        return m_text;
    case Kind::unavailable:
        return QStringLiteral("Sign in to manage groups and agents.");
    }
    // Reached only by a value outside the enumeration; it gives every path a return value.
    return m_text;
}

QString RoomManagementError::sentence(const std::exception_ptr &failure)
{
    // Rethrowing a null exception_ptr is undefined, so nothing at all goes straight to the general
    // sentence.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const RoomManagementError &error) {
            return error.description();
        } catch (...) {
        }
    }
    return failureSentence(FailedOperation::roomManagement, std::optional<TransportFailure>());
}

} // namespace TarselMacCore
