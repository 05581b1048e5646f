#pragma once

#include "TarselMacCore/Deliverables/Deliverable.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

namespace TarselMac {

// One row of the deliverables page, painted: the kind's symbol, the title, "teammate · when", and the
// row's buttons (Preview and Save for local files, Share when it has an address, Open, Show in chat),
// which it also hit-tests.
class DeliverableRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { preview, save, share, open, jump };

    // The text after the teammate's name ("yesterday"); none leaves the name alone.
    using MomentText = std::function<QString(double milliseconds)>;

    explicit DeliverableRow(MomentText moment, QObject *parent = nullptr);

    // The row's buttons in drawing order, with the tooltip each carries.
    static QList<Button> buttonsFor(bool isFile, bool hasUrl);
    static QString symbolOf(Button button);
    static QString tooltipOf(Button button);
    // Where each button sits in a row's rectangle.
    static QList<std::pair<Button, QRect>> buttonRects(const QRect &row, bool isFile, bool hasUrl);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void buttonClicked(const QModelIndex &index, TarselMac::DeliverableRow::Button button);

private:
    MomentText m_moment;
};

} // namespace TarselMac
