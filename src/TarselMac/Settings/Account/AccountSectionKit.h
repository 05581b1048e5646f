#pragma once

#include "TarselMac/Appearance/TextStyle.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QLayout;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace TarselMac::AccountSectionKit {

// A titled group of the Account tab, named and announced by its title.
QGroupBox *group(const QString &title, const QString &objectName, QWidget *parent);
// Shows `title` as the group's title as written (a group box reads "&" as a keyboard mnemonic) and
// announces it by that title.
void setTitle(QGroupBox *box, const QString &title);
// A caption in the secondary colour (a note), plain text, wrapping.
QLabel *note(const QString &text, QWidget *parent, const QString &objectName = {},
             TextStyle style = TextStyle::caption);
// A caption in a fixed colour (orange or red), for failures.
QLabel *alert(const QString &text, QRgb color, QWidget *parent, const QString &objectName = {});
// A button with a stable name and an accessible name (its title unless given).
QPushButton *button(const QString &title, const QString &objectName, QWidget *parent,
                    const QString &accessibleName = {});
// "Label   value" on one line; the value is plain text.
QWidget *labelledValue(const QString &label, const QString &value, const QString &objectName,
                       QWidget *parent);
// Removes and deletes every item of the layout later (a pressed button may be among them).
void clear(QLayout *layout);

// The rows of a list, one widget per key, kept across refreshes: a refresh adds rows for new keys, drops
// the rows of keys no longer listed and moves a kept row only when its place changed, so the focus, the
// scroll position and a pressed button stay where they are when one row changes.
class KeyedRows {
public:
    // The rows live in `layout` from `first` on (earlier items of the layout are not rows).
    explicit KeyedRows(QVBoxLayout *layout, int first = 0);

    // Brings the rows to one per key, in the keys' order (a repeated key keeps its first place); `make`
    // builds the row of a new key. Returns the rows in that order.
    QList<QWidget *> reconcile(const QStringList &keys,
                               const std::function<QWidget *(const QString &)> &make);
    QWidget *row(const QString &key) const { return m_rows.value(key); }
    qsizetype count() const { return m_rows.size(); }

private:
    QVBoxLayout *m_layout;
    int m_first;
    QHash<QString, QWidget *> m_rows;
};
// A row of a signed-in session or of an account's device: its name in medium weight with "This computer"
// beside it for this computer's own, a detail line below, and at the end either an action button or a
// note. Its texts are rewritten in place; the action's button is made once, so a caller connects it once.
class DeviceRow : public QWidget {
public:
    struct Names {
        QString row, name, badge, action;
    };
    DeviceRow(const Names &names, QWidget *parent);

    void setTexts(const QString &name, bool thisComputer, const QString &detail);
    // Shows the action button with this title (none: hidden).
    void setAction(const QString &title, const QString &accessibleName, bool enabled);
    // Shows a note in place of the action (none: hidden).
    void setTrailingNote(const QString &text);
    QPushButton *action() const { return m_action; }

private:
    QLabel *m_name;
    QLabel *m_badge;
    QLabel *m_detail;
    QLabel *m_trailingNote;
    QPushButton *m_action;
};

// A confirmation over `parent`'s window, not blocking: `onConfirm` runs when the destructive button is
// chosen; any other way of closing it does nothing further.
QMessageBox *confirm(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                     const QString &confirmTitle, std::function<void()> onConfirm,
                     std::function<void()> onCancel = {});

} // namespace TarselMac::AccountSectionKit
