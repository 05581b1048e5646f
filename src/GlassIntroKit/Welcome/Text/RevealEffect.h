#pragma once

#include "GlassIntroKit/Welcome/Text/WelcomeReveal.h"

#include <QGraphicsEffect>
#include <QPointer>

namespace GlassIntroKit {

class IntroClock;

// A widget's reveal: opacity, blur and the rise into place in one effect (a widget holds only one), redrawn
// on the clock's frames while it moves.
class RevealEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    RevealEffect(IntroClock *clock, int order, double delay, QObject *parent = nullptr);
    ~RevealEffect() override;

    void setRevealed(bool revealed, bool reducesMotion);
    const WelcomeReveal &reveal() const { return m_reveal; }
    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    void onFrame(double now);

    QPointer<IntroClock> m_clock;
    WelcomeReveal m_reveal;
};

} // namespace GlassIntroKit
