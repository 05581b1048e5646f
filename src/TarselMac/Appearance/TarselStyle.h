#pragma once

#include <QProxyStyle>

namespace TarselMac {

// The application's widget style: the desktop's, and over Fusion the frame of a check box or radio button
// drawn in a colour of the palette it is drawn with. Fusion (Qt 6.4) frames them in the window colour made
// darker, which in the dark appearance is black on near black: an unchecked box could not be seen at all.
class TarselStyle : public QProxyStyle {
public:
    TarselStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // Makes this the application's style; call once the application object exists, before any window.
    static void install();
};

} // namespace TarselMac
