/*
 * Lays labelled pictures out as a grid on one white sheet, and writes such a sheet as a PNG. The
 * composing goes over the cells twice: first to find the tallest scaled picture, which sets the
 * height of the rows, then to paint each cell at its place.
 */
#include "ContactSheet.h"

#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

QImage ContactSheet::compose(const QList<Cell> &cells, int columns, int cellWidth)
{
    if (cells.isEmpty())
        return {};
    // Between 1 and the number of cells: zero or less would break the divisions below, and more
    // would leave empty columns.
    columns = std::max(1, std::min(columns, int(cells.size())));
    int cellHeight = 0;
    for (const Cell &cell : cells) {
        const QSizeF size = cell.image.deviceIndependentSize();
        // A picture without width is skipped here and gets height 0 below, so only its label
        // shows. Otherwise 200 by 100 at cellWidth 300 becomes 150 high.
        if (size.width() > 0)
            cellHeight = std::max(cellHeight, int(size.height() * cellWidth / size.width()));
    }
    constexpr int gap = 12;
    constexpr int labelHeight = 22;
    // Rounds up, so a part-filled last row counts: 5 cells in 3 columns give (5 + 2) / 3 = 2 rows.
    const int rows = int((cells.size() + columns - 1) / columns);
    QImage sheet(columns * (cellWidth + gap) + gap, rows * (cellHeight + labelHeight + gap) + gap,
                 QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < cells.size(); ++i) {
        const int x = gap + (i % columns) * (cellWidth + gap);
        const int y = gap + (i / columns) * (cellHeight + labelHeight + gap);
        const QSizeF size = cells[i].image.deviceIndependentSize();
        const int height = size.width() > 0 ? int(size.height() * cellWidth / size.width()) : 0;
        const QRect target(x, y, cellWidth, height);
        // A checkerboard shows what is transparent.
        for (int cy = 0; cy < height; cy += 8)
            for (int cx = 0; cx < cellWidth; cx += 8)
                painter.fillRect(QRect(x + cx, y + cy, std::min(8, cellWidth - cx), std::min(8, height - cy)),
                                 ((cx + cy) / 8) % 2 ? QColor(232, 232, 232) : QColor(250, 250, 250));
        painter.drawImage(target, cells[i].image);
        painter.setPen(QColor(160, 160, 160));
        // A one-pixel outline reaches one pixel past its rectangle on the right and bottom, hence
        // the smaller one.
        painter.drawRect(target.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, y + height, cellWidth, labelHeight), Qt::AlignCenter, cells[i].label);
    }
    return sheet;
}

bool ContactSheet::save(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "png");
    writer.setCompression(9);
    return writer.write(image);
}

QString ContactSheet::timeLabel(double seconds)
{
    return QStringLiteral("t = %1 s").arg(seconds, 0, 'f', 2);
}
