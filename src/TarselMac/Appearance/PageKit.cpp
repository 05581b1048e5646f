/*
 * Makes the labels, buttons, sections and layouts that pages are put together from. The label
 * functions funnel into plainLabel() or ViewInk::styledLabel(), with ink and wrapping added on
 * top, and the layout functions share one template. Widgets are created under the parent passed
 * in, which then owns them. Inks taken from the appearance are resolved at the time of the call.
 */
#include "TarselMac/Appearance/PageKit.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac::PageKit {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &objectName, Wrap wrap)
{
    auto *label = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    if (wrap == Wrap::yes)
        label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, const QString &objectName)
{
    return plainLabel(text, parent, objectName, Wrap::yes);
}

QLabel *styledLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName,
                    const QColor &ink, Wrap wrap)
{
    QLabel *label = ViewInk::styledLabel(text, style, parent, objectName);
    // A default-constructed QColor is invalid, which is how a caller leaves the ink alone.
    if (ink.isValid())
        ViewInk::setInk(label, ink);
    if (wrap == Wrap::yes)
        label->setWordWrap(true);
    return label;
}

QLabel *secondaryLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName,
                       Wrap wrap)
{
    // The parent is asked, not the label, because the label does not exist yet.
    return styledLabel(text, style, parent, objectName, TarselAppearance::secondaryInk().resolve(parent),
                       wrap);
}

QLabel *fadedLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName,
                   ViewInk::Level level)
{
    return styledLabel(text, style, parent, objectName, ViewInk::hierarchical(parent, level), Wrap::yes);
}

void sheetInk(QWidget *widget, const QColor &colour, SheetSize size)
{
    // Replaces whatever sheet the widget had. Red at the small size gives "color: #ff0000;
    // font-size: 11px;". name() writes no alpha, so a translucent colour comes out opaque.
    widget->setStyleSheet(
        QStringLiteral("color: %1;%2")
            .arg(colour.name(), size == SheetSize::small ? QStringLiteral(" font-size: 11px;") : QString()));
}

void scaleFont(QWidget *widget, double factor)
{
    // Scales the font the widget has now, so calls add up: 0.9 applied twice gives 0.81. It works
    // from the point size, so the font must be sized in points, not pixels.
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    widget->setFont(font);
}

void embolden(QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

QPushButton *button(const QString &title, const QString &objectName, QWidget *parent,
                    const QString &accessibleName)
{
    auto *pushButton = new QPushButton(title, parent);
    if (!objectName.isEmpty())
        pushButton->setObjectName(objectName);
    // Set explicitly, so a later setText() changes the title but not what is announced; a caller
    // that retitles the button must set both.
    pushButton->setAccessibleName(accessibleName.isEmpty() ? title : accessibleName);
    return pushButton;
}

QPushButton *nonDefaultButton(const QString &title, const QString &objectName, QWidget *parent,
                              const QString &accessibleName)
{
    QPushButton *pushButton = button(title, objectName, parent, accessibleName);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would press the
    // one that has the focus.
    pushButton->setAutoDefault(false);
    return pushButton;
}

QLabel *sectionHeading(const QString &text, QWidget *parent, const QString &objectName)
{
    QLabel *label = ViewInk::styledLabel(text, TextStyle::caption, parent, objectName);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    ViewInk::setInk(label, TarselAppearance::secondaryInk().resolve(parent));
    return label;
}

QGroupBox *section(const QString &title, const QString &objectName, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(objectName);
    // A screen reader needs something to say for an untitled box, so the object name stands in.
    box->setAccessibleName(title.isEmpty() ? objectName : title);
    return box;
}

namespace {
template <typename Layout> Layout *laidOut(QWidget *holder, int spacing, QMargins margins)
{
    // With a holder, the layout installs itself on it, so the holder must not have a layout yet.
    // Without one it has no owner until the caller adds it to another layout.
    auto *layout = new Layout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}
} // namespace

QHBoxLayout *row(QWidget *holder, int spacing, QMargins margins)
{
    return laidOut<QHBoxLayout>(holder, spacing, margins);
}

QVBoxLayout *column(QWidget *holder, int spacing, QMargins margins)
{
    return laidOut<QVBoxLayout>(holder, spacing, margins);
}

QWidget *loadingPage(QWidget *parent, const QString &spinnerName, const QString &accessibleName,
                     int maximumWidth)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *progress = new QProgressBar(page);
    progress->setObjectName(spinnerName);
    progress->setAccessibleName(accessibleName);
    // An equal minimum and maximum of 0 puts QProgressBar in its busy state, with no percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(maximumWidth);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *labelledValue(const QString &label, const QString &value, const QString &objectName, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(ViewInk::styledLabel(label, TextStyle::body, holder));
    // The stretch takes the spare width, pushing the label and the value to opposite ends.
    line->addStretch(1);
    QLabel *shown = ViewInk::styledLabel(value, TextStyle::body, holder, objectName);
    // Built from the value given now, such as "Size: 3 MB". Code that finds the value label by its
    // name and changes its text must renew this too.
    shown->setAccessibleName(label + QStringLiteral(": ") + value);
    line->addWidget(shown);
    return holder;
}

} // namespace TarselMac::PageKit
