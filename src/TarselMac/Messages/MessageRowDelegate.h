#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

class QAbstractItemView;

namespace TarselMac {

class MessageRow;

// Paints transcript rows without a widget per message: one hidden MessageRow is laid out for the row
// being measured or painted, and each row's height is kept per message id, for one width and one content
// (a message that changes, like a reply streaming in, is measured again). The row under the pointer is
// opened as a real MessageRow (the editor) so its text can be selected, its links and buttons clicked
// and its menu opened.
class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using MessageAt = std::function<std::optional<ZuzodozizOrir::Message>(const QModelIndex &)>;

    static constexpr int horizontalInset = 16;
    static constexpr int rowGap = 10;

    MessageRowDelegate(MessageAt messageAt, QAbstractItemView *view);
    ~MessageRowDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // A long transcript opens without laying out every row: a row not yet painted takes a height
    // estimated from its text, and is measured exactly when it is first painted (the list then lays out
    // again). Off by default, where every row is measured before the list shows.
    void setEstimatesRowsUntilPainted(bool on) { m_estimating = on; }
    // The height a row is given before it is measured.
    int estimatedHeight(const ZuzodozizOrir::Message &message, int width) const;

    // How many rows were laid out to be measured, for tests of the size cache.
    int measuredCount() const { return m_measured; }
    // What decides a row's look: a change of any of these measures the row again.
    static size_t contentKey(const ZuzodozizOrir::Message &message);

private:
    int rowWidth() const;
    MessageRow &stamp(const ZuzodozizOrir::Message &message) const;

    struct Size {
        size_t content = 0;
        int width = 0;
        int height = 0;
        bool exact = true;
    };
    void relayoutSoon() const;

    MessageAt m_messageAt;
    QPointer<QAbstractItemView> m_view;
    mutable std::unique_ptr<MessageRow> m_stamp;
    mutable std::optional<std::pair<QString, size_t>> m_stamped;
    mutable QHash<QString, Size> m_sizes;
    mutable int m_measured = 0;
    bool m_estimating = false;
    mutable bool m_relayoutPending = false;
    // The height of a one-line row of each role, the base of an estimate.
    mutable QHash<int, std::pair<int, int>> m_oneLine; // role -> (width, height)
    // Painted rows by id, content, size and pixel ratio: a row that scrolls back is not laid out again.
    mutable QCache<QString, QPixmap> m_pixmaps;
    mutable ColorScheme m_scheme = ColorScheme::unmatched;
};

} // namespace TarselMac
