/*
 * Shows one teammate's memory as up to four tabbed sections and keeps the screen in step with a
 * BotMemoryModel. The constructor builds the pages once, wires the controls, then picks the first
 * section. From there control runs in a circle: a control calls the model, the model signals a
 * change, and refresh() reads the model again and updates the widgets, so the widgets hold no
 * state of their own beyond the chosen section and the history versions last drawn. Facts and
 * memory text are kept together both ways: a change to the facts reloads the text, and a replaced
 * text reloads the facts.
 */
#include "TarselMac/TeammateDetail/BotMemoryView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/TeammateDetail/BotMemoryFactsView.h"
#include "TarselMac/TeammateDetail/NoTopicWrites.h"
#include "TarselMac/TeammateDetail/NoteReader.h"
#include "TarselMac/TeammateDetail/TeammateDetailParts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using namespace TeammateDetailParts;

// These captions are also what sectionFromString() compares with, so rewording one changes both
// the tab and the text that is accepted for it.
QString BotMemoryView::toString(Section section)
{
    switch (section) {
    case Section::facts:
        return QStringLiteral("Facts");
    case Section::memory:
        return QStringLiteral("Memory");
    case Section::topics:
        return QStringLiteral("Topics");
    case Section::history:
        return QStringLiteral("History");
    }
    // Reached only for a value outside the four enumerators; the result is then a null string.
    return {};
}

// Matches a whole caption with regard to case: "Topics" gives Section::topics, while "topics" or
// an empty text gives nullopt. It does not ask whether this widget offers the section;
// setSection() does that.
std::optional<BotMemoryView::Section> BotMemoryView::sectionFromString(QStringView text)
{
    for (Section section : {Section::facts, Section::memory, Section::topics, Section::history}) {
        if (text == toString(section))
            return section;
    }
    return std::nullopt;
}

// One decimal and a point in every locale: 1023 gives "1023 B", 1024 gives "1.0 KB" and 1536 gives
// "1.5 KB". There is no larger unit, so 1048576 reads "1024.0 KB".
QString BotMemoryView::bytes(qint64 count)
{
    if (count < 1024)
        return QString::number(count) + u" B";
    return QString::number(double(count) / 1024.0, 'f', 1) + u" KB";
}

// `model` must not be null, since it is used at once. `facts` may be null, which leaves out the
// Facts section; m_hasFacts records this in the initializer list, before the body puts a
// replacement into `facts`. This widget becomes the parent of both models and so deletes them with
// itself.
BotMemoryView::BotMemoryView(const QString &botName, BotMemoryModel *model, MemoryFactsModel *facts,
                             Section initialSection, std::function<void()> onClose, bool workbenchLayout,
                             QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_hasFacts(facts != nullptr)
    , m_botName(botName)
    , m_onClose(std::move(onClose))
    , m_section(initialSection)
{
    setObjectName(QStringLiteral("bot-memory"));
    setAccessibleName(botName + u"\u2019s memory");
    model->setParent(this);
    if (!facts) {
        // One object fills both roles the facts model asks for. It gives m_facts a model to point
        // to, yet no Facts tab or page appears, because those depend on m_hasFacts.
        auto standBy = std::make_shared<NoTopicWrites>();
        facts = new MemoryFactsModel(model->botId(), standBy, standBy, &QDateTime::currentDateTimeUtc);
    }
    facts->setParent(this);
    m_facts = facts;
    if (!workbenchLayout)
        setMinimumSize(560, 480);

    // Order matters from here: the header makes the column the next two calls fill, addBody()
    // makes the stack the pages go into, and wireControls() connects widgets that all of these
    // have created.
    QVBoxLayout *column = addHeader(botName);
    addSectionPicker(column);
    addBody(column);
    addMemoryPage();
    addTopicsPage();
    addHistoryPage();
    wireControls();
    // An initial section that is not offered gives index -1, raised to 0, the first tab. With
    // Section::facts and no facts model, that tab is already current, so no signal comes and
    // m_section stays at facts; refresh() then leaves the page stack on its first page, the memory
    // text, which matches the tab.
    m_picker->setCurrentIndex(int(std::max<qsizetype>(0, m_sections.indexOf(m_section))));
    // Needed even after the line above, because a tab bar signals nothing when its index does not
    // change.
    refresh();
}

// The sheet's header: the title and subtitle, "Reload" and, where the sheet can close, "Done".
QVBoxLayout *BotMemoryView::addHeader(const QString &botName)
{
    const SheetFrame frame =
        sheetFrame(this, botName + u"\u2019s memory", QString(), QStringLiteral("memory"));
    QVBoxLayout *column = frame.column;
    QHBoxLayout *header = frame.header;
    m_subtitle = frame.subtitle;
    m_reload = button(QStringLiteral("Reload"), QStringLiteral("memory-reload"), this);
    header->addWidget(m_reload);
    // Without a callback there is no way to close from here, and calling an empty std::function
    // would throw, so the button is not made at all.
    if (m_onClose) {
        QPushButton *done = button(QStringLiteral("Done"), QStringLiteral("memory-done"), this);
        header->addWidget(done);
        connect(done, &QPushButton::clicked, this, [this] { m_onClose(); });
    }

    return column;
}

// m_sections holds the sections in tab order, and a tab's index is its index in that list. Both
// directions of the lookup, from click to section and from section to tab, rest on this, so tabs
// must be added from the list and not by hand.
void BotMemoryView::addSectionPicker(QVBoxLayout *column)
{
    m_picker = new QTabBar(this);
    m_picker->setObjectName(QStringLiteral("memory-sections"));
    m_picker->setAccessibleName(QStringLiteral("Section"));
    m_picker->setDrawBase(false);
    m_picker->setExpanding(false);
    if (m_hasFacts)
        m_sections << Section::facts;
    m_sections << Section::memory << Section::topics << Section::history;
    for (Section section : m_sections)
        m_picker->addTab(toString(section));
    column->addWidget(m_picker, 0, Qt::AlignHCenter);

    m_notice = new MessageRow(QStringLiteral("memory-notice"), this);
    column->addWidget(m_notice);
}

// The body: loading, unavailable (with "Try again"), or the sections' pages.
void BotMemoryView::addBody(QVBoxLayout *column)
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);
    m_loading = new QWidget(m_body);
    auto *loadingColumn = new QVBoxLayout(m_loading);
    auto *progress = new QProgressBar(m_loading);
    progress->setObjectName(QStringLiteral("memory-loading"));
    progress->setAccessibleName(QStringLiteral("Loading memory\u2026"));
    // An empty range makes the bar a busy indicator, as the length of a load is unknown.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(progress, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(label(QStringLiteral("Loading memory\u2026"), TextStyle::callout, m_loading,
                                   QStringLiteral("memory-loading-label"), secondary),
                             0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_body->addWidget(m_loading);
    m_unavailable = new EmptyState(QStringLiteral("brain"), QStringLiteral("Memory unavailable"), QString(),
                                   m_body, QStringLiteral("memory-unavailable"));
    QPushButton *retry =
        m_unavailable->addAction(QStringLiteral("Try again"), QStringLiteral("memory-try-again"));
    m_body->addWidget(m_unavailable);
    connect(retry, &QPushButton::clicked, m_reload, [this] {
        if (m_model)
            runDetached(m_model->load());
    });

    // The stacks are nested: m_body chooses between loading, unavailable and content, and this one
    // chooses the section. A reload can therefore change the outer page without losing the section
    // the user was in.
    m_sectionPages = new QStackedWidget(m_body);
    m_body->addWidget(m_sectionPages);
    if (m_hasFacts) {
        m_factsView = new BotMemoryFactsView(
            m_facts, [this] { factsChanged(); }, m_sectionPages);
        m_sectionPages->addWidget(m_factsView);
    }
}

// The memory text, edited in place, with "Revert" and "Save".
void BotMemoryView::addMemoryPage()
{
    m_memoryPage = new QWidget(m_sectionPages);
    auto *memoryColumn = new QVBoxLayout(m_memoryPage);
    memoryColumn->setContentsMargins(0, 0, 0, 0);
    memoryColumn->setSpacing(8);
    m_truncated =
        label(QStringLiteral(
                  "\u26A0 Memory is longer than what loads into each turn. Move detail into topic notes."),
              TextStyle::caption, m_memoryPage, QStringLiteral("memory-truncated"),
              QColor::fromRgba(ViewInk::systemOrange));
    m_truncated->setWordWrap(true);
    memoryColumn->addWidget(m_truncated);
    m_editor = new QPlainTextEdit(m_memoryPage);
    m_editor->setObjectName(QStringLiteral("memory-editor"));
    m_editor->setAccessibleName(QStringLiteral("Memory text"));
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab types a tab character into the text instead of moving the focus on.
    m_editor->setTabChangesFocus(false);
    memoryColumn->addWidget(m_editor, 1);
    auto *footer = new QHBoxLayout;
    m_status = label(QString(), TextStyle::caption, m_memoryPage, QStringLiteral("memory-status"));
    footer->addWidget(m_status);
    footer->addStretch(1);
    m_revert = button(QStringLiteral("Revert"), QStringLiteral("memory-revert"), m_memoryPage);
    m_save = button(QStringLiteral("Save"), QStringLiteral("memory-save"), m_memoryPage);
    m_save->setToolTip(QStringLiteral("Save (Ctrl+S)"));
    footer->addWidget(m_revert);
    footer->addWidget(m_save);
    memoryColumn->addLayout(footer);
    m_sectionPages->addWidget(m_memoryPage);
}

// The order of the two pages is fixed: the empty state is index 0 and the list index 1, and
// refresh() switches between them by number.
void BotMemoryView::addTopicsPage()
{
    m_topicPages = new QStackedWidget(m_sectionPages);
    m_topicPages->addWidget(
        new EmptyState(QStringLiteral("doc"), QStringLiteral("No topic notes"),
                       QStringLiteral("Longer notes the bot files under memory/ show up here."), m_topicPages,
                       QStringLiteral("topics-empty")));
    m_topics = new QListWidget(m_topicPages);
    m_topics->setObjectName(QStringLiteral("topics-list"));
    m_topics->setAccessibleName(QStringLiteral("Topic notes"));
    // An item keeps the icon it was given, while topicSymbol() reads the list's palette at the
    // moment of the call, so a new look needs a new icon on every item.
    ViewInk::followPalette(m_topics, [this] {
        for (int i = 0; i < m_topics->count(); ++i)
            m_topics->item(i)->setIcon(topicSymbol());
    });
    m_topicPages->addWidget(m_topics);
    m_sectionPages->addWidget(m_topicPages);
}

// The versions each save or bot update replaced.
void BotMemoryView::addHistoryPage()
{
    // As with the topics, index 0 is the empty state and index 1 the list; refreshHistory() relies
    // on it.
    m_historyPages = new QStackedWidget(m_sectionPages);
    m_historyPages->addWidget(
        new EmptyState(QStringLiteral("arrow.uturn.backward"), QStringLiteral("No earlier versions"),
                       QStringLiteral("Each save or bot update keeps the version it replaced."),
                       m_historyPages, QStringLiteral("history-empty")));
    auto *historyScroll = new QScrollArea(m_historyPages);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    historyScroll->setFocusPolicy(Qt::NoFocus);
    historyScroll->setObjectName(QStringLiteral("history-list"));
    historyScroll->setAccessibleName(QStringLiteral("Earlier versions"));
    historyScroll->setWidgetResizable(true);
    historyScroll->setFrameShape(QFrame::NoFrame);
    m_historyHolder = new QWidget(historyScroll);
    m_historyColumn = new QVBoxLayout(m_historyHolder);
    // This stretch stays the last item of the column for good and keeps the rows at the top.
    // refreshHistory() inserts rows before it and never removes it.
    m_historyColumn->addStretch(1);
    historyScroll->setWidget(m_historyHolder);
    m_historyPages->addWidget(historyScroll);
    m_sectionPages->addWidget(m_historyPages);
}

// Runs after every page is built and before the constructor sets the first tab, so that the first
// change of tab already reaches setSection().
void BotMemoryView::wireControls()
{
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (m_model)
            runDetached(m_model->load());
    });
    // A tab bar can report -1 when it has no current tab, hence the range check before the list is
    // read.
    connect(m_picker, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_sections.size())
            setSection(m_sections[index]);
    });
    connect(m_notice, &MessageRow::dismissed, this, [this] {
        if (m_model)
            m_model->dismissNotice();
    });
    // The comparison stops an echo: text that already equals the draft is not sent back to the
    // model, so only a real edit calls setDraft().
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model && m_editor->toPlainText() != m_model->draft())
            m_model->setDraft(m_editor->toPlainText());
    });
    connect(m_revert, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->revertDraft();
    });
    connect(m_save, &QPushButton::clicked, this, &BotMemoryView::saveIfAllowed);
    // Works while the focus is in this widget or one of its children. The key does not look at
    // whether the Save button is enabled, which is why both go through saveIfAllowed().
    auto *saveKey = new QShortcut(QKeySequence::Save, this, this, &BotMemoryView::saveIfAllowed,
                                  Qt::WidgetWithChildrenShortcut);
    saveKey->setObjectName(QStringLiteral("memory-save-shortcut"));
    connect(m_topics, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (!m_model || !m_model->snapshot())
            return;
        // The list is filled in the order of the snapshot's topics, so a row is also an index into
        // them. The bounds are checked against the snapshot of this moment, which may be shorter
        // than the list that was drawn.
        const int row = m_topics->row(item);
        if (row >= 0 && row < m_model->snapshot()->topics.size())
            runDetached(m_model->openTopic(m_model->snapshot()->topics.at(row)));
    });
    connect(m_model, &BotMemoryModel::changed, this, &BotMemoryView::refresh);
    // A save or restore here replaces the text the facts were read from: the facts load again.
    connect(m_model, &BotMemoryModel::memoryReplaced, this, [this] {
        if (m_hasFacts && m_facts)
            m_facts->reloadAfterMemoryChange();
    });
}

NoteReader *BotMemoryView::noteReader() const
{
    return m_reader;
}

QMessageBox *BotMemoryView::restoreConfirmation() const
{
    return m_confirmation;
}

// A section without a tab is ignored, such as facts when no facts model was given. Moving the
// picker comes back into this method through its signal; that inner call finds the index already
// set, so it goes no deeper. The refresh at the end is needed when the tab was current before the
// call and no signal came.
void BotMemoryView::setSection(Section section)
{
    if (!m_sections.contains(section))
        return;
    m_section = section;
    m_picker->setCurrentIndex(int(m_sections.indexOf(section)));
    refresh();
}

// Loads only while there is no snapshot, so showing the widget again keeps what it has, and a
// widget still without one tries again.
void BotMemoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_model && !m_model->snapshot())
        runDetached(m_model->load());
}

void BotMemoryView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

// The same three conditions that enable the Save button in refresh(), tested again here for the
// keyboard shortcut: there are edits, they fit the limit, and no save is running.
void BotMemoryView::saveIfAllowed()
{
    if (m_model && m_model->hasUnsavedChanges() && m_model->draftFits() && !m_model->isSaving())
        runDetached(m_model->save());
}

void BotMemoryView::factsChanged()
{
    // A reload never replaces unsaved edits with the server's text.
    if (m_model && !m_model->hasUnsavedChanges())
        runDetached(m_model->load());
}

// May run at any time and any number of times, as it takes everything from the model. Text, topics
// and history rows are rewritten only on a difference, because a rewrite would lose the cursor,
// selection or focus the user has there.
void BotMemoryView::refresh()
{
    if (!m_model)
        return;
    const BotMemoryModel::Phase &phase = m_model->phase();
    const std::optional<BotMemorySnapshot> &snapshot = m_model->snapshot();
    m_subtitle->setText(m_model->budgetLine().value_or(
        QStringLiteral("What this teammate remembers between conversations.")));
    m_subtitle->setAccessibleName(m_subtitle->text());
    m_reload->setEnabled(phase.kind != BotMemoryModel::Phase::Kind::loading);
    m_notice->setMessage(m_model->notice());

    // A snapshot wins over the phase: during a reload, or after one that failed, the pages stay on
    // screen with the last content. The loading and unavailable pages appear only while there is
    // no snapshot.
    if (snapshot || phase.kind == BotMemoryModel::Phase::Kind::ready) {
        m_body->setCurrentWidget(m_sectionPages);
    } else if (phase.kind == BotMemoryModel::Phase::Kind::failed) {
        m_unavailable->setTexts(QStringLiteral("Memory unavailable"), phase.message);
        m_body->setCurrentWidget(m_unavailable);
    } else {
        m_body->setCurrentWidget(m_loading);
    }
    switch (m_section) {
    case Section::facts:
        // Without a facts view the page stack is left as it is.
        if (m_factsView)
            m_sectionPages->setCurrentWidget(m_factsView);
        break;
    case Section::memory:
        m_sectionPages->setCurrentWidget(m_memoryPage);
        break;
    case Section::topics:
        m_sectionPages->setCurrentWidget(m_topicPages);
        break;
    case Section::history:
        m_sectionPages->setCurrentWidget(m_historyPages);
        break;
    }

    // Memory text: the editor follows the draft, and is read-only while a save or restore runs, whose reload
    // replaces the draft with the server's text.
    m_truncated->setVisible(snapshot && snapshot->truncated);
    if (m_editor->toPlainText() != m_model->draft()) {
        // setPlainText() emits textChanged, which would run the edit handler in the middle of this
        // refresh. It also resets the cursor and the undo history, so it must not run for text
        // that is already equal.
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(m_model->draft());
    }
    m_editor->setReadOnly(m_model->isSaving() || m_model->restoringId().has_value());
    const bool fits = m_model->draftFits();
    const bool unsaved = m_model->hasUnsavedChanges();
    // The limit is tested first because a draft over it is usually unsaved too, and the limit is
    // what keeps Save disabled.
    if (!fits) {
        m_status->setText(QStringLiteral("Over the 256 KB limit"));
        ViewInk::setInk(m_status, QColor::fromRgba(systemRed));
    } else if (unsaved) {
        m_status->setText(QStringLiteral("Unsaved changes"));
        ViewInk::setInk(m_status, TarselAppearance::secondaryInk().resolve(this));
    } else {
        m_status->setText(QString());
    }
    m_status->setAccessibleName(m_status->text());
    // Revert does not ask whether the draft fits: a draft over the limit can be reverted but not
    // saved.
    m_revert->setEnabled(unsaved && !m_model->isSaving());
    m_save->setText(m_model->isSaving() ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
    m_save->setAccessibleName(m_save->text());
    m_save->setEnabled(unsaved && fits && !m_model->isSaving());

    // Topics
    const QList<BotMemoryTopic> topics = snapshot ? snapshot->topics : QList<BotMemoryTopic>();
    m_topicPages->setCurrentIndex(topics.isEmpty() ? 0 : 1);
    bool sameTopics = m_topics->count() == topics.size();
    for (int i = 0; sameTopics && i < topics.size(); ++i)
        sameTopics = m_topics->item(i)->data(Qt::UserRole).toString() == topics[i].name;
    if (!sameTopics) {
        m_topics->clear();
        for (const BotMemoryTopic &topic : topics) {
            auto *item =
                new QListWidgetItem(topicSymbol(), topic.name + u"    " + bytes(topic.bytes), m_topics);
            // The visible text has the size appended, so the bare name is kept apart for the
            // comparison above to read on the next refresh.
            item->setData(Qt::UserRole, topic.name);
            item->setData(Qt::AccessibleTextRole, QString(topic.name + u", " + bytes(topic.bytes)));
        }
    }

    refreshHistory();

    // The note reader is on screen exactly while the model has an opened note.
    if (m_model->openedNote() && !m_reader) {
        m_reader = new NoteReader(m_model->openedNote()->title, m_model->openedNote()->text, this);
        m_reader->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the reader must also clear the model's opened note; otherwise the next refresh
        // would find a note without a reader and open it again.
        connect(m_reader, &QDialog::finished, this, [this] {
            if (m_model)
                m_model->closeNote();
        });
        m_reader->open();
    } else if (!m_model->openedNote() && m_reader) {
        m_reader->close();
    }
}

QIcon BotMemoryView::topicSymbol() const
{
    return ViewInk::paletteSymbolIcon(QStringLiteral("doc"), m_topics->palette(), QPalette::Text,
                                      devicePixelRatioF());
}

// Expects m_model to be set, which refresh() has checked. It works in two passes: rows are rebuilt
// only when the list of versions differs, while change texts and Restore buttons are updated on
// every call, since they can change with the list staying the same.
void BotMemoryView::refreshHistory()
{
    const QList<BotMemoryVersion> &versions = m_model->versions();
    m_historyPages->setCurrentIndex(versions.isEmpty() ? 0 : 1);
    if (versions != m_shownVersions) {
        m_shownVersions = versions;
        // Stops at one item, the stretch. With three rows the count is 4 and the loop runs three
        // times. The rows are deleted at once rather than later, so the search by name further
        // down cannot find old ones.
        while (m_historyColumn->count() > 1) {
            QLayoutItem *item = m_historyColumn->takeAt(0);
            delete item->widget();
            delete item;
        }
        const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
        int index = 0;
        for (const BotMemoryVersion &version : versions) {
            auto *row = new QWidget(m_historyHolder);
            row->setObjectName(QStringLiteral("history-row"));
            // Ties the row to its version, so that the second pass can match them by id instead of
            // by position.
            row->setProperty("versionId", version.id);
            row->setAccessibleName(BotMemoryModel::displayDate(version.at) + u", " + version.originLabel());
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(4, 4, 4, 4);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(label(BotMemoryModel::displayDate(version.at), TextStyle::body, row,
                                   QStringLiteral("history-date")));
            texts->addWidget(label(version.originLabel(), TextStyle::caption, row,
                                   QStringLiteral("history-origin"), secondary));
            // What the change did, once the versions' texts are read: rows of the same kind differ here.
            QLabel *change =
                label(QString(), TextStyle::caption, row, QStringLiteral("history-change"), secondary);
            change->setWordWrap(true);
            change->hide();
            texts->addWidget(change);
            line->addLayout(texts, 1);
            QPushButton *view = button(QStringLiteral("View"), QStringLiteral("history-view"), row);
            QPushButton *restore = button(QStringLiteral("Restore"), QStringLiteral("history-restore"), row);
            line->addWidget(view);
            line->addWidget(restore);
            // The lambda holds its own copy of the version, as the model's list may be replaced
            // while the row is on screen.
            connect(view, &QPushButton::clicked, this, [this, version] {
                if (m_model)
                    runDetached(m_model->openVersion(version));
            });
            connect(restore, &QPushButton::clicked, this, [this, version] { askToRestore(version); });
            m_historyColumn->insertWidget(index++, row);
        }
    }
    const std::optional<QString> &restoring = m_model->restoringId();
    for (QWidget *row : m_historyHolder->findChildren<QWidget *>(QStringLiteral("history-row"),
                                                                 Qt::FindDirectChildrenOnly)) {
        if (auto *change = row->findChild<QLabel *>(QStringLiteral("history-change"))) {
            const QString id = row->property("versionId").toString();
            // Empty until the model knows the change; the label is then hidden and takes no room
            // in the row.
            const std::optional<QString> what = m_model->changeOf(id);
            change->setText(what.value_or(QString()));
            change->setVisible(what.has_value());
            for (const BotMemoryVersion &version : versions) {
                if (version.id == id)
                    row->setAccessibleName(BotMemoryModel::displayDate(version.at) + u", " +
                                           version.originLabel() + (what ? u", " + *what : QString()));
            }
        }
        auto *restore = row->findChild<QPushButton *>(QStringLiteral("history-restore"));
        // While a restore runs, every Restore button is disabled, but only the row being restored
        // reads "Restoring…".
        const bool thisOne = restoring && *restoring == row->property("versionId").toString();
        restore->setText(thisOne ? QStringLiteral("Restoring\u2026") : QStringLiteral("Restore"));
        restore->setAccessibleName(restore->text());
        restore->setEnabled(!restoring);
    }
}

// Restores nothing by itself: it opens a question and returns, and the model is called only from
// the Restore button. The version is copied into that handler because the answer comes after this
// method has ended.
void BotMemoryView::askToRestore(const BotMemoryVersion &version)
{
    m_confirmation = new QMessageBox(this);
    m_confirmation->setObjectName(QStringLiteral("memory-restore-confirmation"));
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation->setWindowModality(Qt::WindowModal);
    m_confirmation->setIcon(QMessageBox::Question);
    m_confirmation->setText(u"Restore this version of " + m_botName + u"\u2019s memory?");
    m_confirmation->setInformativeText(
        u"The current memory is kept in history, so you can switch back. Version from " +
        BotMemoryModel::displayDate(version.at) + u".");
    QPushButton *restore = m_confirmation->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("memory-restore-confirm"));
    restore->setAccessibleName(QStringLiteral("Restore"));
    QPushButton *cancel = m_confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("memory-restore-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Enter picks Cancel, so a hasty key press does not replace the memory.
    m_confirmation->setDefaultButton(cancel);
    connect(restore, &QPushButton::clicked, this, [this, version] {
        if (m_model)
            runDetached(m_model->restore(version));
    });
    // open() does not wait for the answer, unlike exec(), and the box deletes itself once closed.
    m_confirmation->open();
}

} // namespace TarselMac

#include "moc_BotMemoryView.cpp"
