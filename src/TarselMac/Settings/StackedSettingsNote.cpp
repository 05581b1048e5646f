/*
 * Lays out a warning icon beside a wrapping, selectable text label and colours the text by whether
 * the note is an error. setNote() stores the error flag first, because applyColour() reads it to
 * choose the ink; changeEvent() runs the same step when the palette changes.
 */
#include "TarselMac/Settings/StackedSettingsNote.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>

namespace TarselMac {

StackedSettingsNote::StackedSettingsNote(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    // The icon is as tall as a line of the widget's own font, so it grows with larger text.
    const int iconSize = fontMetrics().height();
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    m_icon->setAccessibleName(QStringLiteral("Warning"));
    m_text->setObjectName(QStringLiteral("note-text"));
    m_text->setTextFormat(Qt::PlainText); // sentences from the services, shown as they are
    // The size policy first: setting it after the word wrap would drop the wrapped height.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont caption = m_text->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_text->setFont(caption);
    // Starts as an empty help line: the icon is hidden and the text already has its secondary
    // colour.
    setNote(QString(), false);
}

void StackedSettingsNote::setNote(const QString &text, bool isError)
{
    m_isError = isError;
    m_text->setText(text);
    m_text->setAccessibleName(text);
    m_icon->setVisible(isError);
    applyColour();
}

QString StackedSettingsNote::text() const
{
    return m_text->text();
}

void StackedSettingsNote::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The ink is resolved against this widget, so a new palette can call for another colour though
    // the note is unchanged.
    if (event->type() == QEvent::PaletteChange)
        applyColour();
}

void StackedSettingsNote::applyColour()
{
    QPalette palette = m_text->palette();
    const QColor colour = m_isError ? TarselAppearance::errorInk().resolve(this)
                                    : TarselAppearance::secondaryInk().resolve(this);
    // An equal colour leaves the label's palette untouched.
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    m_text->setPalette(palette);
}

} // namespace TarselMac

#include "moc_StackedSettingsNote.cpp"
