/*
 * Builds the shared pieces of the teammate views: labels, buttons, a sheet header, an empty-state
 * panel and a dismissable message row. Labels and buttons come from PageKit through two thin
 * helpers that the larger pieces use as well. Both widget classes fill their layout at
 * construction and place later additions by counting back from its last item, so that item must
 * stay last.
 */
#include "TarselMac/TeammateDetail/TeammateDetailParts.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac::TeammateDetailParts {

QLabel *label(const QString &text, TextStyle style, QWidget *parent, const QString &objectName,
              const QColor &ink)
{
    return PageKit::styledLabel(text, style, parent, objectName, ink);
}

QPushButton *button(const QString &title, const QString &objectName, QWidget *parent, bool flat)
{
    QPushButton *result = PageKit::nonDefaultButton(title, objectName, parent);
    result->setFlat(flat);
    return result;
}

SheetFrame sheetFrame(QWidget *sheet, const QString &title, const QString &subtitle,
                      const QString &namePrefix)
{
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *titleLabel = label(title, TextStyle::title3, sheet, namePrefix + u"-title");
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titles->addWidget(titleLabel);
    QLabel *subtitleLabel = label(subtitle, TextStyle::caption, sheet, namePrefix + u"-subtitle",
                                  TarselAppearance::secondaryInk().resolve(sheet));
    titles->addWidget(subtitleLabel);
    header->addLayout(titles, 1);
    column->addLayout(header);
    return {column, header, subtitleLabel};
}

EmptyState::EmptyState(const QString &symbol, const QString &title, const QString &description,
                       QWidget *parent, const QString &objectName)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto *column = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the content
    // vertically centred.
    column->addStretch(1);
    QLabel *icon = ViewInk::symbolLabel(symbol, TarselAppearance::secondaryInk().resolve(parent), 36, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_title = label(title, TextStyle::title3, this, objectName + u"-title");
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title);
    m_description = label(description, TextStyle::callout, this, objectName + u"-description",
                          TarselAppearance::secondaryInk().resolve(parent));
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    column->addStretch(1);
}

void EmptyState::setTexts(const QString &title, const QString &description)
{
    m_title->setText(title);
    m_description->setText(description);
}

QPushButton *EmptyState::addAction(const QString &title, const QString &objectName)
{
    auto *action = button(title, objectName, this);
    auto *column = static_cast<QVBoxLayout *>(layout());
    // The last item is the closing stretch, so the action goes in just before it: with the five
    // items from the constructor the index is 4, under the description, and a second action gets
    // index 5, under the first.
    column->insertWidget(column->count() - 1, action, 0, Qt::AlignHCenter);
    return action;
}

MessageRow::MessageRow(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    m_text = label(QString(), TextStyle::callout, this, objectName + u"-text");
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    m_dismiss = button(QStringLiteral("Dismiss"), objectName + u"-dismiss", this, true);
    row->addWidget(m_dismiss);
    // A click only emits the signal and does not hide the row; whoever listens clears it by
    // calling setMessage() with no value.
    connect(m_dismiss, &QPushButton::clicked, this, &MessageRow::dismissed);
    hide();
}

void MessageRow::insertButton(QPushButton *button)
{
    auto *row = static_cast<QHBoxLayout *>(layout());
    // "Dismiss" is the last item, so with only the text and "Dismiss" present the index is 1; the
    // next button gets index 2, and the buttons keep the order they were added in.
    row->insertWidget(row->count() - 1, button);
}

void MessageRow::setMessage(const std::optional<QString> &message)
{
    m_text->setText(message.value_or(QString()));
    m_text->setAccessibleName(message.value_or(QString()));
    // Visibility follows the presence of a value, not its length: an empty but present string
    // still shows the row.
    setVisible(message.has_value());
}

void MessageRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // A default QColor is invalid, so without setFill() the panel colour is used, resolved again
    // at each paint.
    painter.fillPath(path, m_fill.isValid() ? m_fill : TarselAppearance::panel().resolve(this));
}

} // namespace TarselMac::TeammateDetailParts

#include "moc_TeammateDetailParts.cpp"
