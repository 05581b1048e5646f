#pragma once

#include "TarselMac/Appearance/TextStyle.h"

#include <QColor>
#include <QString>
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
// A confirmation over `parent`'s window, not blocking: `onConfirm` runs when the destructive button is
// chosen; any other way of closing it does nothing further.
QMessageBox *confirm(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                     const QString &confirmTitle, std::function<void()> onConfirm,
                     std::function<void()> onCancel = {});

} // namespace TarselMac::AccountSectionKit
