#pragma once

#include "TarselMac/FindYourWork/DeliverableRow.h"
#include "TarselMacCore/Deliverables/Deliverable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QListView;
class QMenu;
class QPoint;
class QStackedWidget;
class QVBoxLayout;

namespace Platform {
class DesktopOpener;
}

namespace TarselMacCore {
class DeliverableLibraryModel;
class DeliverableListModel;
class LiveWindowState;
} // namespace TarselMacCore

namespace TarselMac {

class FilePreviewPanel;
class SavePanel;

// What the page hands work to; each absent one is the desktop's own (the moment: its age in words).
struct DeliverablePageServices {
    std::shared_ptr<Platform::DesktopOpener> opener;
    std::shared_ptr<SavePanel> savePanel;
    DeliverableRow::MomentText moment;
};

// The deliverables page: the account's library filtered by teammate, kind and text, each row with its
// preview, copy, share, open and show-in-chat actions.
class DeliverablesLibraryView : public QWidget {
    Q_OBJECT
public:
    // What the page reads and asks of its window: the account's library, and showing the message an item
    // came from.
    struct Links {
        QPointer<TarselMacCore::DeliverableLibraryModel> library;
        std::function<void(const QString &threadId, const QString &messageId)> reveal;

        // The window's library and its own state; a reveal after the window's state is gone does nothing.
        static Links of(TarselMacCore::DeliverableLibraryModel *library,
                        TarselMacCore::LiveWindowState *window);
    };

    DeliverablesLibraryView(Links links, DeliverablePageServices services, QWidget *parent = nullptr);

    // The teammates of the filter: (id, name) from each teammate's newest deliverable, by name in plain
    // character order.
    static QList<std::pair<QString, QString>> teammates(const QList<TarselMacCore::Deliverable> &items);

    const QList<TarselMacCore::Deliverable> &shown() const;
    // "Nothing yet", "No matches", or empty while rows are shown.
    QString emptyTitle() const;
    QListView *list() const { return m_list; }
    QPointer<FilePreviewPanel> preview() const { return m_preview; }

    // The row actions, as the buttons, the double click and the context menu run them.
    void open(const TarselMacCore::Deliverable &item);
    void showPreview(const TarselMacCore::Deliverable &item);
    void saveCopy(const TarselMacCore::Deliverable &item);
    void jump(const TarselMacCore::Deliverable &item);
    // The share menu: "Copy Link" and "Email Link…".
    QMenu *shareMenu(const TarselMacCore::Deliverable &item);
    void copyLink(const TarselMacCore::Deliverable &item);
    void emailLink(const TarselMacCore::Deliverable &item);

Q_SIGNALS:
    // A copy was written (or, for the file itself, left as it was).
    void copySaved(bool ok);

private:
    void fillServices();
    void addHeader(QVBoxLayout *layout);
    void addList(QVBoxLayout *layout);
    void wireControls();
    void showRowMenu(const QPoint &at);
    void libraryChanged();
    void refilter();
    void runButton(const QModelIndex &index, DeliverableRow::Button button);
    static QCoro::Task<> saveCopyIn(QPointer<DeliverablesLibraryView> self, QString source,
                                    QString destination);

    // The library's items, or none once the library is gone.
    const QList<TarselMacCore::Deliverable> &libraryItems() const;

    Links m_links;
    DeliverablePageServices m_services;
    std::optional<QString> m_botFilter;
    std::optional<TarselMacCore::Deliverable::Kind> m_kindFilter;
    QComboBox *m_teammate = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_query = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_nothingYet = nullptr;
    QWidget *m_noMatches = nullptr;
    TarselMacCore::DeliverableListModel *m_rows = nullptr;
    QPointer<FilePreviewPanel> m_preview;
};

} // namespace TarselMac
