#pragma once

// A block of a message that draws itself straight (as the transcript draws the blocks of its rows) has the
// pixels of the block rendered: whole and in a band, at an offset, over a background of its own.

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

template <typename Block> void expectDrawnAsRendered(const Block &block, const QRect &band)
{
    const QPoint at(7, 13);
    const auto drawn = [&](const QRegion &part, bool straight) {
        QImage image(block.size() + QSize(20, 30), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 30, 90));
        QPainter painter(&image);
        if (straight) {
            painter.translate(at);
            block.draw(painter, part);
        } else {
            const_cast<Block &>(block).render(&painter, at + part.boundingRect().topLeft(), part,
                                              QWidget::DrawChildren);
        }
        return image;
    };
    const QImage rendered = drawn(QRegion(block.rect()), false);
    EXPECT_EQ(drawn(QRegion(block.rect()), true), rendered) << "whole";
    EXPECT_EQ(drawn(QRegion(band), true), drawn(QRegion(band), false)) << "in a band";
    QSet<QRgb> colours;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x)
            colours.insert(rendered.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the block is drawn, words and all";
}
