/*
 * Decides whether Memory is available in a build, stores the user's on/off choice and turns the
 * listening phase into the status content to display. These parts share no state: isEnabled does
 * not look at the stored choice, and the content depends only on the arguments given to make. The
 * content's JSON form uses the same four keys in both directions, and reading requires each of
 * them.
 */
#include "ZuzodozizOrir/Memory/MemoryFeature.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

namespace ZuzodozizOrir {

namespace {

QString text(std::string_view value)
{
    // A string_view need not end in NUL, so the length is passed along.
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
}

// Major and minor of a version text whose every "."-separated part is a decimal integer.
std::optional<std::pair<qint64, qint64>> majorMinor(const QString &version)
{
    // Later parts are checked but not returned: "1.2.3" gives 1 and 2, while "1", "1..2" and
    // "1.2b" give nothing.
    const QStringList parts = version.split(u'.');
    if (parts.size() < 2)
        return std::nullopt;
    QList<qint64> numbers;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        // toLongLong alone would also accept a sign, as in "+1", so the digits are checked first.
        // What can still fail below is a number too large for 64 bits.
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        bool ok = false;
        numbers.append(part.toLongLong(&ok));
        if (!ok)
            return std::nullopt;
    }
    return std::pair{numbers[0], numbers[1]};
}

bool includesMemory(const QString &version)
{
    const auto usable = majorMinor(version);
    const auto first = majorMinor(text(MemoryFeature::firstReleaseVersion));
    if (!usable || !first)
        return false;
    // Parts compare as numbers, not text. With a first release of 2.3, for example, 2.10 and 3.0
    // include the feature and 2.2 does not.
    return usable->first > first->first || (usable->first == first->first && usable->second >= first->second);
}

} // namespace

bool MemoryFeature::isEnabled(Build build, const QString &marketingVersion, const QStringList &arguments,
                              bool debugToggle)
{
    // In a debug build the version plays no part; in any other build the toggle and the launch
    // argument have no effect.
    if (build == Build::debug)
        return debugToggle || arguments.contains(text(launchArgument));
    return includesMemory(marketingVersion);
}

bool MemoryFeature::showsDebugToggle(Build build)
{
    return build == Build::debug;
}

bool MemoryControlState::isOn(const KeyValueStore *store)
{
    if (!store)
        return false;
    const auto stored = store->value(text(isOnKey));
    // Only the exact bytes "true" mean on; a missing or different value reads as off.
    return stored && *stored == "true";
}

bool MemoryControlState::set(bool on, KeyValueStore *store)
{
    if (!store)
        return false;
    const QByteArray wanted = on ? "true" : "false";
    // An unchanged value is not written again, so false can mean "nothing to do" as well as "not
    // stored". A missing value differs from "false", so a first switch-off is still written.
    if (store->value(text(isOnKey)) == wanted)
        return false;
    return store->setValue(text(isOnKey), wanted);
}

std::optional<MemoryActivityContent> MemoryActivityContent::make(const MemoryListenMachine::Phase &phase,
                                                                 bool collecting, const QDateTime &onSince,
                                                                 bool canRecordInBackground)
{
    using Kind = MemoryListenMachine::Phase::Kind;
    using Reason = MemoryListenMachine::PauseReason;
    switch (phase.kind) {
    case Kind::off:
    case Kind::refused:
        return std::nullopt;
    // Starting already reports the listening status; only the detail text tells them apart.
    case Kind::starting:
        return MemoryActivityContent{Status::listening, u"Starting\u2026"_qs, onSince, false};
    case Kind::listening:
        return MemoryActivityContent{Status::listening,
                                     collecting ? u"Hearing a conversation"_qs : u"Waiting for speech"_qs,
                                     onSince, false};
    case Kind::paused:
        break;
    }
    QString detail;
    // A new pause reason needs its own case here, or the detail stays empty.
    switch (phase.reason) {
    case Reason::user:
        detail = u"Paused"_qs;
        break;
    case Reason::interruption:
        detail = u"Paused for a call or alarm"_qs;
        break;
    case Reason::background:
        detail = u"Paused when you left Tarsel"_qs;
        break;
    case Reason::microphoneInUse:
        detail = u"Paused while Walkie uses the mic"_qs;
        break;
    case Reason::noInput:
        detail = u"No microphone connected"_qs;
        break;
    }
    // The reason does not affect whether resuming is offered; that follows canRecordInBackground
    // alone.
    return MemoryActivityContent{Status::paused, detail, onSince, canRecordInBackground};
}

MemoryActivityContent MemoryActivityContent::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::required<Status>(value, "status"), Json::required<QString>(value, "detail"),
            Json::required<QDateTime>(value, "onSince"), Json::required<bool>(value, "canResume")};
}

nlohmann::json MemoryActivityContent::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "canResume", canResume);
    Json::put(object, "detail", detail);
    Json::put(object, "onSince", onSince);
    Json::put(object, "status", status);
    return object;
}

} // namespace ZuzodozizOrir
