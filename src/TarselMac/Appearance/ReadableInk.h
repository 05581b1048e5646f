#pragma once

#include <QColor>
#include <QObject>

class QWidget;

namespace TarselMac {

// Keeps every label's text readable on what it is drawn on. Views give status texts the system's
// signal colours (orange, green, red), which are made for a dark page: on the light one they fall to
// under 2:1. This watches labels as they are polished and whenever their palette changes (a view setting
// its ink, the appearance switching), and where the colour a view asked for does not reach the contrast
// text needs on the label's background (4.5:1, 3:1 for large text), it shows the same hue darkened (on a
// light page) or lightened (on a dark one) just enough. The colour asked for is kept, so a later switch
// of appearance starts from it again, and a view that asks for a new colour is followed.
class ReadableInk final : public QObject {
    Q_OBJECT
public:
    // Installs one filter on the application; calling it again does nothing.
    static void install();

    // WCAG contrast ratio of two opaque colours (1 to 21).
    static double contrast(const QColor &a, const QColor &b);
    // `ink` drawn on `background` (its alpha composited), moved toward black or white until it reaches
    // `minimum`; `ink` itself when it already does.
    static QColor readableOn(const QColor &ink, const QColor &background, double minimum);
    // The colour the label's view asked for (the label's own ink when it was never changed here).
    static QColor requestedInk(const QWidget *label);
    // What a label's text is drawn on: the colour of the nearest widget that fills its background.
    static QColor backgroundBehind(const QWidget *widget);
    // 3:1 for large text (18 pt, or 14 pt bold), 4.5:1 for the rest.
    static double minimumFor(const QWidget *label);

    // Checks one label now (the filter calls it; tests may too).
    static void apply(QWidget *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace TarselMac
