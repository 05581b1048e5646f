#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class FeedbackModel;
} // namespace TarselMacCore

namespace TarselMac {

class FeedbackMineRow;
class FeedbackRequestRow;

// The feedback sections of the Account tab over the pane's feedback store: the form that sends a feature
// request or a bug report, "What you sent" with each item's status, and the public requests in Top or New
// order with a vote button each. It starts no load of its own: only the sort picker reloads. Both lists
// keep a row widget per id: a change inserts, removes, moves or rewrites only the rows it touches, so a
// vote leaves the other rows, the focus and the scroll position where they were.
class FeedbackSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackSettingsSection(TarselMacCore::FeedbackModel *model, QWidget *parent = nullptr);

private:
    QGroupBox *formSection();
    QGroupBox *mineSection();
    QGroupBox *requestsSection();
    void wireControls(QWidget *form);
    void refreshDraft();
    void refresh();
    void send();
    void refreshMine();
    void refreshRequests();

    QPointer<TarselMacCore::FeedbackModel> m_model;
    QButtonGroup *m_kind = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_error = nullptr;
    QGroupBox *m_mineSection = nullptr;
    QVBoxLayout *m_mine = nullptr;
    QHash<QString, FeedbackMineRow *> m_mineRows;
    QButtonGroup *m_sort = nullptr;
    QLabel *m_noRequests = nullptr;
    QVBoxLayout *m_requests = nullptr;
    QHash<QString, FeedbackRequestRow *> m_requestRows;
};

} // namespace TarselMac
