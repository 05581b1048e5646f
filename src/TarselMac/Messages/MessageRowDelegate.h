#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QCache>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemView;
class QTimer;

namespace TarselMac {

class MessageRow;
class ReplySpeaker;

// Paints transcript rows without a widget per message: one hidden MessageRow is laid out for the row
// being measured or painted, each row's height is kept per message id, for one width and one content, and
// a settled row is painted from a picture kept of it. A message that changes in place (a reply streaming
// in) becomes a live row: it keeps a hidden MessageRow of its own, which takes each new version by laying
// out again only the Markdown blocks that changed, and it is painted straight from that row, the part in
// view only, so a patch neither lays out the rest of the reply nor draws a new picture of it. The row
// under the pointer is opened as a real MessageRow (the editor) so its text can be selected, its links and
// buttons clicked and its menu opened.
//
// In the workbench an activity message is a one-line tool step that opens to its detail. The step is a
// real WorkbenchToolRow in both the painted rows and the opened one, so the two never differ; which steps
// are open is kept here by message id, for as long as the list shows (a step starts closed whenever the
// list is made anew), and the row's height follows the opened step's spring while it moves.
//
// A row's message is the model's own (TranscriptListModel's message role, read in place, so proxies may
// stand between list and store); a list over another model hands in a reader of copies instead.
class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using MessageAt = std::function<std::optional<ZuzodozizOrir::Message>(const QModelIndex &)>;

    static constexpr int horizontalInset = 16;
    static constexpr int rowGap = 10;
    // What the painted rows kept for scrolling back may take, in bytes.
    static constexpr int pixmapBudgetBytes = 32 * 1024 * 1024;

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
    bool estimatesRowsUntilPainted() const { return m_estimating; }
    // The height a row is given before it is measured.
    int estimatedHeight(const ZuzodozizOrir::Message &message, int width) const;
    // The model said these rows changed in place: their sizes are looked up afresh, and their messages
    // become live rows.
    void rowsChanged(int first, int last);
    // The part of the view being painted (the list's paint event), so that a live row draws only that.
    void setPaintRegion(const QRegion &region) { m_paintRegion = region; }
    // How many live rows are kept at most; the least recently changed goes first. Once no row has changed
    // for `settleMilliseconds`, the live rows settle: they are painted from pictures again, as any other.
    static constexpr qsizetype liveRowLimit = 4;
    static constexpr int settleMilliseconds = 1000;
    void setSettleMilliseconds(int milliseconds);
    bool isLive(const QString &messageId) const;
    // Where in its row a changed message's drawing began to differ since this was last asked (0: the
    // whole row, as for a row that is not live or took no new version); asking forgets it.
    int takeChangedFrom(const QModelIndex &index) const;
    // Rows from `first` on moved (rows were inserted or removed there).
    void forgetRowsFrom(int first);
    // The row's exact height (without the gap), measured now unless it was; -1 without a message.
    int exactHeight(const QModelIndex &index) const;

    // The teammate whose conversation the list shows (its replies are signed with the name); a new name
    // draws every row again.
    void setTeammateName(const QString &name);
    const QString &teammateName() const { return m_teammateName; }
    // Where the rows' read-aloud buttons go; without one, rows offer no read aloud.
    void setSpeaker(ReplySpeaker *speaker);
    ReplySpeaker *speaker() const;
    // The three-pane workbench's compact rows (see above); a change draws every row again and closes
    // every step. `reduceMotion` is asked when a person opens a step.
    void setWorkbenchLayout(bool on, std::function<bool()> reduceMotion = {});
    bool workbenchLayout() const { return m_workbench; }
    bool isToolExpanded(const QString &messageId) const { return m_expandedTools.contains(messageId); }

    // How many rows were laid out to be measured, for tests of the size cache.
    int measuredCount() const { return m_measured; }
    // What decides a row's look: a change of any of these measures the row again.
    static size_t contentKey(const ZuzodozizOrir::Message &message);

    // The bytes the kept painted rows take now, and how many pictures of rows were drawn so far.
    qint64 pixmapBytes() const { return m_pixmaps.totalCost(); }
    int picturesDrawn() const { return m_pictures; }

private:
    // A row's message: the model's, read in place, or a copy from the reader.
    struct RowMessage {
        const ZuzodozizOrir::Message *held = nullptr;
        std::optional<ZuzodozizOrir::Message> copy;
        const ZuzodozizOrir::Message *get() const { return held ? held : (copy ? &*copy : nullptr); }
    };
    RowMessage messageOf(const QModelIndex &index) const;
    int rowWidth() const;
    MessageRow &stamp(const ZuzodozizOrir::Message &message) const;
    // The row that draws `message`: its live row, or the shared one.
    MessageRow &rowFor(const ZuzodozizOrir::Message &message) const;
    // A hidden row to measure and paint with, in the list's current form and appearance.
    std::unique_ptr<MessageRow> hiddenRow() const;
    // The view's appearance, taken by every hidden row; a change drops what was drawn in the old one.
    void followColorScheme() const;
    void dropLiveRows() const;
    // contentKey with what the list adds to a row's look (an open tool step).
    size_t lookKey(const ZuzodozizOrir::Message &message) const;
    void toolStepMoved(const QPersistentModelIndex &index, MessageRow *row,
                       std::optional<bool> expanded) const;

    struct Size {
        size_t content = 0;
        int width = 0;
        int height = 0;
        bool exact = true;
    };
    void relayoutSoon() const;
    // The row drawn at `size`, from the cache of painted rows or drawn now.
    const QPixmap &rendered(const ZuzodozizOrir::Message &message, QSize size, double ratio) const;
    // The size of `message` at `width`, from the id-keyed cache, an estimate or a measurement.
    Size sizeOf(const ZuzodozizOrir::Message &message, int width) const;
    void remember(int row, quint64 revision, const Size &size) const;

    // A row's size with the model's revision of its message, valid while the row holds that revision
    // (revisions are never reused, so a new, moved or changed message has another).
    struct RowSize {
        quint64 revision = 0;
        Size size;
    };
    mutable std::vector<RowSize> m_rows;

    MessageAt m_messageAt;
    QPointer<QAbstractItemView> m_view;
    mutable std::unique_ptr<MessageRow> m_stamp;
    mutable std::optional<std::pair<QString, size_t>> m_stamped;
    // Messages that changed in place, most recent first, each with its own hidden row once it is drawn
    // (and the look it shows).
    struct LiveRow {
        QString id;
        std::unique_ptr<MessageRow> row;
        std::optional<size_t> shown;
        // Where the versions it took since the list last asked changed its drawing.
        std::optional<int> changedFrom;
    };
    mutable std::vector<LiveRow> m_live;
    QTimer *m_settle;
    QObject *m_noSelfPaint;
    QRegion m_paintRegion;
    mutable int m_pictures = 0;
    mutable QHash<QString, Size> m_sizes;
    mutable int m_measured = 0;
    bool m_estimating = false;
    mutable bool m_relayoutPending = false;
    // The height of a one-line row of each role, the base of an estimate.
    mutable QHash<int, std::pair<int, int>> m_oneLine; // role -> (width, height)
    // Painted rows by id, content, size and pixel ratio: a row that scrolls back is not laid out again.
    // Bounded by bytes; the oldest go first.
    mutable QCache<QString, QPixmap> m_pixmaps;
    mutable std::unique_ptr<QPixmap> m_oversized;
    mutable ColorScheme m_scheme = ColorScheme::unmatched;
    QString m_teammateName;
    QPointer<ReplySpeaker> m_speaker;
    bool m_workbench = false;
    std::function<bool()> m_reduceMotion;
    mutable QSet<QString> m_expandedTools;
    // The opened row whose tool step is on its spring: its height is the opened row's own until it rests.
    mutable QPersistentModelIndex m_moving;
};

} // namespace TarselMac
