#pragma once

#include <QImage>
#include <QList>
#include <QString>

// A grid of labelled pictures on one white sheet, for reviewing frames side by side.
struct ContactSheet {
    struct Cell {
        QImage image;
        QString label;
    };
    // Cells are scaled to fit the given width keeping their aspect ratio; labels go under each cell.
    static QImage compose(const QList<Cell> &cells, int columns, int cellWidth);
    // Writes a PNG with fixed settings so that the same image always gives the same bytes.
    static bool save(const QImage &image, const QString &path);
    // The text of a time in seconds as labels show it: "t = 1.10 s".
    static QString timeLabel(double seconds);
};
