/*
 * Builds a compact picture of the fleet, carries it as JSON through a key-value store, and judges
 * its age on reading. `fleetSnapshot` fills it from the companion state and a mood, `publish`
 * writes it, and `readFresh` decodes it and drops it once it reaches the maximum age.
 * `refreshDelay` works from the same age limit, telling how long an unchanged picture can wait.
 * Decoding is strict: a malformed required field or bot refuses the whole snapshot.
 */
#include "ZuzodozizOrir/Fleet/FleetSnapshot.h"

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Store/CompanionState.h"
#include "ZuzodozizOrir/WatchHandoff/CompanionHandoff.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ZuzodozizOrir {

namespace {

using nlohmann::json;

// A missing field and one of another type both give no value, so callers need a single test for
// either.
std::optional<QString> text(const json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

FleetSnapshot FleetSnapshot::make(QString moodState, QString moodLabel, int pendingApprovalCount,
                                  QList<FleetBotSnapshot> bots, QDateTime now)
{
    return {currentVersion,
            std::move(now),
            std::move(moodState),
            std::move(moodLabel),
            std::max(0, pendingApprovalCount),
            std::move(bots)};
}

std::optional<QString> FleetSnapshot::pendingRequestLabel() const
{
    // "sleepy" is the state that an offline mood yields; no request count is offered then, even if
    // approvals are pending.
    if (moodState == u"sleepy" || pendingApprovalCount <= 0)
        return std::nullopt;
    if (pendingApprovalCount == 1)
        return QStringLiteral("1 request");
    return QString::number(pendingApprovalCount) + QStringLiteral(" requests");
}

// Leaves out version and generatedAt: two snapshots taken at different times count as the same
// when they would look the same.
bool FleetSnapshot::hasSamePresentation(const FleetSnapshot &other) const
{
    return moodState == other.moodState && moodLabel == other.moodLabel &&
           pendingApprovalCount == other.pendingApprovalCount && bots == other.bots;
}

std::optional<double> FleetSnapshot::refreshDelay(const std::optional<FleetSnapshot> &previous,
                                                  const QDateTime &now) const
{
    // No delay is given when there is no earlier snapshot or the content has changed; only an
    // unchanged one has a wait to compute.
    if (!previous || !hasSamePresentation(*previous))
        return std::nullopt;
    const double elapsed = double(previous->generatedAt.msecsTo(now)) / 1000.0;
    // The previous snapshot is dated after `now`, as when the clock was set back; the wait is held
    // to one full period instead of growing beyond it.
    if (elapsed < 0)
        return double(maxAgeSeconds);
    // What is left of the period: 40 seconds after the previous snapshot this is maxAgeSeconds -
    // 40, and it stays at 0 once the period is over.
    return std::max(0.0, maxAgeSeconds - elapsed);
}

QByteArray FleetSnapshot::encoded() const
{
    json list = json::array();
    for (const FleetBotSnapshot &bot : bots)
        list.push_back({{"id", bot.id.toStdString()},
                        {"name", bot.name.toStdString()},
                        {"color", bot.color.toStdString()},
                        {"state", bot.state.toStdString()},
                        {"line", bot.line.toStdString()}});
    const json value = {{"version", version},
                        {"generatedAt", CompanionHandoffCodec::referenceSeconds(generatedAt)},
                        {"moodState", moodState.toStdString()},
                        {"moodLabel", moodLabel.toStdString()},
                        {"pendingApprovalCount", pendingApprovalCount},
                        {"bots", list}};
    return QByteArray::fromStdString(value.dump());
}

std::optional<FleetSnapshot> FleetSnapshot::decode(const QByteArray &data)
{
    // Parses without exceptions: malformed data becomes a discarded value, which the object test
    // refuses.
    const json value = json::parse(data.toStdString(), nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    const auto version = value.find("version");
    const auto generatedAt = value.find("generatedAt");
    const auto count = value.find("pendingApprovalCount");
    const auto bots = value.find("bots");
    const auto moodState = text(value, "moodState");
    const auto moodLabel = text(value, "moodLabel");
    if (version == value.end() || !version->is_number_integer() || generatedAt == value.end() ||
        !generatedAt->is_number() || !std::isfinite(generatedAt->get<double>()) || !moodState || !moodLabel ||
        bots == value.end() || !bots->is_array())
        return std::nullopt;
    int pending = 0;
    // The count may be absent or null and then reads as 0, but a present value of another type
    // refuses the snapshot.
    if (count != value.end() && !count->is_null()) {
        if (!count->is_number_integer())
            return std::nullopt;
        // Clamped before narrowing to int: -3 becomes 0, and a value above INT_MAX becomes
        // INT_MAX.
        pending = int(std::clamp<long long>(count->get<long long>(), 0, INT_MAX));
    }
    FleetSnapshot snapshot;
    snapshot.version = int(std::clamp<long long>(version->get<long long>(), INT_MIN, INT_MAX));
    snapshot.generatedAt = CompanionHandoffCodec::fromReferenceSeconds(generatedAt->get<double>());
    snapshot.moodState = *moodState;
    snapshot.moodLabel = *moodLabel;
    snapshot.pendingApprovalCount = pending;
    for (const json &bot : *bots) {
        if (!bot.is_object())
            return std::nullopt;
        const auto id = text(bot, "id"), name = text(bot, "name"), color = text(bot, "color"),
                   state = text(bot, "state"), line = text(bot, "line");
        // All five texts are required, though they may be empty, as the line of an idle bot is.
        if (!id || !name || !color || !state || !line)
            return std::nullopt;
        snapshot.bots.append({*id, *name, *color, *state, *line});
    }
    return snapshot;
}

QString fleetBotState(const Bot &bot)
{
    // An expression set on the bot overrides what its busy and unread flags would say.
    if (bot.mascotExpression && !bot.mascotExpression->isEmpty())
        return *bot.mascotExpression;
    if (bot.busy.value_or(false))
        return QStringLiteral("working");
    if (bot.unread)
        return QStringLiteral("notifying");
    return QStringLiteral("idle");
}

QString fleetLine(const Bot &bot)
{
    // Goes by the resulting state first, so a busy bot whose expression is "idle" gets no line,
    // and one with another expression still gets its working line.
    const QString state = fleetBotState(bot);
    if (state == u"idle" || state == u"sleeping")
        return {};
    if (bot.busy.value_or(false))
        return QStringLiteral("Working \u2014 ") + bot.name;
    if (bot.unread)
        return QStringLiteral("Done \u2014 ") + bot.name + QStringLiteral(" has news");
    return {};
}

FleetSnapshot fleetSnapshot(const CompanionState &state, const FleetMood &mood, QDateTime now)
{
    QList<FleetBotSnapshot> bots;
    for (const Bot &bot : state.bots) {
        // Skipped before the limit is tested, so hidden bots do not use up places in the snapshot.
        if (bot.hidden.value_or(false))
            continue;
        if (bots.size() == FleetSnapshot::maxBots)
            break;
        bots.append({bot.id, bot.name, bot.color, fleetBotState(bot), fleetLine(bot)});
    }
    // Counts every pending approval, including several in one thread, whereas `fleetUpdates` lists
    // such a thread once.
    return FleetSnapshot::make(mood.state(), mood.label(), int(state.pendingApprovals().size()),
                               std::move(bots), std::move(now));
}

namespace FleetSnapshotStore {

void publish(const FleetSnapshot &snapshot, KeyValueStore *defaults)
{
    // Without a store, publishing does nothing, and reading likewise gives no snapshot.
    if (defaults)
        defaults->setValue(QString::fromLatin1(key), snapshot.encoded());
}

std::optional<FleetSnapshot> read(const KeyValueStore *defaults)
{
    if (!defaults)
        return std::nullopt;
    const std::optional<QByteArray> data = defaults->value(QString::fromLatin1(key));
    if (!data)
        return std::nullopt;
    return FleetSnapshot::decode(*data);
}

std::optional<FleetSnapshot> readFresh(const QDateTime &now, const KeyValueStore *defaults)
{
    std::optional<FleetSnapshot> snapshot = read(defaults);
    if (!snapshot)
        return std::nullopt;
    const qint64 elapsedMs = snapshot->generatedAt.msecsTo(now);
    // The limit itself is already too old: a snapshot aged exactly maxAgeSeconds is dropped, the
    // same moment at which `refreshDelay` reaches 0.
    if (elapsedMs >= qint64(FleetSnapshot::maxAgeSeconds) * 1000)
        return std::nullopt;
    return snapshot;
}

} // namespace FleetSnapshotStore

} // namespace ZuzodozizOrir
