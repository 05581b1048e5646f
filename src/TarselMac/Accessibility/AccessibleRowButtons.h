#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <utility>

class QAbstractItemView;
class QModelIndex;

namespace TarselMac {

// A list whose delegate paints buttons into its rows shows assistive tools only the rows: a screen reader
// could not reach the buttons. With this, each row is a list item read by its accessible text
// (Qt::AccessibleTextRole) and each of its painted buttons a push button of its own, named, placed where it
// is painted, and pressed as the pointer presses it.
namespace AccessibleRowButtons {

struct Source {
    // A row's buttons in reading order: each one's name and its rectangle in the view's viewport.
    std::function<QList<std::pair<QString, QRect>>(const QModelIndex &row)> buttons;
    // Presses the row's button at that position of `buttons`.
    std::function<void(const QModelIndex &row, int button)> press;
};

// Gives `view` that accessible tree; call it before the view is first shown or queried.
void install(QAbstractItemView *view, Source source);

} // namespace AccessibleRowButtons

} // namespace TarselMac
