#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"

#include <optional>

namespace GlassIntroKit {

struct IconTileFrame {
    int id;
    QString symbol;
    QPointF center;
    double angle;
    QSizeF size;
    double cornerRadius;
    double symbolSize;
    double symbolOpacity;
};

// The icon page's picture at one instant.
struct IconFrame {
    QList<IconTileFrame> tiles;
    QPointF platformCenter;
    double platformWidth = 0;
    QPointF iconCenter;
    double iconSide = 0;
    double iconSymbolOpacity = 0;
    double iconSymbolScale = 0.75;
    double iconRoundness = 1; // 0 a circle, 1 a square with curved corners
    std::optional<double> sheen;
    QPointF badgeCenter;
    double badgeDiameter = 0;
    double badgeSymbolOpacity = 0;

    // The glass, symbols, platform line and sheen of the picture. The icon shows the first of the page's
    // symbols and the badge the second, with defaults where the page has fewer.
    IntroFrame introFrame(const QStringList &symbols) const;
};

// How an application icon is made: fallen tiles fly together and fade while the icon springs up (or the
// seed turns into it), its symbol fades in, a sheen sweeps over it and a badge pops out.
struct IconReveal {
    QPointF center;
    double iconSide;
    PhysicsFrame start;
    std::optional<double> seedDiameter; // present when the page grows from the seed

    IconFrame frame(double t) const;
};

class IconMotion : public IntroMotion {
public:
    IconMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Fallen>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return m_growsFromSeed ? 2.45 : 3.2; }
    double textTime() const override { return m_growsFromSeed ? 1.6 - 0.75 : 1.6; }
    bool absorbsSeed() const override { return m_growsFromSeed; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    // The default collapse, with the sheen shrinking into the seed along with the icon.
    IntroFrame exitFrame(const IntroFrame &from, double time, double progress) const override;

    const IconReveal &reveal() const { return m_reveal; }

private:
    IntroContext m_context;
    IconReveal m_reveal;
    bool m_growsFromSeed;
};

} // namespace GlassIntroKit
