#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QList>
#include <QString>

#include <exception>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// A partial update of a room: only what changes is present.
struct RoomChanges {
    std::optional<QString> name;
    std::optional<QString> bulletin;
    std::optional<QList<QString>> memberIds;

    bool isEmpty() const { return !name && !bulletin && !memberIds; }
    // The request body: only the present keys "name", "bulletin" and "memberIds".
    nlohmann::json body() const;
    bool operator==(const RoomChanges &) const = default;
};

// The editable form of a room; the goal is saved as the room's bulletin.
struct RoomDraft {
    QString name;
    QString goal;
    QList<QString> memberIds;

    static constexpr int maximumNameLength = 100;
    static constexpr int maximumGoalLength = 4000;
    static constexpr int minimumMembersToCreate = 2;
    static constexpr int minimumMembersToKeep = 1;

    static RoomDraft fromRoom(const ZuzodozizOrir::Room &room)
    {
        return {room.name, room.bulletin, room.memberIds};
    }

    QString trimmedName() const;
    QString trimmedGoal() const;
    bool contains(const QString &id) const { return memberIds.contains(id); }
    // Removes the first occurrence, or appends at the end.
    void toggle(const QString &id);

    // The teammates that may join rooms: every one not hidden, in fleet order.
    static QList<ZuzodozizOrir::Bot> candidates(const ZuzodozizOrir::Fleet &fleet);
    // The first validation sentence that applies, or nothing.
    std::optional<QString> problem(int minimumMembers, const ZuzodozizOrir::Fleet &fleet) const;
    // What turns `room` into this draft.
    RoomChanges changes(const ZuzodozizOrir::Room &room) const;

    bool operator==(const RoomDraft &) const = default;
};

struct RoomCreation {
    ZuzodozizOrir::Room room;
    std::optional<QString> goalWarning;
    bool operator==(const RoomCreation &) const = default;
};

struct AgentCreation {
    ZuzodozizOrir::Bot bot;
    std::optional<QString> nameWarning;
    bool operator==(const AgentCreation &) const = default;
};

// Why managing a room or an agent did not happen; `description()` is the sentence for the user.
class RoomManagementError : public std::exception {
public:
    enum class Kind { invalid, failed, unavailable };

    static RoomManagementError invalid(QString text) { return {Kind::invalid, std::move(text)}; }
    static RoomManagementError failed(QString text) { return {Kind::failed, std::move(text)}; }
    static RoomManagementError unavailable() { return {Kind::unavailable, {}}; }

    Kind kind() const { return m_kind; }
    QString description() const;
    // The sentence a sheet shows for any failure of a room or teammate change: this error's own description,
    // or, for anything else or nothing at all (the connection, an unreadable answer), the one asking to check
    // the sidebar.
    static QString sentence(const std::exception_ptr &failure);
    const char *what() const noexcept override { return "RoomManagementError"; }
    bool operator==(const RoomManagementError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    RoomManagementError(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }
    Kind m_kind;
    QString m_text;
};

} // namespace TarselMacCore
