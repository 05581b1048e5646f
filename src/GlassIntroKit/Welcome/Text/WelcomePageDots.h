#pragma once

#include "GlassIntroKit/Welcome/Text/WelcomeReveal.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace GlassIntroKit {

class IntroClock;

// The row of page dots: the current page's dot wide and bright, pages behind dimmer, pages ahead dimmest.
// Each dot comes in a little after the one before it. For assistive technology the row is one element,
// "Page 2 of 4".
class WelcomePageDots : public QWidget {
    Q_OBJECT
public:
    static constexpr double dotSize = 6;
    static constexpr double currentWidth = 18;
    static constexpr double spacing = 6;
    static constexpr double dotDelay = 0.035;

    WelcomePageDots(IntroClock *clock, int current, int count, bool reducesMotion, QWidget *parent = nullptr);
    ~WelcomePageDots() override;

    void setRevealed(bool revealed);
    QSize sizeHint() const override;

    // Dot i's rectangle and fill opacity at rest, and its reveal.
    QRectF dotRect(int index) const;
    double dotOpacity(int index) const;
    const WelcomeReveal &reveal(int index) const { return m_reveals[index]; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onFrame(double now);

    QPointer<IntroClock> m_clock;
    int m_current;
    int m_count;
    bool m_reducesMotion;
    QList<WelcomeReveal> m_reveals;
};

} // namespace GlassIntroKit
