#pragma once

#include <QColor>
#include <QImage>

#include <variant>

namespace GlassIntroKit {

// A page's backdrop: a colour, a picture, or one that follows the page's picture.
struct GlassIntroBackground {
    struct Automatic {
        bool operator==(const Automatic &) const = default;
    };
    std::variant<Automatic, QColor, QImage> value = Automatic{};

    static GlassIntroBackground automatic() { return {}; }
    static GlassIntroBackground color(const QColor &color) { return {color}; }
    static GlassIntroBackground image(const QImage &image) { return {image}; }

    bool isAutomatic() const { return std::holds_alternative<Automatic>(value); }
};

} // namespace GlassIntroKit
