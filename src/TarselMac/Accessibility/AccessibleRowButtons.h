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
// is painted, and pressed as the pointer presses it. A row is focused only while the list has the focus
// and the row is its current one, so one object is focused at a time.
namespace AccessibleRowButtons {

struct Source {
    // A row's buttons in reading order: each one's name and its rectangle in the view's viewport.
    std::function<QList<std::pair<QString, QRect>>(const QModelIndex &row)> buttons;
    // Presses the row's button at that position of `buttons`.
    std::function<void(const QModelIndex &row, int button)> press;
    // The row's own default action, as a click on it or Return does (a teammate's row opens its
    // conversation); none leaves the row without one.
    std::function<void(const QModelIndex &row)> activate = {};
    // Opens the row's menu, as the menu key does; none when rows have no menu.
    std::function<void(const QModelIndex &row)> openMenu = {};
    // Whether a row offers that action (QAccessibleActionInterface's press or show-menu); every row does
    // when none is given. A section's heading has neither.
    std::function<bool(const QModelIndex &row, const QString &action)> offers = {};
    // The row is the chosen one (the conversation on screen), marked selected for a screen reader.
    std::function<bool(const QModelIndex &row)> selected = {};
};

// Gives `view` that accessible tree; call it before the view is first shown or queried.
void install(QAbstractItemView *view, Source source);

} // namespace AccessibleRowButtons

} // namespace TarselMac
