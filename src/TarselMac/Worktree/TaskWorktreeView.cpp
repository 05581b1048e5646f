/*
 * Shows a task's worktree for review, with its changed files and diff, its commits, and buttons to
 * open, keep or discard it. State flows one way: the buttons start work on the model, the model
 * emits changed, and refresh copies its phase, review and message into the widgets. The first show
 * event starts the load. m_shownFiles, m_shownCommits and m_shownDiff remember what is on screen,
 * so a reload touches only what differs and the reader keeps their place. m_selectedFile holds a
 * path rather than a row, which lets the selection survive a list that changes order.
 */
#include "TarselMac/Worktree/TaskWorktreeView.h"

#include "Platform/DesktopOpener.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/TeammateDetail/TeammateDetailParts.h"
#include "TarselMacCore/Worktree/WorktreeFolder.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using namespace TeammateDetailParts;
using Kind = TaskWorktreeReviewModel::Phase::Kind;

namespace {

// Only the point size comes from the text style, worked out from the widget's own font; the family
// is the desktop's fixed one.
QFont monospaced(TextStyle style, const QWidget *widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(textStyleFont(style, widget->font()).pointSizeF());
    return font;
}

// A list with a sentence centred over it while it is empty.
// One row of a list, known by its key (a file's path, a commit's hash).
struct ListRow {
    // Stored in the item's Qt::UserRole, where syncRows looks for it on the next call.
    QString key;
    QString text;
    QString accessibleText;
    QString toolTip;
};

// Brings the list to these rows, in this order, touching only what changed: a row whose key stays keeps its
// item (and with it the selection and the reader's place), and only a changed text is set again.
void syncRows(QListWidget *list, const QList<ListRow> &rows)
{
    QSet<QString> keys;
    for (const ListRow &row : rows)
        keys.insert(row.key);
    // Runs from the end so that a removal does not shift the rows still to be looked at. takeItem
    // gives up ownership of the item, hence the delete.
    for (int i = list->count() - 1; i >= 0; --i) {
        if (!keys.contains(list->item(i)->data(Qt::UserRole).toString()))
            delete list->takeItem(i);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const ListRow &row = rows[i];
        QListWidgetItem *item = nullptr;
        // The rows before i are already settled, so the search starts at i. A key given a second
        // time therefore does not take back the item of the first and gets one of its own. When
        // the order has not changed, the first look succeeds.
        for (int j = i; j < list->count(); ++j) {
            if (list->item(j)->data(Qt::UserRole).toString() == row.key) {
                item = list->item(j);
                if (j != i) {
                    // Taking an item out makes the list choose another current row, so it is noted
                    // beforehand and set again after the move.
                    const bool current = list->currentItem() == item;
                    list->takeItem(j);
                    list->insertItem(i, item);
                    if (current)
                        list->setCurrentItem(item);
                }
                break;
            }
        }
        // A new item is built without a parent and belongs to the list once inserted.
        if (!item) {
            item = new QListWidgetItem;
            item->setData(Qt::UserRole, row.key);
            list->insertItem(i, item);
        }
        if (item->text() != row.text)
            item->setText(row.text);
        if (item->data(Qt::AccessibleTextRole).toString() != row.accessibleText)
            item->setData(Qt::AccessibleTextRole, row.accessibleText);
        if (item->toolTip() != row.toolTip)
            item->setToolTip(row.toolTip);
    }
    // Keys given twice leave extra rows behind the last one.
    while (list->count() > rows.size())
        delete list->takeItem(list->count() - 1);
}

// Lays the label and the list over each other, both visible at once. The label is raised to the
// front and lets the mouse through, so the list beneath still gets clicks and scrolling. Nothing
// here watches the list: refresh shows or hides the label.
QWidget *listWithEmptyText(QListWidget *list, QLabel *empty, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *stack = new QStackedLayout(holder);
    stack->setStackingMode(QStackedLayout::StackAll);
    empty->setAlignment(Qt::AlignCenter);
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(empty);
    stack->addWidget(list);
    empty->raise();
    return holder;
}

} // namespace

// The model must not be null; the view becomes its parent and so deletes it. The order of the
// calls matters: wireControls connects widgets that the three add methods create, and refresh
// writes to nearly all of them.
TaskWorktreeView::TaskWorktreeView(TaskWorktreeReviewModel *model, std::function<void()> onClose,
                                   std::shared_ptr<Platform::DesktopOpener> opener, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_onClose(std::move(onClose))
    , m_opener(std::move(opener))
{
    model->setParent(this);
    setObjectName(QStringLiteral("task-worktree"));
    setAccessibleName(QStringLiteral("Task worktree"));
    setMinimumSize(760, 560);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    addHeader(column);
    addContent(column);
    addFooter(column);
    wireControls();
    refresh();
}

// The header: the title and the Changes and Commits picker.
void TaskWorktreeView::addHeader(QVBoxLayout *column)
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    QLabel *title =
        label(QStringLiteral("Task worktree"), TextStyle::title3, this, QStringLiteral("worktree-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    auto *tabBox = new QWidget(this);
    AccessibleControls::markAsGroup(tabBox);
    tabBox->setObjectName(QStringLiteral("native-worktree-tabs"));
    tabBox->setAccessibleName(QStringLiteral("Show"));
    tabBox->setFixedWidth(220);
    auto *tabLine = new QHBoxLayout(tabBox);
    tabLine->setContentsMargins(0, 0, 0, 0);
    tabLine->setSpacing(0);
    m_tabs = new QButtonGroup(tabBox);
    m_tabs->setExclusive(true);
    const QStringList tabTitles{QStringLiteral("Changes"), QStringLiteral("Commits")};
    for (int index = 0; index < tabTitles.size(); ++index) {
        auto *segment = new QPushButton(tabTitles[index], tabBox);
        segment->setCheckable(true);
        segment->setObjectName(u"native-worktree-tab-"_qs + tabTitles[index].toLower());
        segment->setAccessibleName(tabTitles[index]);
        // The index becomes the button's id, 0 for Changes and 1 for Commits. wireControls and
        // setTab both count on these numbers, so reordering the titles means changing them as
        // well.
        m_tabs->addButton(segment, index);
        tabLine->addWidget(segment);
    }
    // Checked before wireControls connects the picker, so this first choice does not call setTab
    // on a view that is half built. It has to agree with the tab m_tab starts on.
    m_tabs->button(0)->setChecked(true);
    header->addWidget(tabBox);
    column->addLayout(header);
}

// The content: loading, unavailable, or the Changes and Commits pages.
void TaskWorktreeView::addContent(QVBoxLayout *column)
{
    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);

    m_spinner =
        PageKit::loadingPage(m_content, QStringLiteral("worktree-loading"), QStringLiteral("Loading"));
    m_content->addWidget(m_spinner);

    // One page serves both the failed and the discarded phase, so it starts without texts and
    // refresh fills it in.
    m_unavailable = new EmptyState(QStringLiteral("exclamationmark.triangle"), QString(), QString(),
                                   m_content, QStringLiteral("worktree-unavailable"));
    m_content->addWidget(m_unavailable);

    addChangesPage();
    addCommitsPage();
}

// Changes: the files beside the diff.
void TaskWorktreeView::addChangesPage()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    auto *split = new QSplitter(Qt::Horizontal, m_content);
    split->setObjectName(QStringLiteral("worktree-changes"));
    // Together with the minimum widths of 220 and 380 below, this keeps either side from being
    // dragged out of sight.
    split->setChildrenCollapsible(false);
    m_changesPage = split;
    m_files = new QListWidget(split);
    m_files->setObjectName(QStringLiteral("worktree-files"));
    m_files->setAccessibleName(QStringLiteral("Changed files"));
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    m_files->setTextElideMode(Qt::ElideMiddle);
    m_files->setFont(monospaced(TextStyle::callout, this));
    m_noFiles = label(QStringLiteral("No changes yet"), TextStyle::body, split,
                      QStringLiteral("worktree-no-files"), secondary);
    // Moves the list and its label out of the splitter into the holder, which leaves the holder at
    // index 0 and the diff pane at index 1.
    QWidget *filesHolder = listWithEmptyText(m_files, m_noFiles, split);
    filesHolder->setMinimumWidth(220);
    split->addWidget(filesHolder);
    auto *diffPane = new QWidget(split);
    auto *diffColumn = new QVBoxLayout(diffPane);
    diffColumn->setContentsMargins(0, 0, 0, 0);
    m_diff = new QPlainTextEdit(diffPane);
    m_diff->setObjectName(QStringLiteral("native-worktree-diff"));
    m_diff->setAccessibleName(QStringLiteral("Diff"));
    m_diff->setReadOnly(true);
    m_diff->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Fixed scroll bars keep the text area the same size when short and long diffs follow each
    // other.
    m_diff->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_diff->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_diff->setFont(monospaced(TextStyle::caption, this));
    m_diff->document()->setDocumentMargin(12);
    diffColumn->addWidget(m_diff, 1);
    m_truncated =
        label(QStringLiteral("The diff is long; open the worktree to see all of it."), TextStyle::caption,
              diffPane, QStringLiteral("worktree-truncated"), QColor::fromRgba(ViewInk::systemOrange));
    diffColumn->addWidget(m_truncated);
    diffPane->setMinimumWidth(380);
    split->addWidget(diffPane);
    // Index 1 is the diff pane: extra width goes to it, while the file list keeps its own.
    split->setStretchFactor(1, 1);
    m_content->addWidget(split);
}

// The list is for reading only: no handler is connected to it, so a selected commit changes
// nothing else in the view.
void TaskWorktreeView::addCommitsPage()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    m_commitsPage = new QWidget(m_content);
    auto *commitsColumn = new QVBoxLayout(m_commitsPage);
    commitsColumn->setContentsMargins(0, 0, 0, 0);
    m_commits = new QListWidget(m_commitsPage);
    m_commits->setObjectName(QStringLiteral("worktree-commits"));
    m_commits->setAccessibleName(QStringLiteral("Commits"));
    m_noCommits = label(QStringLiteral("No commits on this task yet"), TextStyle::body, m_commitsPage,
                        QStringLiteral("worktree-no-commits"), secondary);
    commitsColumn->addWidget(listWithEmptyText(m_commits, m_noCommits, m_commitsPage));
    m_content->addWidget(m_commitsPage);
}

// The notice line, then the branch with "Open", "Keep", "Discard…" and "Done".
void TaskWorktreeView::addFooter(QVBoxLayout *column)
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    m_notice = label(QString(), TextStyle::callout, this, QStringLiteral("worktree-notice"), secondary);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(20, 0, 20, 0);
    column->addWidget(m_notice);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    m_branch = label(QString(), TextStyle::caption, this, QStringLiteral("worktree-branch"), secondary);
    m_branch->setFont(monospaced(TextStyle::caption, this));
    footer->addWidget(m_branch);
    m_open = button(QStringLiteral("Open"), QStringLiteral("native-worktree-open"), this);
    footer->addWidget(m_open);
    m_keep = button(QStringLiteral("Keep"), QStringLiteral("native-worktree-keep"), this);
    footer->addWidget(m_keep);
    m_discard = button(QStringLiteral("Discard\u2026"), QStringLiteral("native-worktree-discard"), this);
    m_discard->setAccessibleName(QStringLiteral("Discard"));
    footer->addWidget(m_discard);
    footer->addStretch(1);
    m_done = button(QStringLiteral("Done"), QStringLiteral("worktree-done"), this);
    footer->addWidget(m_done);
    column->addLayout(footer);
}

void TaskWorktreeView::wireControls()
{
    connect(m_done, &QPushButton::clicked, this, [this] {
        // The callback may be empty, in which case Done has no effect.
        if (m_onClose)
            m_onClose();
    });
    // Picking the tab already shown is ignored, which spares a refresh.
    AccessibleControls::onPicked(m_tabs, this, [this](int id) {
        const Tab tab = id == 0 ? Tab::changes : Tab::commits;
        if (tab != m_tab)
            setTab(tab);
    });
    // The row is looked up in m_shownFiles, so that list and the widget's rows must have the same
    // order. A row of -1, as in an emptied list, leaves m_selectedFile as it was, and the path can
    // be selected again after a later reload.
    connect(m_files, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < m_shownFiles.size())
            m_selectedFile = m_shownFiles[row].path;
        showDiff();
    });
    connect(m_open, &QPushButton::clicked, this, &TaskWorktreeView::openFolder);
    // The work runs on after the click. Its outcome reaches the view through the model's changed
    // signal, not through a result here.
    connect(m_keep, &QPushButton::clicked, this, [this] {
        if (m_model)
            runDetached(m_model->keep());
    });
    connect(m_discard, &QPushButton::clicked, this, &TaskWorktreeView::confirmDiscard);
    connect(m_model, &TaskWorktreeReviewModel::changed, this, &TaskWorktreeView::refresh);
}

// Checks the button as well, so a caller other than the picker leaves both in agreement. A tab set
// while loading is remembered in m_tab and shown once the review is ready.
void TaskWorktreeView::setTab(Tab tab)
{
    m_tab = tab;
    m_tabs->button(tab == Tab::changes ? 0 : 1)->setChecked(true);
    refresh();
}

void TaskWorktreeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // One load for the view's life: keep reloads by itself, and nothing reloads after a discard.
    if (!m_loadStarted && m_model) {
        // Set before the load starts, so hiding and showing the view while it runs does not start
        // a second one.
        m_loadStarted = true;
        runDetached(m_model->load());
    }
}

// Only Escape without modifiers counts; Shift+Escape goes to the base class. The close goes
// through the Done button, so the key and the mouse take the same path.
void TaskWorktreeView::keyPressEvent(QKeyEvent *event)
{
    // Escape closes in every phase, a keep or discard in flight included.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        m_done->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskWorktreeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

// Can be called at any time and as often as needed, since it derives everything from the model's
// present state. The phase picks the page, while the footer follows whether a review exists and
// the notice follows the model's message. A branch and its buttons can therefore stay visible
// beside a failure page.
void TaskWorktreeView::refresh()
{
    if (!m_model)
        return;
    const TaskWorktreeReviewModel::Phase &phase = m_model->phase();
    const std::optional<WorktreeReview> &review = m_model->review();
    switch (phase.kind) {
    case Kind::loading:
        m_content->setCurrentWidget(m_spinner);
        break;
    case Kind::discarded:
        m_unavailable->setTexts(QStringLiteral("Discarded"),
                                QStringLiteral("The worktree and its branch are gone."));
        // Shown explicitly, because a failure displayed earlier on the same page hides the
        // description.
        m_unavailable->descriptionLabel()->setVisible(true);
        m_content->setCurrentWidget(m_unavailable);
        break;
    case Kind::failed:
        m_unavailable->setTexts(phase.message, QString());
        m_unavailable->descriptionLabel()->setVisible(false);
        m_content->setCurrentWidget(m_unavailable);
        break;
    case Kind::ready:
        // A ready phase without a review leaves the current page in place.
        if (review) {
            if (review->files != m_shownFiles) {
                m_shownFiles = review->files;
                // Removing and moving rows changes the current row, and the handler in
                // wireControls would then overwrite m_selectedFile with a file nobody picked. The
                // block lasts through the reselection below, which is why showDiff is called
                // directly further down.
                const QSignalBlocker blocker(m_files);
                QList<ListRow> rows;
                for (const WorktreeFileChange &file : m_shownFiles)
                    rows.append({file.path, file.path + u"    "_qs + file.statusLabel(),
                                 file.path + u", "_qs + file.statusLabel(), file.path});
                syncRows(m_files, rows);
                // The selection outlives reloads: the same path stays selected where it is still listed.
                for (int row = 0; row < m_shownFiles.size(); ++row) {
                    // When the path is no longer listed, m_selectedFile still keeps it, and
                    // showDiff falls back to the whole diff unless that path has a part of its
                    // own.
                    if (m_selectedFile && m_shownFiles[row].path == *m_selectedFile)
                        m_files->setCurrentRow(row);
                }
            }
            if (review->commits != m_shownCommits) {
                m_shownCommits = review->commits;
                QList<ListRow> rows;
                for (const WorktreeCommit &commit : m_shownCommits) {
                    const QString meta =
                        commit.shortSha() + u" \u00B7 "_qs + commit.author + u" \u00B7 "_qs + commit.date;
                    // Subject and details take two lines on screen but are joined by a comma for
                    // assistive tools. The full hash is the key, while the row shows the short
                    // one.
                    rows.append({commit.sha, commit.subject + u"\n"_qs + meta,
                                 commit.subject + u", "_qs + meta, QString()});
                }
                syncRows(m_commits, rows);
            }
            m_noFiles->setVisible(m_shownFiles.isEmpty());
            m_noCommits->setVisible(m_shownCommits.isEmpty());
            m_truncated->setVisible(review->truncated);
            // Needed even when the file list is unchanged, since a reload can bring a new diff for
            // the same files. It runs whichever tab is open, so switching to Changes shows current
            // text.
            showDiff();
            m_content->setCurrentWidget(m_tab == Tab::changes ? m_changesPage : m_commitsPage);
        }
        break;
    }

    // The notice does not depend on the phase: a message can appear over any page, and without one
    // the line gives up its space.
    m_notice->setVisible(m_model->message().has_value());
    m_notice->setText(m_model->message().value_or(QString()));
    m_notice->setAccessibleName(m_notice->text());

    const bool hasReview = review.has_value();
    // Being kept is a state of the worktree itself, so it comes from the review and not from the
    // phase.
    const bool kept = hasReview && review->worktree.state == u"kept";
    m_branch->setVisible(hasReview);
    m_open->setVisible(hasReview);
    m_keep->setVisible(hasReview);
    m_discard->setVisible(hasReview);
    if (hasReview) {
        m_branch->setText(review->worktree.branch + (kept ? u" \u00B7 kept"_qs : QString()));
        m_branch->setAccessibleName(m_branch->text());
    }
    // A kept worktree has Keep off and Discard still on; while the model is working both are off,
    // which prevents a second action on top of the first. Open is not limited by either.
    m_keep->setEnabled(hasReview && !kept && !m_model->working());
    m_discard->setEnabled(hasReview && !m_model->working());
}

// Picks the selected file's part of the diff, or the whole diff when no file is selected or the
// selected path has no part. Without a review the text stays as it is.
void TaskWorktreeView::showDiff()
{
    if (!m_model || !m_model->review())
        return;
    const WorktreeReview &review = *m_model->review();
    QString text = review.diff;
    if (m_selectedFile) {
        const auto &byFile = review.diffByFile();
        const auto found = byFile.constFind(*m_selectedFile);
        if (found != byFile.constEnd())
            text = *found;
    }
    // Setting a long text costs; set it only when it changed.
    if (text != m_shownDiff || m_diff->document()->isEmpty() != text.isEmpty()) {
        // Skipping an equal text also keeps the scroll position and the cursor, which setPlainText
        // resets. The comparison of emptiness covers a document whose content no longer agrees
        // with m_shownDiff.
        m_shownDiff = text;
        m_diff->setPlainText(text);
    }
}

void TaskWorktreeView::openFolder()
{
    // Without an opener the button does nothing, and the same holds when the path below yields no
    // folder.
    if (!m_model || !m_model->review() || !m_opener)
        return;
    // The path comes from the server: only a folder that exists is handed to the desktop, never a file it
    // would open or run.
    if (const std::optional<QUrl> folder = openableWorktreeFolder(m_model->review()->worktree.path))
        m_opener->open(*folder);
}

// Asks first and starts the discard only from the box's destructive button. A further click while
// a box is still up is ignored, so confirmations do not pile up.
void TaskWorktreeView::confirmDiscard()
{
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("worktree-discard-confirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Discard this task\u2019s worktree?"));
    box->setText(QStringLiteral("Discard this task\u2019s worktree?"));
    box->setInformativeText(QStringLiteral("This deletes the worktree folder and its branch, including "
                                           "uncommitted changes. It can\u2019t be undone."));
    QPushButton *discard =
        box->addButton(QStringLiteral("Discard worktree and branch"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("worktree-discard-confirm"));
    discard->setAccessibleName(discard->text());
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("worktree-discard-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Return and Escape both lead to Cancel, so discarding takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The box deletes itself once closed, so each request builds a new one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton *clicked) {
        // Runs after this method has returned, so the model is checked again. Cancel and any other
        // way of closing the box start nothing.
        if (clicked == discard && m_model)
            runDetached(m_model->discardConfirmed());
    });
    // open() returns at once and blocks only the parent window, unlike exec(), so the model's
    // changes keep reaching refresh while the question is up.
    box->open();
}

} // namespace TarselMac

#include "moc_TaskWorktreeView.cpp"
