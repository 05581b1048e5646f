/*
 * Shows the items waiting on the user and keeps them in step with a FleetOverview. Its changed
 * signal runs rebuild, which derives a fresh item list, compares it with m_items and, if they
 * differ, has KeyedRows match row widgets to item ids before the rows receive their current items.
 * Rows paint themselves from that item, and a click passes its thread and message ids to the
 * enclosing LiveWindowState. With no items, a short text stands in for the rows.
 */
#include "TarselMac/FindYourWork/NeedsYouList.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/Shell/FleetOverview.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::NeedsYouItem;

namespace {

// Approval and blocked share a fixed orange and failed is a fixed red; review takes the app's
// accent, which is resolved against the widget being painted.
QColor tintOf(NeedsYouItem::Reason reason, const QWidget *widget)
{
    switch (reason) {
    case NeedsYouItem::Reason::approval:
    case NeedsYouItem::Reason::blocked:
        return QColor(0xff, 0x95, 0x00);
    case NeedsYouItem::Reason::failed:
        return QColor(0xff, 0x3b, 0x30);
    case NeedsYouItem::Reason::review:
        return TarselAppearance::accent().resolve(widget);
    }
    return {};
}

// One row: the reason's symbol, the name with the reason, and the detail on a rounded panel.
class NeedsYouRow : public QAbstractButton {
public:
    NeedsYouRow(NeedsYouItem item, QWidget *parent)
        : QAbstractButton(parent)
        , m_item(std::move(item))
    {
        setObjectName(QStringLiteral("needs-you-row"));
        setAccessibleName(NeedsYouList::accessibleLabel(m_item));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Adds up the measures paintEvent draws with, so the two must change together. With line
    // heights of 16 and 15 the row is 10 + 16 + 2 + 30 + 10 = 68 high. Two detail lines are
    // reserved even for a short detail, and the Fixed vertical policy holds the row to this
    // height.
    QSize sizeHint() const override
    {
        const int name = QFontMetrics(boldFont()).height();
        const int detail = QFontMetrics(textStyleFont(TextStyle::callout, font())).height();
        return {320, 10 + name + 2 + 2 * detail + 10};
    }

    const NeedsYouItem &item() const { return m_item; }
    // The same teammate and reason with a newer detail: drawn again in place, keeping focus.
    void setItem(const NeedsYouItem &item)
    {
        if (item == m_item)
            return;
        m_item = item;
        setAccessibleName(NeedsYouList::accessibleLabel(m_item));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(panel, TarselAppearance::panel().resolve(this));
        if (hasFocus()) {
            painter.setPen(QPen(TarselAppearance::accent().resolve(this), 1.5));
            painter.drawPath(panel);
        }
        const QColor tint = tintOf(m_item.reason, this);
        const QRect inner = rect().adjusted(10, 10, -10, -10);
        painter.drawPixmap(QRect(inner.left() + 2, inner.top(), 16, 16),
                           SymbolRegistry::tintedPixmap(TarselMacCore::NeedsYouReasons::symbol(m_item.reason),
                                                        tint, 16, devicePixelRatioF()));
        // Text starts after a 20 px symbol column and a 10 px gap. In a row 320 px wide, inner
        // runs from 10 to 309, so left is 40 and width is 269.
        const int left = inner.left() + 20 + 10;
        const int width = inner.right() - left;
        const QFont bold = boldFont();
        const QFont caption = textStyleFont(TextStyle::caption, font());
        const QFont callout = textStyleFont(TextStyle::callout, font());
        const QFontMetrics boldMetrics(bold);
        // Capped at two thirds to leave the reason label room: at a width of 269 the name gets at
        // most 179 px. The label follows 6 px after the name as drawn, so a short name draws it
        // closer.
        const QString name = boldMetrics.elidedText(m_item.name, Qt::ElideRight, width * 2 / 3);
        painter.setFont(bold);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(left, inner.top(), width, boldMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.setFont(caption);
        painter.setPen(tint);
        const int labelLeft = left + boldMetrics.horizontalAdvance(name) + 6;
        painter.drawText(QRect(labelLeft, inner.top(), inner.right() - labelLeft, boldMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         TarselMacCore::NeedsYouReasons::label(m_item.reason));
        painter.setFont(callout);
        painter.setPen(TarselAppearance::secondaryInk().resolve(this));
        const QFontMetrics calloutMetrics(callout);
        // At most two lines of detail, the second elided.
        const QRect detail(left, inner.top() + boldMetrics.height() + 2, width, 2 * calloutMetrics.height());
        // Elided against both lines together: 2 * 269 - 20 = 518 px. The 20 px held back allow for
        // space lost where word wrap ends the first line early.
        painter.drawText(detail, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         calloutMetrics.elidedText(m_item.detail, Qt::ElideRight, width * 2 - 20));
    }

private:
    QFont boldFont() const
    {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        return bold;
    }

    NeedsYouItem m_item;
};

} // namespace

NeedsYouList::NeedsYouList(TarselMacCore::FleetOverview *overview, QWidget *parent)
    : QWidget(parent)
    , m_overview(overview)
{
    setObjectName(QStringLiteral("needsYou"));
    setAccessibleName(QStringLiteral("Needs you"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *heading = ViewInk::styledLabel(QStringLiteral("Needs you"), TextStyle::headline, this,
                                           QStringLiteral("needs-you-heading"));
    layout->addWidget(heading);
    m_empty = ViewInk::styledLabel(QStringLiteral("Nothing is waiting on you."), TextStyle::body, this,
                                   QStringLiteral("needs-you-empty"));
    ViewInk::setInk(m_empty, TarselAppearance::secondaryInk().resolve(this));
    layout->addWidget(m_empty);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    layout->addLayout(m_rows);
    // Works on the inner layout alone, so the heading, the empty text and the stretch stay out of
    // its reach.
    m_keyed = std::make_unique<AccountSectionKit::KeyedRows>(m_rows);
    layout->addStretch();
    if (overview)
        QObject::connect(overview, &TarselMacCore::FleetOverview::changed, this, &NeedsYouList::rebuild);
    // Comes last because it uses m_empty and m_keyed, and fills the list without waiting for a
    // first signal.
    rebuild();
}

// Defined here because the header only forward-declares KeyedRows, and unique_ptr needs the full
// type to delete it.
NeedsYouList::~NeedsYouList() = default;

QString NeedsYouList::accessibleLabel(const NeedsYouItem &item)
{
    return item.name + QStringLiteral(", ") + TarselMacCore::NeedsYouReasons::label(item.reason) +
           QStringLiteral(": ") + item.detail;
}

void NeedsYouList::rebuild()
{
    QList<NeedsYouItem> items;
    if (m_overview)
        items = TarselMacCore::NeedsYou::build(m_overview->fleet(), m_overview->transcripts(),
                                               m_overview->waitingBotIds());
    // With nothing waiting on the first run, both lists are empty and it returns here, leaving the
    // empty text visible as built.
    if (items == m_items && m_keyed->count() == items.size())
        return;
    m_items = items;
    // One row per item, kept by its id: a changed detail redraws its row, and only rows that come or go
    // are made or removed.
    QStringList keys;
    for (const NeedsYouItem &item : m_items)
        keys.append(item.id());
    // A new row starts with a blank item and is filled by the loop below. The click handler reads
    // row->item() when clicked rather than capturing ids, so a kept row reveals the message of its
    // newest item. Without an enclosing window state the click does nothing.
    const QList<QWidget *> rows = m_keyed->reconcile(keys, [this](const QString &) {
        auto *row = new NeedsYouRow(NeedsYouItem(), this);
        QObject::connect(row, &QAbstractButton::clicked, this, [this, row] {
            if (auto *window = TarselMacCore::LiveWindowState::of(this))
                window->reveal(row->item().threadId, row->item().messageId);
        });
        return row;
    });
    // Relies on rows coming back in key order, so that rows[i] belongs to m_items[i], and on the
    // factory above making them, which is what makes the cast valid.
    for (qsizetype i = 0; i < rows.size(); ++i)
        static_cast<NeedsYouRow *>(rows[i])->setItem(m_items[i]);
    m_empty->setVisible(m_items.isEmpty());
}

} // namespace TarselMac

#include "moc_NeedsYouList.cpp"
