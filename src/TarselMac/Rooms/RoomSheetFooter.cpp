/*
 * The bottom strip of a sheet: an optional hint with an icon, a busy bar, Cancel and a primary
 * button. It holds no rules of its own: the owner passes a complete description to show() after
 * each change, and the two buttons come back out as the cancel and primary signals. The owner must
 * call show() once at the start, as the primary button is built without a title.
 */
#include "TarselMac/Rooms/RoomSheetFooter.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

RoomSheetFooter::RoomSheetFooter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("room-sheet-footer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    m_hintRow = new QWidget(this);
    auto *hintLayout = new QHBoxLayout(m_hintRow);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(6);
    m_icon = new QLabel(m_hintRow);
    m_icon->setFixedSize(14, 14);
    hintLayout->addWidget(m_icon, 0, Qt::AlignTop);
    m_hint =
        ViewInk::styledLabel(QString(), TextStyle::caption, m_hintRow, QStringLiteral("room-sheet-hint"));
    m_hint->setWordWrap(true);
    hintLayout->addWidget(m_hint, 1);
    column->addWidget(m_hintRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("room-sheet-progress"));
    m_progress->setAccessibleName(QStringLiteral("Working"));
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar, which suits work with no
    // known length.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    buttons->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("room-sheet-cancel"));
    // Cancel never takes over as default button when focused, so Return stays with the primary
    // button, made the default below.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("room-sheet-primary"));
    m_primary->setDefault(true);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &RoomSheetFooter::cancel);
    connect(m_primary, &QPushButton::clicked, this, &RoomSheetFooter::primary);
}

void RoomSheetFooter::show(const TarselMacCore::RoomSheetFooter &footer)
{
    // Without a hint the whole row is hidden and leaves the layout. The old text and icon stay in
    // it unseen until the next hint replaces them.
    m_hintRow->setVisible(footer.hint.has_value());
    if (footer.hint) {
        m_hint->setText(*footer.hint);
        const QColor ink =
            footer.isWarning ? QColor(ViewInk::systemOrange) : TarselAppearance::secondaryInk().resolve(this);
        ViewInk::setInk(m_hint, ink);
        // Text and ink are set for each hint, but the icon is drawn again only when the kind
        // changes: two warnings in a row keep the same triangle, and a plain hint after them swaps
        // in the info circle. The pixmap is made for the widget's pixel ratio so it stays sharp on
        // dense screens.
        if (m_iconWarning != footer.isWarning) {
            m_iconWarning = footer.isWarning;
            m_icon->setPixmap(SymbolRegistry::tintedPixmap(
                footer.isWarning ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle"),
                ink, 14, devicePixelRatioF()));
        }
    }
    m_progress->setVisible(footer.isSaving);
    m_cancel->setVisible(footer.showsCancel);
    m_primary->setText(footer.primaryTitle);
    // The spoken name follows the title, so a change such as "Create agent" to "Done" reaches
    // screen readers too.
    m_primary->setAccessibleName(footer.primaryTitle);
    m_primary->setEnabled(!footer.primaryDisabled);
}

} // namespace TarselMac

#include "moc_RoomSheetFooter.cpp"
