/*
 * Lays out a centred column of symbol, title, description and button, which show() fills again for
 * each state. A click is passed on as buttonClicked, so the page decides what the button does.
 */
#include "TarselMac/Routines/EmptyState.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

EmptyState::EmptyState(QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(this);
    // This stretch and the one after the button share the spare height, which keeps the column in
    // the middle.
    layout->addStretch();
    for (QLabel *label : {m_symbol, m_title, m_description}) {
        label->setAlignment(Qt::AlignCenter);
        // Plain text shows markup characters in a title or description as they are.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    m_title->setObjectName(QStringLiteral("emptyState.title"));
    m_description->setObjectName(QStringLiteral("emptyState.description"));
    m_description->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // A 13-point font becomes 16.25 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    m_title->setFont(titleFont);
    m_button->setObjectName(QStringLiteral("emptyState.button"));
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addStretch();
    connect(m_button, &QPushButton::clicked, this, &EmptyState::buttonClicked);
}

// Only fills in the content. It hides QWidget::show() for callers using this type, so making the
// widget visible needs setVisible(true) or the qualified base call.
void EmptyState::show(const QString &symbol, const QString &title, const QString &description,
                      const QString &button)
{
    // Resolved anew on each call, so calling again after an appearance change recolours the
    // symbol.
    const QColor ink = TarselAppearance::secondaryInk().resolve(this);
    ViewInk::setSymbol(m_symbol, symbol, ink, 40);
    m_title->setText(title);
    m_description->setText(description);
    m_button->setText(button);
    m_button->setAccessibleName(button);
    m_button->setVisible(!button.isEmpty());
    setAccessibleName(title);
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::description() const
{
    return m_description->text();
}

} // namespace TarselMac

#include "moc_EmptyState.cpp"
