#pragma once

// What sits between Memory and the rest of the phone app: whether the feature exists in this build and
// version, the on/off value of the listen control, and the content of the live activity shown while
// Memory listens or is paused. Reading the version, the arguments and the settings, and showing the live
// activity, are the app's; these are only the decisions.

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Memory/MemoryListenMachine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

class KeyValueStore;

namespace MemoryFeature {

inline constexpr std::string_view firstReleaseVersion = "1.1";
inline constexpr std::string_view launchArgument = "-memory-enabled";
inline constexpr std::string_view debugToggleKey = "com.tarsel.companion.memory.debug-enabled";
inline constexpr std::string_view consentKey = "com.tarsel.companion.memory.consent-accepted";

enum class Build { debug, release };

// A debug build follows its own switch or the launch argument; a release build follows its version only.
bool isEnabled(Build build, const QString &marketingVersion, const QStringList &arguments, bool debugToggle);
bool showsDebugToggle(Build build);

} // namespace MemoryFeature

// The listen control's value, kept as a JSON Boolean under one key of the settings store.
namespace MemoryControlState {

inline constexpr std::string_view isOnKey = "memory.control.isOn";
inline constexpr std::string_view controlKind = "com.tarsel.companion.memory-listen";

// No store reads as off.
bool isOn(const KeyValueStore *store);
// Whether anything was written: nothing without a store or when the stored value already equals `on`.
bool set(bool on, KeyValueStore *store);

} // namespace MemoryControlState

struct MemoryActivityContent {
    enum class Status { listening, paused };

    Status status = Status::listening;
    QString detail;
    QDateTime onSince;
    bool canResume = false;

    bool operator==(const MemoryActivityContent &) const = default;

    // Nothing while Memory is off or refused: no live activity then.
    static std::optional<MemoryActivityContent> make(const MemoryListenMachine::Phase &phase, bool collecting,
                                                     const QDateTime &onSince, bool canRecordInBackground);

    // Exactly the four keys; all required.
    static MemoryActivityContent fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

template <> struct EnumText<MemoryActivityContent::Status> {
    static constexpr std::string_view typeName = "MemoryActivityContent.Status";
    static constexpr std::array names{
        std::pair{MemoryActivityContent::Status::listening, std::string_view("listening")},
        std::pair{MemoryActivityContent::Status::paused, std::string_view("paused")},
    };
};

// Shows the live activity; told only when its content changes (nothing: end the activity).
class MemoryActivityPresenter {
public:
    virtual ~MemoryActivityPresenter() = default;
    virtual void present(const std::optional<MemoryActivityContent> &content) = 0;
};

} // namespace ZuzodozizOrir
