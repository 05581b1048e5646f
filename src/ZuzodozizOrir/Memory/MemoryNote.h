#pragma once

// The records of Memory: conversation notes cut from recognised speech, and the one JSON form in which a
// note is stored. Reading is strict in values and lenient in keys: a required key that is missing or
// null, a value of the wrong type or an unknown enumeration text refuses the whole note; keys the record
// does not know are ignored; an optional key that is absent or null reads as absent and is never written
// as null.

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

enum class MemoryCaptureSource { iPhone, watch, bluetoothMic, tarselOS };

template <> struct EnumText<MemoryCaptureSource> {
    static constexpr std::string_view typeName = "MemoryCaptureSource";
    static constexpr std::array names{
        std::pair{MemoryCaptureSource::iPhone, std::string_view("iPhone")},
        std::pair{MemoryCaptureSource::watch, std::string_view("watch")},
        std::pair{MemoryCaptureSource::bluetoothMic, std::string_view("bluetoothMic")},
        std::pair{MemoryCaptureSource::tarselOS, std::string_view("tarselOS")},
    };
};

// Who produced a todo, and who wrote a note's title and summary.
enum class MemoryOrigin { heuristic, onDeviceModel, user };

template <> struct EnumText<MemoryOrigin> {
    static constexpr std::string_view typeName = "MemoryTodo.Origin";
    static constexpr std::array names{
        std::pair{MemoryOrigin::heuristic, std::string_view("heuristic")},
        std::pair{MemoryOrigin::onDeviceModel, std::string_view("onDeviceModel")},
        std::pair{MemoryOrigin::user, std::string_view("user")},
    };
};

enum class MemoryFactOrigin { heuristic, user };

template <> struct EnumText<MemoryFactOrigin> {
    static constexpr std::string_view typeName = "MemoryFact.Origin";
    static constexpr std::array names{
        std::pair{MemoryFactOrigin::heuristic, std::string_view("heuristic")},
        std::pair{MemoryFactOrigin::user, std::string_view("user")},
    };
};

// Which date texts a read accepts: any internet date-time, or only the stores' own form (whole seconds in
// UTC with "Z"), which the stores insist on so that a hand-edited fraction is noticed, not silently cut.
enum class MemoryDateForm { anyInternetDateTime, wholeSecondsUtc };

// Thrown by toJson() when a value has no JSON form (a voice statistic that is not finite); nothing is
// written then.
class MemoryEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MemoryTodo {
    using Origin = MemoryOrigin;

    QString text;
    Origin origin = Origin::heuristic;
    bool done = false;
    std::optional<QString> boardTaskID;

    bool operator==(const MemoryTodo &) const = default;

    static MemoryTodo fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// Voice statistics of one stretch of speech (how they are measured belongs to speaker matching).
struct MemoryVoiceSignature {
    double pitchLogMedian = 0;
    double pitchLogSpread = 0;
    double jitterMedian = 0;
    double shimmerMedian = 0;
    double voicedRatio = 0;
    qint64 voicedFrameCount = 0;

    bool operator==(const MemoryVoiceSignature &) const = default;

    static MemoryVoiceSignature fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

struct MemoryFact {
    using Origin = MemoryFactOrigin;

    QUuid id;
    QString text;
    Origin origin = Origin::heuristic;

    bool operator==(const MemoryFact &) const = default;

    static MemoryFact fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

struct MemoryFragment {
    QUuid id;
    QString text;
    QDateTime startedAt;
    QDateTime endedAt;
    MemoryCaptureSource source = MemoryCaptureSource::iPhone;
    std::optional<QString> speakerID;
    std::optional<MemoryVoiceSignature> voiceSignature;

    // A fragment never ends before it starts: an earlier end is raised to the start. A fragment read
    // from JSON keeps its stored dates as they are.
    static MemoryFragment make(QUuid id, QString text, QDateTime startedAt, QDateTime endedAt,
                               MemoryCaptureSource source, std::optional<QString> speakerID = std::nullopt,
                               std::optional<MemoryVoiceSignature> voiceSignature = std::nullopt);

    bool operator==(const MemoryFragment &) const = default;

    static MemoryFragment fromJson(const nlohmann::json &value,
                                   MemoryDateForm dates = MemoryDateForm::anyInternetDateTime);
    nlohmann::json toJson() const;
};

struct MemoryNote {
    static constexpr qint64 currentSchemaVersion = 1;

    // A note read from a file keeps whatever version it holds and writes it back unchanged.
    qint64 schemaVersion = currentSchemaVersion;
    QUuid id;
    QDateTime startedAt;
    QDateTime endedAt;
    QList<MemoryCaptureSource> sources;
    QString transcript;
    std::optional<QList<MemoryFact>> memories;
    std::optional<QList<MemoryFragment>> fragments;
    std::optional<QList<QString>> localAudioFiles;
    std::optional<QString> driveMemoryID;
    std::optional<QString> driveAccountUserID;
    std::optional<bool> driveUploadPending;
    std::optional<QString> title;
    std::optional<QString> summary;
    QList<MemoryTodo> todos;
    std::optional<MemoryOrigin> summaryOrigin;

    // Seconds from start to end; negative when stored dates are in the wrong order.
    double duration() const;

    bool operator==(const MemoryNote &) const = default;

    static MemoryNote fromJson(const nlohmann::json &value,
                               MemoryDateForm dates = MemoryDateForm::anyInternetDateTime);
    // Compact keys in ascending order (nlohmann's object is ordered), dates in whole UTC seconds with "Z",
    // ids in upper case. Throws MemoryEncodingError for a voice statistic that is not finite.
    nlohmann::json toJson() const;
};

namespace MemoryJson {
// The stored forms that the Memory stores share.
nlohmann::json writeDate(const QDateTime &date);
nlohmann::json writeUuid(const QUuid &id);
QUuid readUuid(const nlohmann::json &value);
QDateTime readDate(const nlohmann::json &value, MemoryDateForm form);
} // namespace MemoryJson

} // namespace ZuzodozizOrir
