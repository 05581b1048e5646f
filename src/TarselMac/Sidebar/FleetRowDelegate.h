#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace TarselMac {

// Paints the fleet sidebar's rows from their roles: section headers, the "Hidden (N)" toggle, teammates
// (mascot, name, subtitle, pin, approval seal and new-activity dot), hidden teammates, rooms and the
// teammates on other devices. It keeps no row state; the mascots and symbols it draws are kept by what
// decides their look (a handful of colours and sizes).
class FleetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The thread whose row shows as selected (none while a destination is open).
    using Selection = std::function<std::optional<QString>()>;
    FleetRowDelegate(Selection selection, QObject *parent = nullptr);

    // Space left and right of every row inside the list.
    static constexpr int sideMargin = 6;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    const QPixmap &flower(const QString &color, bool busy, int side, double ratio) const;
    const QPixmap &symbol(const QString &name, const QColor &color, int side, double ratio) const;

    Selection m_selection;
    mutable QHash<QString, QPixmap> m_pictures;
};

} // namespace TarselMac
