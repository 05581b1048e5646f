#pragma once

#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

class QPainter;

namespace GlassIntroKit {

// Draws one welcome frame, immediately, onto an untransformed painter whose device is the welcome's picture
// (a QImage already holding the backdrop): the scene, the joined glass, the loose glass, bars, symbols,
// sheens, particles, the host's card and the mark, from back to front. A frame's pixels depend on the frame
// alone; the joined glass's coverages are kept from one frame to the next only to skip drawing them again
// when they have not changed.
struct FrameRenderer {
    // Glass pieces of the joined group closer than this flow into one another.
    static constexpr double glassSpacing = 44;

    static void paint(QPainter &painter, const IntroFrame &frame, const QSizeF &canvas,
                      const WelcomeContent &content);

    static void paintGlass(QPainter &painter, const IntroFrame &frame, const QSizeF &canvas);
    static void paintLine(QPainter &painter, const LineSprite &line);
    static void paintSymbol(QPainter &painter, const SymbolSprite &symbol);
    static void paintSheen(QPainter &painter, const SheenSprite &sheen);
    static void paintParticles(QPainter &painter, const QList<ParticleSprite> &particles);
    static void paintCard(QPainter &painter, const CardSprite &card, const WelcomeContent &content);
};

} // namespace GlassIntroKit
