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
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    layout->addWidget(ViewInk::symbolLabel(symbol, secondary, 40, this), 0, Qt::AlignHCenter);
    QLabel *heading =
        ViewInk::styledLabel(title, TextStyle::title3, this, QStringLiteral("emptyState.title"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    if (!description.isEmpty()) {
        QLabel *text = ViewInk::styledLabel(description, TextStyle::callout, this,
                                            QStringLiteral("emptyState.description"));
        ViewInk::setInk(text, secondary);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addStretch();
}

} // namespace TarselMac

#include "moc_EmptyStateView.cpp"
