/*
 * Turns a widget made by the host's callback into a picture without showing it: the widget is
 * built, styled, sized, painted into a clear image and deleted on return. A missing callback or a
 * null widget gives a null image. As it creates and renders a QWidget, it must run on the GUI
 * thread.
 */
#include "GlassIntroKit/Welcome/Rendering/HostContent.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <memory>

namespace GlassIntroKit {

namespace {

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(30, 30, 32));
    p.setColor(QPalette::WindowText, QColor(235, 235, 240));
    p.setColor(QPalette::Base, QColor(22, 22, 24));
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 42));
    p.setColor(QPalette::Text, QColor(235, 235, 240));
    p.setColor(QPalette::Button, QColor(48, 48, 52));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 156));
    p.setColor(QPalette::Highlight, QColor(64, 128, 240));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 76));
    p.setColor(QPalette::Mid, QColor(52, 52, 56));
    p.setColor(QPalette::Dark, QColor(16, 16, 18));
    return p;
}

} // namespace

QImage HostContent::render(const GlassIntroPage::Content &content, const QSizeF &size, qreal ratio)
{
    if (!content)
        return QImage();
    // The callback hands over ownership, so it must return a new widget each time, not one kept
    // elsewhere.
    std::unique_ptr<QWidget> widget(content());
    if (!widget)
        return QImage();
    // Rounding up avoids cutting off a fraction, and the minimum of 1 keeps the image from being
    // null: a width of 100.2 becomes 101, or 202 pixels at ratio 2.
    const QSize box(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setPalette(darkPalette());
    widget->resize(box);
    widget->ensurePolished();
    QImage image(box * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // DrawChildren without DrawWindowBackground leaves the root widget's palette background
        // out, so the clear fill shows through.
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return image;
}

} // namespace GlassIntroKit
