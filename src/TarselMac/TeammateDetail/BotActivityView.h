#pragma once

#include "TarselMacCore/TeammateActivity/BotActivityModel.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace TarselMacCore {
class BotActivityAuditList;
}

namespace TarselMac {

namespace TeammateDetailParts {
class EmptyState;
}

// One teammate's activity: "Why" (why each finished run happened, with a way back to its conversation) and
// "Approvals" (every permission answer, with a tally and older pages). It reads a BotActivityModel, which
// it owns, and loads it each time it is shown.
class BotActivityView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { why, approvals };
    struct Actions {
        std::function<void()> close;                             // "Done" and Escape
        std::function<void(const QString &threadId)> openThread; // "Open conversation", before `close`
    };

    BotActivityView(const QString &botName, TarselMacCore::BotActivityModel *model, Tab initialTab,
                    Actions actions, bool workbenchLayout = false, QWidget *parent = nullptr);

    TarselMacCore::BotActivityModel *model() const { return m_model; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    QListView *auditList() const { return m_auditList; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *addHeaderButtons(QHBoxLayout *header);
    void addTabs(QVBoxLayout *column);
    void addContent(QVBoxLayout *column, QPushButton *reload);
    void addWhyPages();
    void addApprovalPages();
    void wireControls();
    void refresh();
    void rebuildRuns();
    QWidget *runRow(const TarselMacCore::WhyRun &run, QWidget *parent);

    QPointer<TarselMacCore::BotActivityModel> m_model;
    Actions m_actions;
    Tab m_tab;
    QTabBar *m_tabs;
    QStackedWidget *m_content;
    QWidget *m_spinner;
    TeammateDetailParts::EmptyState *m_failed;
    QStackedWidget *m_whyPages;
    TeammateDetailParts::EmptyState *m_noRuns;
    QWidget *m_runsHolder;
    QVBoxLayout *m_runsColumn;
    QStackedWidget *m_approvalPages;
    TeammateDetailParts::EmptyState *m_noAudit;
    QLabel *m_tally;
    QListView *m_auditList;
    TarselMacCore::BotActivityAuditList *m_auditRows;
    QPushButton *m_loadOlder;
    QList<TarselMacCore::WhyRun> m_shownRuns;
};

// Paints one audit entry: the decision's symbol, the summary (two lines at most) and the caption line.
class AuditEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace TarselMac
