#pragma once

// Grabs of a window for the conversation window tests, saved where the window-test runner says.

#include "../ImageDifference.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace WindowShots {

inline QImage shoot(QWidget *window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QImage image = window->grab().toImage();
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!base.isEmpty()) {
        QDir().mkpath(base);
        image.save(QDir(base).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// How many distinct colours a grab holds: a blank or failed draw has very few.
inline int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Grabs the window in the light appearance, then in the dark one (names ending "-light" and "-dark"), and
// leaves it light; `settle` runs after each switch for the views' deferred work. A light grab with hardly
// any colours is a failed draw.
inline void shootLightAndDark(
    QWidget *window, const QString &name,
    const std::function<void()> &settle = [] { QApplication::processEvents(); })
{
    TarselMac::TarselAppearance::setColorScheme(window, TarselMac::ColorScheme::light);
    settle();
    const QImage light = shoot(window, name + QStringLiteral("-light"));
    EXPECT_GT(distinctColours(light), 3) << name.toStdString();
    TarselMac::TarselAppearance::setColorScheme(window, TarselMac::ColorScheme::dark);
    settle();
    shoot(window, name + QStringLiteral("-dark"));
    TarselMac::TarselAppearance::setColorScheme(window, TarselMac::ColorScheme::light);
    settle();
}

// The contrast of a label's text as a screenshot shows it: the ratio (WCAG's formula) between the colour
// that fills most of the label's area and the pixel that stands out most from it. Written out here rather
// than taken from the application, so a fault in the application's own formula cannot hide.
inline double shownContrast(const QImage &shot, const QWidget *window, const QWidget *label)
{
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](QRgb c) {
        return 0.2126 * linear(qRed(c) / 255.0) + 0.7152 * linear(qGreen(c) / 255.0) +
               0.0722 * linear(qBlue(c) / 255.0);
    };
    const auto ratio = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const double scale = shot.devicePixelRatio();
    const QRect area(label->mapTo(window, QPoint(0, 0)) * scale, label->size() * scale);
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.rect().contains(x, y))
                ++counts[shot.pixel(x, y) | 0xFF000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ratio(it.key(), background));
    return best;
}

// Every visible label with text in the window reaches the contrast text needs on what it is drawn on
// (4.5:1, 3:1 for large text), measured on the shot; the failures name the label, its text and the ratio.
inline QStringList unreadableLabels(const QImage &shot, QWidget *window)
{
    QStringList failures;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty() || label->width() < 4 ||
            label->height() < 4 || !label->pixmap().isNull())
            continue;
        const QFont font = label->font();
        const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
        const double needed = points >= 18 || (points >= 14 && font.bold()) ? 3.0 : 4.5;
        const double shown = shownContrast(shot, window, label);
        if (shown < needed)
            failures << label->objectName() + QStringLiteral(" \"") + label->text().left(60) +
                            QStringLiteral("\" ") + QString::number(shown, 'f', 2);
    }
    return failures;
}

} // namespace WindowShots
