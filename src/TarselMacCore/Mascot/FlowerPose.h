#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {
struct Bot;
}

namespace TarselMacCore {

// One expression of the mascot, as ten channels a drawer applies to the artwork: the eyes' scale, tilt
// (degrees) and offset, the second eye's adjustment relative to the first, and the body's vertical offset.
struct FlowerPose {
    double esx = 1;
    double esy = 1;
    double tilt = 0;
    double edy = 0;
    double edx = 0;
    double esx2 = 0;
    double esy2 = 0;
    double tilt2 = 0;
    double edy2 = 0;
    double bdy = 0;

    bool operator==(const FlowerPose &) const = default;
    QList<double> channels() const { return {esx, esy, tilt, edy, edx, esx2, esy2, tilt2, edy2, bdy}; }
};

// The fifteen named poses, by lower-case name.
const QHash<QString, FlowerPose> &flowerPoses();
// Whether the name, exactly as given, names a pose.
bool isFlowerPoseName(const QString &name);
// The pose for free text: a pose's name in any case, else the first family of words it contains, else
// the identity pose. No name means "idle".
FlowerPose flowerPoseFor(const std::optional<QString> &name);
// A teammate's expression text: its own expression, else "working", "notifying" or "idle".
QString flowerState(const ZuzodozizOrir::Bot &bot);

// Time functions (t in seconds) for a drawer that animates the mascot.
namespace FlowerMotion {
inline constexpr double blinkPeriod = 5.7;
inline constexpr double blinkClosedScale = 0.08;
inline constexpr double floatPeriod = 6;

// The eyes' height factor: 1, dipping to blinkClosedScale once per period, at 0.47 of it.
double blinkScale(double seed, double t);
// 0 at t = 0, -2 half a period later.
double floatOffset(double t);
// A small pulse while speaking, 1 at t = 0.
double speakingScale(double t);
// `range` times the value clamped to -1...1; a value that is not a number counts as 1.
double gazeOffset(double value, double range);
// A phase in 0...0.999 (steps of 0.001) from the 32-bit FNV-1a hash of the text's UTF-8 bytes, so that
// each teammate blinks at its own moment.
double seed(const QString &text);
// The 32-bit FNV-1a hash itself.
quint32 fnv1a32(const QByteArray &bytes);
} // namespace FlowerMotion

} // namespace TarselMacCore
