#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// A calendar connection the computer runs for one live call: the phone asks, shows the code, and after
// the user approved it on the computer gets a calendar capability exactly once. Read strictly in values,
// leniently in keys.
struct CallCalendarEnrollment {
    enum class State { waiting, approving, ready, consumed, cancelled, expired };

    QString id;
    std::optional<QString> code; // shown as received, never reformatted
    State state = State::waiting;
    double expiresAt = 0; // milliseconds since 1970 UTC
    QString botId;
    QString threadId;
    QString callId;

    // waiting, approving and ready: the phone still asks about it and cancels it when it starts over.
    bool isOpen() const;
    // 8 characters of "0123456789ABCDEFGHJKMNPQRSTVWXYZ", nothing else.
    static bool validCode(QStringView code);

    bool operator==(const CallCalendarEnrollment &) const = default;
    static CallCalendarEnrollment fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

template <> struct EnumText<CallCalendarEnrollment::State> {
    static constexpr std::string_view typeName = "CallCalendarEnrollment.State";
    static constexpr std::array names{
        std::pair{CallCalendarEnrollment::State::waiting, std::string_view("waiting")},
        std::pair{CallCalendarEnrollment::State::approving, std::string_view("approving")},
        std::pair{CallCalendarEnrollment::State::ready, std::string_view("ready")},
        std::pair{CallCalendarEnrollment::State::consumed, std::string_view("consumed")},
        std::pair{CallCalendarEnrollment::State::cancelled, std::string_view("cancelled")},
        std::pair{CallCalendarEnrollment::State::expired, std::string_view("expired")}};
};

// The calendar capability the computer issued, with what it grants. The token is a secret: never logged.
struct CallCalendarIssued {
    struct Grant {
        QString id;
        QString label;
        QString calendarId;   // a prepared plan must name the same calendar
        double expiresAt = 0; // milliseconds since 1970 UTC

        bool operator==(const Grant &) const = default;
        static Grant fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };

    QString token;
    Grant grant;

    // Exactly 64 bytes of UTF-8, each 0-9 or a-f: the only form of a call or calendar capability.
    static bool validToken(QStringView text);
    // The token has its form and the grant has not lapsed by the system clock.
    bool isUsable() const;
    // As isUsable, at `nowMilliseconds` since 1970 UTC.
    bool isUsableAt(double nowMilliseconds) const;

    bool operator==(const CallCalendarIssued &) const = default;
    static CallCalendarIssued fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The answer to every enrollment request: the enrollment as the computer holds it now, and the capability
// only together with the state "consumed", once.
struct CallCalendarEnrollmentReceipt {
    CallCalendarEnrollment enrollment;
    std::optional<CallCalendarIssued> issued;

    bool operator==(const CallCalendarEnrollmentReceipt &) const = default;
    static CallCalendarEnrollmentReceipt fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The live call a calendar connection belongs to. The thread id is never sent, only compared; the call
// capability goes with every calendar request.
struct CallCalendarScope {
    QString botId;
    QString threadId;
    QString callId;
    QString capability;

    bool operator==(const CallCalendarScope &) const = default;
};

} // namespace ZuzodozizOrir
