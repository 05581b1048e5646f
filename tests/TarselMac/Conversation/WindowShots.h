#pragma once

// Grabs of a window for the conversation window tests, saved where the window-test runner says.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QWidget>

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

} // namespace WindowShots
