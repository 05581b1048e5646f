#pragma once

#include <QPushButton>

namespace GlassIntroKit {

// The skip button offered while the welcome plays: white text on dark glass, or a bordered button when the
// user reduces transparency. It fades with the welcome, so it paints its own opacity.
class IntroSkipButton : public QPushButton {
    Q_OBJECT
public:
    IntroSkipButton(const QString &label, QWidget *parent);

    void setReducesTransparency(bool reduces);
    void setFade(double opacity);
    double fade() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_reducesTransparency = false;
    double m_fade = 1.0;
};

} // namespace GlassIntroKit
