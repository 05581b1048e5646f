#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QObject;
class QWidget;

namespace TarselMac {

// Screen readers learn what a control is from its role: the application's own painted buttons (symbol
// buttons such as "Attach files" and "Send message", the stop button "Stop <name>") are push buttons with
// a press action, not anonymous panes. Installed once per process, before the first window shows.
namespace AccessibleControls {

// Installs the accessibility factory of the painted buttons (again: nothing more happens).
void install();

// Makes a widget that a person clicks a push button to assistive tools, pressed by a left click at its
// centre. The painted buttons of the application are marked by their class; other widgets use this.
void markAsButton(QWidget *widget);

// Makes a plain container a named group to assistive tools (a segmented picker's buttons, which are radio
// buttons within it), read by its accessible name. Installs the factory if it is not yet installed; call
// it before the widget is first shown or queried.
void markAsGroup(QWidget *widget);

// Makes a row drawn from several labels one list item to assistive tools, read once by its accessible name:
// its labels are not read again one by one. For rows with no control inside. Call it before the widget is
// first shown or queried.
void markAsOneItem(QWidget *widget);

// Makes a layer that holds the window's attention (the first-run welcome) a dialog to assistive tools,
// read by its accessible name. Call it before the widget is first shown or queried.
void markAsDialog(QWidget *widget);

// Names a combo box for what it chooses ("Teammate"): a screen reader reads that, then the entry it
// shows ("Scout") as its value. Qt on Linux reads a combo box by its entry whatever its name says.
void nameChoice(QComboBox *box, const QString &name);

// Gives a search field Qt's clear button, named "Clear" for assistive tools: Qt's button has no name of
// its own, and a screen reader would find an unnamed button beside the field whenever it holds text.
void enableClearButton(QLineEdit *field);

// Makes a switch whose accessible name says what flipping it does ("Pause Digest", "Turn on Digest") a
// button to assistive tools, pressed (or toggled) to flip it, without a checked state that would say the
// opposite of its name. Say its state in its description. Call it before the widget is first queried.
void markAsActionSwitch(QAbstractButton *button);

// Makes a widget a notification to assistive tools, spoken when it shows (AccessibleNotice). Call it
// before the widget is first shown or queried.
void markAsNotice(QWidget *widget);

// Enables or disables `control` keeping the keyboard's place: a control that has the focus when it is
// disabled for a moment (a button busy with what it started) leaves the focus on `holder`, and takes it
// back when it is enabled again, instead of Qt moving it on to the next control of the window (and the
// page scrolling there).
void setEnabledKeepingFocus(QWidget *control, bool enabled, QWidget *holder);

// Runs `act` with a check box's or switch's new state whenever it changes to a state other than `current`
// (what its model holds): a click, the keyboard and assistive technology's toggle action alike, which
// sets the state without a click. The view putting its model's state on the control does nothing, and
// neither does a control that a handler sets back to its model's state.
void onToggled(QAbstractButton *button, QObject *context, std::function<bool()> current,
               std::function<void(bool)> act);

// Runs `act` with the id of the segment that becomes the chosen one of an exclusive group, however it was
// chosen (a click, the keyboard, or assistive technology's toggle action, which clicks nothing).
void onPicked(QButtonGroup *group, QObject *context, std::function<void(int)> act);

} // namespace AccessibleControls

} // namespace TarselMac
