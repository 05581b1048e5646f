#pragma once

#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QColor>
#include <QMargins>
#include <QString>

class QBoxLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace TarselMac {

// The parts that pages, sections and rows are built from, so that a label, a button or a titled section
// looks and reads the same wherever a view makes one. Every label shows plain text (text from outside
// never turns into rich text); every button carries a stable object name and a person-readable accessible
// name. A view's constructor reads as the parts of its page: a header, a form, the actions, the wiring.
namespace PageKit {

// Whether a label breaks its text into lines at its width.
enum class Wrap { no, yes };

// A plain-text label in the font it inherits from its parent (it follows a later change of that font).
QLabel *plainLabel(const QString &text, QWidget *parent, const QString &objectName = {},
                   Wrap wrap = Wrap::no);
// The same, breaking its text into lines.
QLabel *wrappedLabel(const QString &text, QWidget *parent, const QString &objectName = {});
// A plain-text label in one of the platform's text styles, in `ink` when one is given (else the palette's).
QLabel *styledLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName = {},
                    const QColor &ink = {}, Wrap wrap = Wrap::no);
// A note in the appearance's secondary ink, resolved for the appearance `parent` is shown in.
QLabel *secondaryLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName = {},
                       Wrap wrap = Wrap::yes);
// A note in the parent's own text colour at a lower level of the hierarchy (secondary unless told),
// breaking into lines.
QLabel *fadedLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName = {},
                   ViewInk::Level level = ViewInk::Level::secondary);

// Colours the text of `widget` through its style sheet (where a sheet of its own would override its
// palette), at 11 pixels for `SheetSize::small`.
enum class SheetSize { inherited, small };
void sheetInk(QWidget *widget, const QColor &colour, SheetSize size = SheetSize::inherited);

// The font of `widget` `factor` times as large (0.9: the smaller text of a subtitle or a caption).
void scaleFont(QWidget *widget, double factor);
// The font of `widget` in bold.
void embolden(QWidget *widget);

// A push button with a stable name, announced by `accessibleName` (its title unless given). An empty
// `objectName` leaves the button unnamed.
QPushButton *button(const QString &title, const QString &objectName, QWidget *parent,
                    const QString &accessibleName = {});

// The same button, never pressed by Return in its window (no dialog's default button).
QPushButton *nonDefaultButton(const QString &title, const QString &objectName, QWidget *parent,
                              const QString &accessibleName = {});

// The small heading over a group of rows: a caption in semi-bold, in the appearance's secondary ink.
QLabel *sectionHeading(const QString &text, QWidget *parent, const QString &objectName = {});
// A titled group box, named `objectName` and announced by its title (by its name while it has none).
QGroupBox *section(const QString &title, const QString &objectName, QWidget *parent);

// A row or a column laid out on `holder` (none: a layout to be nested), with its margins and spacing.
QHBoxLayout *row(QWidget *holder, int spacing, QMargins margins = {});
QVBoxLayout *column(QWidget *holder, int spacing, QMargins margins = {});

// A page that shows only a busy bar, centred, named `spinnerName` and announced as `accessibleName`.
QWidget *loadingPage(QWidget *parent, const QString &spinnerName, const QString &accessibleName,
                     int maximumWidth = 160);

// "Label   value" on one line, the value plain text, named `objectName` and announced as "Label: value".
QWidget *labelledValue(const QString &label, const QString &value, const QString &objectName,
                       QWidget *parent);

} // namespace PageKit

} // namespace TarselMac
