#pragma once

#include <QColor>
#include <QPalette>

#include <variant>

namespace GlassIntroKit {

// A colour of the configuration: a fixed colour, or a palette role of the host that is resolved when
// drawn, so the kit follows the host's light or dark palette without reading anything itself.
class GlassIntroColor {
public:
    GlassIntroColor(const QColor &color)
        : m_value(color)
    {
    }
    static GlassIntroColor role(QPalette::ColorRole role)
    {
        GlassIntroColor color{QColor()};
        color.m_value = role;
        return color;
    }

    QColor resolved(const QPalette &palette) const
    {
        if (const auto *role = std::get_if<QPalette::ColorRole>(&m_value))
            return palette.color(QPalette::Active, *role);
        return std::get<QColor>(m_value);
    }

    bool operator==(const GlassIntroColor &) const = default;

private:
    std::variant<QColor, QPalette::ColorRole> m_value;
};

} // namespace GlassIntroKit
