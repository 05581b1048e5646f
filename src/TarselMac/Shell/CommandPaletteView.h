#pragma once

#include "TarselMacCore/Deliverables/Deliverable.h"
#include "TarselMacCore/Palette/CommandPaletteItems.h"
#include "TarselMacCore/Search/MessageSearchTransport.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QListView;
class QVBoxLayout;
class QWidget;

namespace TarselMac {

class PaletteRowsModel;

// The go-to-or-search palette: one query ranks the palette items, lists the matching deliverables under
// "Files" and the server's message hits under "Messages". Choosing a row hands it to its callback and then
// calls `onClose`; Escape only calls `onClose`. It changes nothing itself.
class CommandPaletteView : public QDialog {
    Q_OBJECT
public:
    using Row =
        std::variant<TarselMacCore::PaletteItem, TarselMacCore::MessageSearchHit, TarselMacCore::Deliverable>;

    struct Callbacks {
        std::function<void(const TarselMacCore::PaletteItem &)> onItem;
        std::function<void(const TarselMacCore::MessageSearchHit &)> onHit;
        std::function<void(const TarselMacCore::Deliverable &)> onDeliverable;
        std::function<void()> onClose;
    };

    // At most this many ranked items and matching files are listed.
    static constexpr int itemCap = 12;
    static constexpr int fileCap = 6;
    // The wait after a change of the query before a search is sent.
    static constexpr int searchDelayMs = 250;

    CommandPaletteView(QList<TarselMacCore::PaletteItem> items,
                       std::shared_ptr<const TarselMacCore::MessageSearchTransport> search,
                       QList<TarselMacCore::Deliverable> deliverables, Callbacks callbacks,
                       QWidget *parent = nullptr);

    const QList<TarselMacCore::PaletteItem> &items() const { return m_items; }
    // The rows as they are now: items, files, hits.
    const QList<Row> &rows() const { return m_rows; }
    int selection() const { return m_selection; }
    bool isSearching() const { return m_searching; }
    const std::optional<QString> &searchError() const { return m_searchError; }
    // The line shown when there are no rows (empty while there are rows).
    QString emptyLine() const;
    QLineEdit *searchField() const { return m_field; }
    QListView *list() const { return m_list; }
    // Runs the row at `index` (a click), whatever is selected.
    void choose(int index);
    // The library changed while the palette is open: its files follow, row by row.
    void setDeliverables(QList<TarselMacCore::Deliverable> deliverables);

    // A hit's snippet with its match set bold on a faint accent background (none without a match range).
    static QList<QTextLayout::FormatRange> highlighted(const TarselMacCore::MessageSearchHit &hit,
                                                       const QColor &accent);
    // "Files" above the first file row, "Messages" above the first hit row, nothing elsewhere.
    static QString headerAbove(const QList<Row> &rows, int index);
    // The same for a row after `previous` (none for the first row).
    static QString headerBetween(const Row *previous, const Row &row);
    // The row's line for assistive technology.
    static QString accessibleText(const Row &row);

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitWindow();
    QWidget *searchHeader();
    QListView *resultsList();
    void addNotes(QVBoxLayout *layout);
    void queryChanged(const QString &text);
    void startSearch();
    void refresh();
    void openSelection();
    void moveSelection(int step);
    void close(bool afterChoice);
    static QCoro::Task<> searchIn(QPointer<CommandPaletteView> self,
                                  std::shared_ptr<const TarselMacCore::MessageSearchTransport> search,
                                  quint64 generation, QString query);

    QList<TarselMacCore::PaletteItem> m_items;
    std::shared_ptr<const TarselMacCore::MessageSearchTransport> m_search;
    QList<TarselMacCore::Deliverable> m_deliverables;
    Callbacks m_callbacks;

    QString m_query;
    QList<TarselMacCore::MessageSearchHit> m_hits;
    bool m_searching = false;
    std::optional<QString> m_searchError;
    int m_selection = 0;
    quint64 m_generation = 0;
    bool m_closed = false;
    QList<Row> m_rows;

    QTimer m_delay;
    QLineEdit *m_field = nullptr;
    QWidget *m_spinner = nullptr;
    QListView *m_list = nullptr;
    PaletteRowsModel *m_model = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace TarselMac
