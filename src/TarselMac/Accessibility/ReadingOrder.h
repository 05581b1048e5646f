#pragma once

#include <QList>

class QWidget;

namespace TarselMac::ReadingOrder {

// The Tab stops of a page in the order a person reads it: as its layouts place them, top to bottom and
// from the leading edge, a control's own parts right after it; children that no layout places come after
// those that one does, by where they are. Qt's own Tab order is the order widgets were made in, so a
// section filled in later (a list that loaded, a section that an account brings) would be reached only
// after the end of the page.
QList<QWidget *> stops(QWidget *page);

// Puts Tab's way through the page in its reading order, right after the Tab stop before the page (a tab
// strip); a way already in that order is left alone. Cheap enough to run before every Tab.
void apply(QWidget *page);

} // namespace TarselMac::ReadingOrder
