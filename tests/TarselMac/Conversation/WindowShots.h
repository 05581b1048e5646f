#pragma once

// Grabs of a window for the conversation window tests, saved where the window-test runner says.

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace WindowShots {

inline QImage shoot(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    QTest::qWait(50);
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

} // namespace WindowShots
