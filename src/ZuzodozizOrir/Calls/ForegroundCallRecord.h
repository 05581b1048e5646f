#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// The latest message the phone sent during a call and the teammate's work on it. Read strictly in its
// values, leniently in its keys; the phone never builds one of its own.
struct ForegroundCallTurn {
    enum class State { starting, working, completed, failed, uncertain, cancelled };

    QString requestId;
    State state = State::starting;
    std::optional<QString> messageId;
    std::optional<QString> reply;
    std::optional<QString> error;

    // Finished turns let the next message go; open ones hold it back.
    bool isFinished() const;

    bool operator==(const ForegroundCallTurn &) const = default;
    static ForegroundCallTurn fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The computer's record of one foreground call; the computer is the only authority on it.
struct ForegroundCallRecord {
    enum class State { ringing, connected, ended };

    QString id;
    QString botId;
    QString threadId;
    State state = State::ringing;
    qint64 revision = 0;
    double expiresAt = 0;
    std::optional<QString> endReason;
    std::optional<ForegroundCallTurn> turn;

    bool operator==(const ForegroundCallRecord &) const = default;
    static ForegroundCallRecord fromJson(const nlohmann::json &value);
    // Every call route answers {"call": record}; other keys of the envelope are ignored.
    static ForegroundCallRecord fromEnvelope(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

template <> struct EnumText<ForegroundCallRecord::State> {
    static constexpr std::string_view typeName = "ForegroundCallRecord.State";
    static constexpr std::array names{
        std::pair{ForegroundCallRecord::State::ringing, std::string_view("ringing")},
        std::pair{ForegroundCallRecord::State::connected, std::string_view("connected")},
        std::pair{ForegroundCallRecord::State::ended, std::string_view("ended")}};
};

template <> struct EnumText<ForegroundCallTurn::State> {
    static constexpr std::string_view typeName = "ForegroundCallTurn.State";
    static constexpr std::array names{
        std::pair{ForegroundCallTurn::State::starting, std::string_view("starting")},
        std::pair{ForegroundCallTurn::State::working, std::string_view("working")},
        std::pair{ForegroundCallTurn::State::completed, std::string_view("completed")},
        std::pair{ForegroundCallTurn::State::failed, std::string_view("failed")},
        std::pair{ForegroundCallTurn::State::uncertain, std::string_view("uncertain")},
        std::pair{ForegroundCallTurn::State::cancelled, std::string_view("cancelled")}};
};

} // namespace ZuzodozizOrir
