/*
 * Maps a bot's condition to a pose and computes the time-based motion laid over it. flowerState
 * yields a state word, and flowerPoseFor can turn such a word into a pose, first by exact name and
 * then by word family. The FlowerMotion functions keep no state: the same time and seed give the
 * same value.
 */
#include "TarselMacCore/Mascot/FlowerPose.h"

#include "ZuzodozizOrir/Models/Bot.h"

#include <QRegularExpression>

#include <cmath>
#include <numbers>

namespace TarselMacCore {

const QHash<QString, FlowerPose> &flowerPoses()
{
    // Built once; C++ guarantees the first use from several threads waits for it.
    static const QHash<QString, FlowerPose> poses = {
        {QStringLiteral("idle"), {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {QStringLiteral("happy"), {1.72, 0.3, 8, -3.3, 3.3, 0.08, 0.05, -16, 0, -4.8}},
        {QStringLiteral("sad"), {0.6, 0.56, 26, 7.9, 4.2, -0.05, -0.07, -7, 0, 5.7}},
        {QStringLiteral("mad"), {1.85, 0.26, -33, 0.9, 1.3, 0, 0, 5, 0, 1.8}},
        {QStringLiteral("surprised"), {1.34, 1.2, -6, -2.3, 1.1, 0.05, 0.07, 0, 0, -3.1}},
        {QStringLiteral("wink"), {1.32, 0.76, 5, -1.3, 1.8, 0.26, -0.56, -11, 0, -2.4}},
        {QStringLiteral("sleepy"), {1.14, 0.22, 0, 5.3, 0.7, 0, 0, 4, 0, 2.6}},
        {QStringLiteral("smug"), {1.3, 0.42, 18, -1.1, 1.1, 0, 0, -36, 0, -2.2}},
        {QStringLiteral("unsure"), {0.95, 1.02, 4, -0.4, 0.7, 0.24, -0.44, -18, 0, 0}},
        {QStringLiteral("scared"), {0.78, 0.96, -12, -3.3, -1.8, 0, 0, 4, 0, 0}},
        {QStringLiteral("love"), {0.86, 1.28, -14, -1.1, -0.8, 0, 0.06, 0, 0, -3.5}},
        {QStringLiteral("shy"), {0.62, 0.5, 10, 3.1, -0.4, 0, -0.04, 0, 0, 2}},
        {QStringLiteral("sick"), {1.25, 0.34, 20, 4, 1.8, 0, 0, -6, 0, 3.1}},
        {QStringLiteral("thinking"), {1.15, 0.62, 0, 9.2, 0.9, 0, 0, 0, -18.5, 0}},
        {QStringLiteral("focused"), {1.45, 0.5, -12, 0.9, 0.9, 0, 0, 0, 0, 1.1}},
    };
    return poses;
}

bool isFlowerPoseName(const QString &name)
{
    // The match is case-sensitive, while flowerPoseFor lowercases its input first.
    return flowerPoses().contains(name);
}

FlowerPose flowerPoseFor(const std::optional<QString> &name)
{
    // A missing name counts as idle. Exact names are tried before the families, so "wink" keeps
    // its own pose although the families would send it to surprised.
    const QString key = name.value_or(QStringLiteral("idle")).toLower();
    if (const auto found = flowerPoses().constFind(key); found != flowerPoses().constEnd())
        return *found;
    // Families of words, tried in order: the first that appears anywhere in the text decides.
    static const std::vector<std::pair<QRegularExpression, QString>> families = {
        {QRegularExpression(QStringLiteral("happy|excit|proud|playful|celebrat|laugh|love|success")),
         QStringLiteral("happy")},
        {QRegularExpression(QStringLiteral("sleep|drows|rest|night|bored|powering")),
         QStringLiteral("sleepy")},
        {QRegularExpression(QStringLiteral("think|search|load|plan|read|progress|orbit|confus|unsure")),
         QStringLiteral("thinking")},
        {QRegularExpression(QStringLiteral("work|writ|build|run|send|upload|dictat|focus|typing")),
         QStringLiteral("focused")},
        {QRegularExpression(QStringLiteral("angry|mad|fail|error|alert")), QStringLiteral("mad")},
        {QRegularExpression(QStringLiteral("surpris|curious|spawn|wake|listen|notif|wink")),
         QStringLiteral("surprised")},
        {QRegularExpression(QStringLiteral("suspicious|review|audit|wary|radar|smug")),
         QStringLiteral("smug")},
        {QRegularExpression(QStringLiteral("scared|shy|sad|drag")), QStringLiteral("scared")},
        {QRegularExpression(QStringLiteral("sick|hungover")), QStringLiteral("sick")},
    };
    // Order matters when a text fits several families: "loading error" gives thinking, because
    // "load" is tried before "error". The state "working" lands on focused and "notifying" on
    // surprised.
    for (const auto &[pattern, pose] : families) {
        if (pattern.match(key).hasMatch())
            return flowerPoses().value(pose);
    }
    // Text that fits no family gets the default values of FlowerPose.
    return FlowerPose{};
}

QString flowerState(const ZuzodozizOrir::Bot &bot)
{
    // An explicit expression outranks busy, and busy outranks unread. An empty expression counts
    // as none.
    if (bot.mascotExpression && !bot.mascotExpression->isEmpty())
        return *bot.mascotExpression;
    if (bot.busy.value_or(false))
        return QStringLiteral("working");
    if (bot.unread)
        return QStringLiteral("notifying");
    return QStringLiteral("idle");
}

namespace FlowerMotion {

double blinkScale(double seed, double t)
{
    const double phase = seed + t / blinkPeriod;
    double f = std::fmod(phase, 1.0);
    // std::fmod keeps the sign of its first argument, so a negative phase is moved up into the
    // range 0 to 1.
    if (f < 0)
        f += 1;
    const double d = std::abs(f - 0.47);
    // The blink takes 4% of the period, centred on 0.47. At d = 0 the scale is blinkClosedScale,
    // at d = 0.01 it is halfway back, and at 0.02 it meets the resting 1 without a jump.
    if (d < 0.02)
        return 1 - (1 - blinkClosedScale) * (1 - d / 0.02);
    return 1;
}

double floatOffset(double t)
{
    // Subtracting 1 makes the offset start at 0 and swing between 0 and -2, reaching -2 half a
    // period in.
    return std::cos(2 * std::numbers::pi * t / floatPeriod) - 1;
}

double speakingScale(double t)
{
    // The two amplitudes add up to 0.06, so the scale stays between 0.94 and 1.06 and is 1 at t =
    // 0.
    return 1 + 0.04 * std::sin(27.01769682087222 * t) + 0.02 * std::sin(44.61061568097506 * t);
}

double gazeOffset(double value, double range)
{
    // std::clamp would pass NaN straight through; mapped to 1, it gives the full range instead.
    if (std::isnan(value))
        value = 1;
    return range * std::clamp(value, -1.0, 1.0);
}

quint32 fnv1a32(const QByteArray &bytes)
{
    quint32 hash = 2166136261u;
    for (const char byte : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, so the
        // hash is the same on every platform. The multiplication wraps at 32 bits by design of
        // FNV-1a.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return hash;
}

double seed(const QString &text)
{
    // Gives thousandths from 0 to 0.999, the same for equal text; as a seed for blinkScale this
    // shifts the blink by a fraction of its period.
    return static_cast<double>(fnv1a32(text.toUtf8()) % 1000) / 1000;
}

} // namespace FlowerMotion

} // namespace TarselMacCore
