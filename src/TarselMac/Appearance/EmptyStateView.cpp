/*
 * Builds a vertical stack of symbol, title and description, held in the middle by equal stretches
 * above and below. setTexts() swaps the wording in place; the symbol and the inks stay as the
 * constructor set them.
 */
#include "TarselMac/Appearance/EmptyStateView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QLabel>
#include <QVBoxLayout>

namespace TarselMac {

EmptyStateView::EmptyStateView(const QString &title, const QString &symbol, const QString &description,
                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch();
    // Resolved once, for the appearance this widget has while it is being built; the symbol and
    // the description share it.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    layout->addWidget(ViewInk::symbolLabel(symbol, secondary, 40, this), 0, Qt::AlignHCenter);
    m_title = ViewInk::styledLabel(title, TextStyle::title3, this, QStringLiteral("emptyState.title"));
    // Starts from the font the text style gave, so only the weight changes.
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_description =
        ViewInk::styledLabel(description, TextStyle::callout, this, QStringLiteral("emptyState.description"));
    ViewInk::setInk(m_description, secondary);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setVisible(!description.isEmpty());
    layout->addWidget(m_description);
    layout->addStretch();
}

void EmptyStateView::setTexts(const QString &title, const QString &description)
{
    setAccessibleName(title);
    m_title->setText(title);
    m_description->setText(description);
    // Hidden rather than left blank: a hidden widget takes neither height nor spacing, so the
    // symbol and title stay centred.
    m_description->setVisible(!description.isEmpty());
}

} // namespace TarselMac

#include "moc_EmptyStateView.cpp"
