#pragma once

#include "TarselMacCore/Worktree/TaskWorktreeReviewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QListWidget;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace Platform {
class DesktopOpener;
}

namespace TarselMac {

namespace TeammateDetailParts {
class EmptyState;
}

// The Changes sheet: what a teammate's current task changed and committed in its own git worktree, with
// the folder opened in the file manager, Keep, and Discard after a confirmation. It owns its review model,
// loads it once when first shown, and talks to the server only through it.
class TaskWorktreeView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { changes, commits };

    TaskWorktreeView(TarselMacCore::TaskWorktreeReviewModel *model, std::function<void()> onClose,
                     std::shared_ptr<Platform::DesktopOpener> opener, QWidget *parent = nullptr);

    TarselMacCore::TaskWorktreeReviewModel *model() const { return m_model; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    // The confirmation while it is presented.
    QMessageBox *discardConfirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addHeader(QVBoxLayout *column);
    void addContent(QVBoxLayout *column);
    void addChangesPage();
    void addCommitsPage();
    void addFooter(QVBoxLayout *column);
    void wireControls();
    void refresh();
    void showDiff();
    void openFolder();
    void confirmDiscard();

    QPointer<TarselMacCore::TaskWorktreeReviewModel> m_model;
    std::function<void()> m_onClose;
    std::shared_ptr<Platform::DesktopOpener> m_opener;
    Tab m_tab = Tab::changes;
    std::optional<QString> m_selectedFile;
    bool m_loadStarted = false;
    QButtonGroup *m_tabs;
    QStackedWidget *m_content;
    QWidget *m_spinner;
    TeammateDetailParts::EmptyState *m_unavailable;
    QWidget *m_changesPage;
    QListWidget *m_files;
    QLabel *m_noFiles;
    QPlainTextEdit *m_diff;
    QLabel *m_truncated;
    QWidget *m_commitsPage;
    QListWidget *m_commits;
    QLabel *m_noCommits;
    QLabel *m_notice;
    QLabel *m_branch;
    QPushButton *m_open;
    QPushButton *m_keep;
    QPushButton *m_discard;
    QPushButton *m_done;
    QPointer<QMessageBox> m_confirmation;
    QList<TarselMacCore::WorktreeFileChange> m_shownFiles;
    QList<TarselMacCore::WorktreeCommit> m_shownCommits;
    QString m_shownDiff;
};

} // namespace TarselMac
