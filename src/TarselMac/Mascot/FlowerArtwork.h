#pragma once

#include "TarselMac/Mascot/FlowerPathCommand.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>

class QPainterPath;

namespace TarselMac {

// The mascot: one rounded five-lobed outline with two upright pill-shaped eyes, in artwork units (x to the
// right, y downward, the outline about 194 by 189 units around the origin).
namespace FlowerArtwork {

// The outline as path text: one "M", 64 "C" groups and a final "Z".
inline constexpr QStringView bodyPath =
    u"M92.79 0.33C91.27 3.35 89.38 6.32 87 8.93C84.61 11.55 82.11 14.13 78.48 16.01"
    u"C74.85 17.88 66.56 17.93 65.21 20.2C63.86 22.47 68.79 26.23 70.37 29.61"
    u"C71.96 32.98 73.87 36.88 74.73 40.45C75.59 44.01 75.71 47.58 75.52 51.01"
    u"C75.33 54.43 74.63 57.83 73.61 61C72.58 64.17 71.12 67.24 69.39 70.02"
    u"C67.66 72.81 65.54 75.42 63.21 77.7C60.88 79.97 58.22 82.01 55.42 83.66"
    u"C52.62 85.32 49.55 86.68 46.43 87.62C43.3 88.57 39.97 89.17 36.67 89.33"
    u"C33.37 89.49 29.93 89.28 26.61 88.59C23.29 87.89 19.91 86.84 16.74 85.15"
    u"C13.57 83.47 10.4 82.24 7.6 78.47C4.79 74.7 2.48 62.54 -0.08 62.54"
    u"C-2.63 62.54 -4.94 74.7 -7.75 78.47C-10.55 82.24 -13.72 83.47 -16.89 85.15"
    u"C-20.06 86.84 -23.44 87.89 -26.76 88.59C-30.08 89.28 -33.52 89.49 -36.82 89.33"
    u"C-40.12 89.17 -43.45 88.57 -46.58 87.62C-49.7 86.68 -52.77 85.32 -55.57 83.66"
    u"C-58.37 82.01 -61.03 79.97 -63.36 77.7C-65.69 75.42 -67.81 72.81 -69.54 70.02"
    u"C-71.27 67.24 -72.74 64.17 -73.76 61C-74.78 57.83 -75.48 54.43 -75.67 51.01"
    u"C-75.86 47.58 -75.74 44.01 -74.88 40.45C-74.02 36.88 -72.11 32.98 -70.52 29.61"
    u"C-68.94 26.23 -64.01 22.47 -65.36 20.2C-66.71 17.93 -75 17.88 -78.63 16.01"
    u"C-82.26 14.13 -84.76 11.55 -87.15 8.93C-89.53 6.32 -91.42 3.35 -92.94 0.33"
    u"C-94.46 -2.69 -95.56 -5.95 -96.27 -9.18C-96.97 -12.41 -97.27 -15.78 -97.18 -19.05"
    u"C-97.1 -22.32 -96.6 -25.65 -95.74 -28.79C-94.89 -31.93 -93.63 -35.04 -92.06 -37.9"
    u"C-90.48 -40.75 -88.52 -43.5 -86.3 -45.91C-84.07 -48.33 -81.49 -50.56 -78.7 -52.38"
    u"C-75.9 -54.21 -72.81 -55.79 -69.53 -56.86C-66.25 -57.93 -62.77 -58.77 -59.02 -58.81"
    u"C-55.27 -58.84 -50.24 -57 -47.03 -57.08C-43.82 -57.15 -41.16 -56.77 -39.76 -59.26"
    u"C-38.36 -61.76 -39.58 -68.26 -38.63 -72.04C-37.67 -75.81 -35.91 -78.96 -34.02 -81.9"
    u"C-32.13 -84.84 -29.78 -87.43 -27.29 -89.68C-24.79 -91.92 -21.96 -93.83 -19.05 -95.36"
    u"C-16.13 -96.89 -12.97 -98.06 -9.81 -98.83C-6.65 -99.61 -3.32 -100 -0.08 -100"
    u"C3.17 -100 6.5 -99.61 9.66 -98.83C12.82 -98.06 15.98 -96.89 18.9 -95.36"
    u"C21.81 -93.83 24.64 -91.92 27.14 -89.68C29.63 -87.43 31.98 -84.84 33.87 -81.9"
    u"C35.76 -78.96 37.52 -75.81 38.48 -72.04C39.43 -68.26 38.21 -61.76 39.61 -59.26"
    u"C41.01 -56.77 43.67 -57.15 46.88 -57.08C50.09 -57 55.12 -58.84 58.87 -58.81"
    u"C62.62 -58.77 66.1 -57.93 69.38 -56.86C72.66 -55.79 75.75 -54.21 78.55 -52.38"
    u"C81.34 -50.56 83.92 -48.33 86.15 -45.91C88.37 -43.5 90.33 -40.75 91.91 -37.9"
    u"C93.48 -35.04 94.74 -31.93 95.59 -28.79C96.45 -25.65 96.94 -22.32 97.03 -19.05"
    u"C97.12 -15.78 96.82 -12.41 96.12 -9.18C95.41 -5.95 94.31 -2.69 92.79 0.33Z";

// The colour of a name that is not in agentHex().
inline constexpr QStringView flowerFallbackHex = u"#f08a24";

// The size of a drawn eye, centred on its point.
inline constexpr double eyeWidth = 21;
inline constexpr double eyeHeight = 44;

// bodyPath read once, on first use: a move, 64 curves and a close.
const QList<FlowerPathCommand> &body();

// The eye centres, left eye first.
const QList<QPointF> &eyes();

// Teammate colour names and their hex text.
const QHash<QString, QString> &agentHex();

// Reads path text of absolute "M", "C" and "Z" commands. It never fails: text that does not read gives
// fewer commands, and every other command letter (lower-case ones too) draws nothing.
QList<FlowerPathCommand> parse(QStringView text);

// The hex text of exactly that colour name (case-sensitive), else flowerFallbackHex.
QString agentColorHex(const QString &name);

// The commands as one path to fill with the non-zero winding rule.
QPainterPath painterPath(const QList<FlowerPathCommand> &commands);

} // namespace FlowerArtwork

} // namespace TarselMac
