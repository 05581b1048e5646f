/*
 * Shows the paired phones as one row widget per device id and turns the choices in a row's menu
 * into signals. A new list enters through setDevices, which stores it, has the keyed rows match
 * their widgets to the ids, and then rewrites each row with its device. A menu choice emits a
 * signal on the owning CompanionDeviceRows and leaves the row as it is, so a change shows once a
 * later list reports it. The stored list also decides whether an update is needed and which rows
 * are recoloured when the palette changes.
 */
#include "TarselMac/Settings/CompanionDeviceRows.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/LocalServices/CompanionPageRules.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::CompanionDevice;
namespace Rules = TarselMacCore::CompanionPageRules;

namespace {

// The 16 pixel theme symbol sits at (32 - 16) / 2 = 8, the middle of the tile. When the theme has
// no such icon, an outline of 10 by 18 stands in, centred too: 11 + 10 + 11 = 32 across and 7 + 18
// + 7 = 32 down. `ink` colours that outline and nothing else.
QPixmap deviceIcon(const QColor &fill, const QColor &ink)
{
    QPixmap square(32, 32);
    // A new QPixmap has undefined pixels; without this the corners outside the rounded square
    // could show them.
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 32, 32), 9, 9);
    const QPixmap symbol = QIcon::fromTheme(QStringLiteral("smartphone")).pixmap(16, 16);
    if (!symbol.isNull()) {
        painter.drawPixmap(8, 8, symbol);
    } else {
        painter.setPen(QPen(ink, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(11, 7, 10, 18), 2.5, 2.5);
    }
    return square;
}

// Scales the widget's own font: 10 points at a factor of 0.9 give 9. The font must be sized in
// points, since pointSizeF is -1 for one sized in pixels.
QFont captionFont(const QWidget *widget, qreal factor)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// One paired phone. Its parts are made once; setDevice rewrites them.
class DeviceRow : public QWidget {
public:
    // Sets up what stays the same for the row's life. The name, the access text and the tooltip
    // are empty until setDevice runs, so a new row needs that call before it is of use.
    DeviceRow(const QString &id, CompanionDeviceRows *rows, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("companion-device-") + id);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The rule above every row but the first, in line with the texts.
        m_divider = new QFrame(this);
        m_divider->setObjectName(QStringLiteral("companion-device-divider"));
        m_divider->setFrameShape(QFrame::HLine);
        auto *dividerLine = new QHBoxLayout;
        // The 32 of the icon and the 10 of spacing beside it make 42, where the texts begin.
        dividerLine->setContentsMargins(42, 0, 0, 0);
        dividerLine->addWidget(m_divider);
        column->addLayout(dividerLine);

        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 9, 0, 9);
        line->setSpacing(10);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(32, 32);
        line->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        m_name = PageKit::wrappedLabel({}, this);
        m_name->setObjectName(QStringLiteral("companion-device-name-") + id);
        m_name->setWordWrap(false);
        m_access = PageKit::wrappedLabel({}, this);
        m_access->setObjectName(QStringLiteral("companion-device-access-") + id);
        m_access->setFont(captionFont(this, 0.9));
        m_warning = PageKit::wrappedLabel({}, this);
        m_warning->setText(QStringLiteral("Pair this phone again to restore account access."));
        m_warning->setObjectName(QStringLiteral("companion-device-repair-required-") + id);
        m_warning->setFont(captionFont(this, 0.8));
        texts->addWidget(m_name);
        texts->addWidget(m_access);
        texts->addWidget(m_warning);
        line->addLayout(texts, 1);

        m_manage = new QToolButton(this);
        m_manage->setObjectName(QStringLiteral("companion-device-manage-") + id);
        m_manage->setIcon(QIcon::fromTheme(QStringLiteral("view-more")));
        m_manage->setText(QStringLiteral("\u22EF"));
        m_manage->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_manage->setFixedSize(28, 28);
        m_manage->setAutoRaise(true);
        // The menu opens on the press itself, and the button triggers no action of its own.
        m_manage->setPopupMode(QToolButton::InstantPopup);
        // QToolButton::setMenu takes no ownership, so the button is made the menu's parent and
        // deletes it.
        auto *menu = new QMenu(m_manage);
        menu->setObjectName(QStringLiteral("companion-device-menu-") + id);
        m_full = menu->addAction(QStringLiteral("Allow full access"));
        m_limit = menu->addAction(QStringLiteral("Limit to chats and approvals"));
        menu->addSeparator();
        QAction *unpair = menu->addAction(QStringLiteral("Unpair device\u2026"));
        m_manage->setMenu(menu);
        line->addWidget(m_manage);
        column->addLayout(line);

        // The id is captured by value because the constructor's reference may be gone by the time
        // of the click. With `rows` as the context object the connection ends when the list is
        // destroyed.
        QObject::connect(m_full, &QAction::triggered, rows,
                         [rows, id] { Q_EMIT rows->accessRequested(id, false); });
        QObject::connect(m_limit, &QAction::triggered, rows,
                         [rows, id] { Q_EMIT rows->accessRequested(id, true); });
        // The device as listed when the person chooses, not when the row was made.
        QObject::connect(unpair, &QAction::triggered, rows,
                         [this, rows] { Q_EMIT rows->unpairRequested(m_device); });
        applyInk();
    }

    // `first` is passed at every update because places shift: when the list goes from a, b to b
    // alone, b becomes the first row and loses its divider.
    void setDevice(const CompanionDevice &device, bool first)
    {
        m_device = device;
        m_divider->setVisible(!first);
        m_name->setText(device.name);
        m_access->setText(Rules::accessText(device));
        m_warning->setVisible(Rules::requiresRePair(device));
        // Both actions stay in the menu and are merely enabled or disabled, so a menu that is open
        // during an update keeps its entries.
        m_full->setEnabled(Rules::canAllowFullAccess(device));
        m_limit->setEnabled(Rules::canLimitAccess(device));
        m_manage->setToolTip(QStringLiteral("Manage access for ") + device.name);
        m_manage->setAccessibleName(QStringLiteral("Manage ") + device.name);
    }

    // The colours are resolved now and stored as plain values in a pixmap and two palettes, so
    // this must run again after a palette change. The constructor calls it once the labels exist.
    void applyInk()
    {
        m_icon->setPixmap(deviceIcon(TarselAppearance::selection().resolve(this),
                                     TarselAppearance::accent().resolve(this)));
        QPalette access = m_access->palette();
        access.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(this));
        m_access->setPalette(access);
        QPalette warning = m_warning->palette();
        warning.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
        m_warning->setPalette(warning);
    }

private:
    CompanionDevice m_device;
    QFrame *m_divider;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_access;
    QLabel *m_warning;
    QToolButton *m_manage;
    QAction *m_full;
    QAction *m_limit;
};

} // namespace

// The keyed rows are built on m_layout, so m_layout must stay declared before m_rows in the class.
CompanionDeviceRows::CompanionDeviceRows(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_rows(std::make_unique<AccountSectionKit::KeyedRows>(m_layout))
{
    setObjectName(QStringLiteral("companion-device-rows"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// Defined here because the header only forward declares KeyedRows, and unique_ptr needs the
// complete type to delete it.
CompanionDeviceRows::~CompanionDeviceRows() = default;

QWidget *CompanionDeviceRows::row(const QString &id) const
{
    return m_rows->row(id);
}

void CompanionDeviceRows::setDevices(const QList<CompanionDevice> &devices)
{
    // The companion is polled: an unchanged list touches nothing.
    if (devices == m_devices)
        return;
    m_devices = devices;
    QStringList ids;
    for (const CompanionDevice &device : devices)
        ids << device.id;
    // Every row comes from this factory, which is what the casts to DeviceRow rely on; a factory
    // making another type would break them.
    const QList<QWidget *> rows =
        m_rows->reconcile(ids, [this](const QString &id) { return new DeviceRow(id, this, this); });
    // A repeated id keeps its first place, as the rows do.
    QSet<QString> placed;
    // Counts the rows written, not the entries read. For the ids a, b, a the rows are a and b: a
    // takes index 0, b takes 1, and the second a is skipped, so index 2 is not reached.
    qsizetype index = 0;
    for (const CompanionDevice &device : devices) {
        if (placed.contains(device.id))
            continue;
        placed.insert(device.id);
        static_cast<DeviceRow *>(rows[index])->setDevice(device, index == 0);
        ++index;
    }
}

// applyInk sets palettes on labels inside the rows, not on this widget, so it does not bring the
// same event back here.
void CompanionDeviceRows::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (const CompanionDevice &device : m_devices) {
            if (auto *row = static_cast<DeviceRow *>(m_rows->row(device.id)))
                row->applyInk();
        }
    }
}

} // namespace TarselMac

#include "moc_CompanionDeviceRows.cpp"
