#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QString>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// The moments at which the glance gives a tactile signal.
enum class FleetHapticEvent { approvalArrived, approvalAnswered, replyArrived, settled, startedWorking };

template <> struct EnumText<FleetHapticEvent> {
    static constexpr std::string_view typeName = "FleetHapticEvent";
    static constexpr std::array names{
        std::pair{FleetHapticEvent::approvalArrived, std::string_view("approvalArrived")},
        std::pair{FleetHapticEvent::approvalAnswered, std::string_view("approvalAnswered")},
        std::pair{FleetHapticEvent::replyArrived, std::string_view("replyArrived")},
        std::pair{FleetHapticEvent::settled, std::string_view("settled")},
        std::pair{FleetHapticEvent::startedWorking, std::string_view("startedWorking")}};
};

// Compares each observation of the fleet's counts with the one before and names at most one event.
class FleetHapticPlanner {
public:
    // The first observation (after creation or reset) only records. Approvals first, then replies, then
    // the working count falling to or rising from zero.
    std::optional<FleetHapticEvent> observe(int approvals, int working, int replies);
    void reset() { m_baseline.reset(); }

private:
    struct Counts {
        int approvals, working, replies;
    };
    std::optional<Counts> m_baseline;
};

// The rows of the fleet list that can take the focus.
struct FleetFocusRow {
    enum class Kind { mascot, approval, bot, room, assistant, settings };

    Kind kind = Kind::mascot;
    QString first;  // the thread of an approval, the id of a bot or room
    QString second; // the message of an approval

    static FleetFocusRow mascot() { return {Kind::mascot, {}, {}}; }
    static FleetFocusRow approval(QString threadId, QString messageId)
    {
        return {Kind::approval, std::move(threadId), std::move(messageId)};
    }
    static FleetFocusRow bot(QString id) { return {Kind::bot, std::move(id), {}}; }
    static FleetFocusRow room(QString id) { return {Kind::room, std::move(id), {}}; }
    static FleetFocusRow assistant() { return {Kind::assistant, {}, {}}; }
    static FleetFocusRow settings() { return {Kind::settings, {}, {}}; }

    bool operator==(const FleetFocusRow &) const = default;
};

// Says when the focus moved to another row: the moment for a detent. The first focus after creation,
// reset or a cleared focus only settles.
class FocusDetentTracker {
public:
    bool focus(const std::optional<FleetFocusRow> &row);
    void reset() { m_settled.reset(); }

private:
    std::optional<FleetFocusRow> m_settled;
};

// Plays what the planners decided; the platform's feedback generator stands behind it.
class HapticPlayer {
public:
    virtual ~HapticPlayer() = default;
    virtual void play(FleetHapticEvent event) = 0;
    virtual void detent() = 0;
};

} // namespace ZuzodozizOrir
