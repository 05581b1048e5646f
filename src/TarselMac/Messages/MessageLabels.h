#pragma once

#include "TarselMac/Appearance/TextStyle.h"

#include <QString>

class QLabel;
class QPainter;
class QUrl;
class QWidget;

namespace TarselMac {

// The labels message text is drawn in. Outside text is plain unless it went through the Markdown
// renderer, and only web and mail links ever open.
namespace MessageLabels {

// Selectable plain text, wrapped.
QLabel *plain(const QString &text, TextStyle style, QWidget *parent);
// A list item's marker ("•", "2."): plain text on one line, not selectable (it is no part of the item's
// words). Markers of the same text and font share what measures and draws them.
QLabel *marker(const QString &text, TextStyle style, QWidget *parent);
// Selectable rich text made by InlineText::toHtml(), wrapped; its links open through openLink().
QLabel *rich(const QString &html, TextStyle style, QWidget *parent);
// Draws a message label's text with `painter`, whose coordinates are the label's own, as the label paints
// itself; false, with nothing drawn, for a label that is not one of these or that shows a selection (its
// drawing is then the label's own, through QWidget::render).
bool draw(const QLabel *label, QPainter &painter);
// How many times a message label laid its text out (to measure or to draw it), on this thread so far (for
// tests of what a change lays out again).
int textLayouts();
// Opens an http, https or mailto link with the desktop's handler; any other link is refused. Returns
// whether it was handed on.
bool openLink(const QUrl &url);

} // namespace MessageLabels

} // namespace TarselMac
