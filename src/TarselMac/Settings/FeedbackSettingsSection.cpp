/*
 * Builds a feedback form, a list of the user's own submissions and a public request list with
 * votes, all driven by a FeedbackModel. User input goes from the controls into the model through
 * wireControls(). The model answers with two signals: draftChanged rewrites the form through
 * refreshDraft(), and changed redraws status, buttons and lists through refresh(). Lists are
 * updated by reconcile(), which keeps one row widget per id, so a row's button survives a redraw.
 * Calls that the model runs in the background are not awaited here; their effects come back
 * through those signals.
 */
#include "TarselMac/Settings/FeedbackSettingsSection.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/SegmentButton.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/Feedback/FeedbackRules.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// Two or more checkable buttons that act as one segmented picker: a named group of exclusive choices,
// which assistive tools read as radio buttons (a checkable push button alone reads as a check box).
QButtonGroup *segments(QWidget *parent, QHBoxLayout *row, const QStringList &titles,
                       const QString &namePrefix, const QString &groupName)
{
    // The group and its buttons are children of this box, so they are destroyed with it.
    auto *box = new QWidget(parent);
    // Marked before anything names it: a name change makes assistive tools look the widget up, and the
    // interface they get then stays.
    AccessibleControls::markAsGroup(box);
    box->setObjectName(namePrefix + QStringLiteral("group"));
    box->setAccessibleName(groupName);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto *group = new QButtonGroup(box);
    group->setExclusive(true);
    for (int index = 0; index < titles.size(); ++index) {
        // The single title is tested first, since its index is 0 as well. Two titles give first
        // and last; three give first, middle and last.
        const auto edge = titles.size() == 1           ? SegmentButton::Edge::only
                          : index == 0                 ? SegmentButton::Edge::first
                          : index == titles.size() - 1 ? SegmentButton::Edge::last
                                                       : SegmentButton::Edge::middle;
        auto *button = new SegmentButton(titles[index], edge, box);
        button->setObjectName(namePrefix + QString::number(index));
        button->setAccessibleName(titles[index]);
        // The button's id is its place in the titles. The pick handlers and the refresh methods
        // rely on it: 1 stands for a bug in the kind picker and for "New" in the sort picker.
        group->addButton(button, index);
        line->addWidget(button);
    }
    row->addWidget(box);
    return group;
}

// Brings `layout` to one row per listed id, in the list's order: rows of ids no longer listed go, new ids
// get a row, and each kept row is rewritten in place (texts that did not change repaint nothing) and moved
// only when its place changed. A repeated id keeps its first place, the one the model acts on.
template <typename Row, typename Item, typename Make>
void reconcile(QVBoxLayout *layout, QHash<QString, Row *> &rows, const QList<Item> &items, Make make)
{
    // Gathered first, so that the removal pass needs one lookup per row.
    QSet<QString> listed;
    for (const Item &item : items)
        listed.insert(item.id);
    for (auto it = rows.begin(); it != rows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        // Later, not now: the button being pressed may be in this row.
        Row *gone = it.value();
        layout->removeWidget(gone);
        gone->hide();
        gone->setParent(nullptr); // out of the section at once, so nothing finds a stale row
        gone->deleteLater();
        // erase() returns the next entry; stepping on from the erased one would use an invalid
        // iterator.
        it = rows.erase(it);
    }
    // Counts placed rows, not items, so a repeated id leaves no gap. With rows A, B, C and items
    // C, A, the pass above drops B; C is then found at 1 instead of 0 and moves, after which A
    // already stands at 1 and stays.
    int position = 0;
    QSet<QString> placed;
    for (const Item &item : items) {
        if (placed.contains(item.id))
            continue;
        placed.insert(item.id);
        Row *row = rows.value(item.id);
        // Remembered here, because the row is no longer null by the time it has to be shown.
        const bool created = !row;
        if (created) {
            row = make(item);
            rows.insert(item.id, row);
        }
        // Filled before it is placed, so a new row enters the layout with its texts and not blank.
        row->setItem(item);
        // A new row has index -1 and is therefore inserted; taking it out first does nothing in
        // that case.
        if (layout->indexOf(row) != position) {
            layout->removeWidget(row);
            layout->insertWidget(position, row);
        }
        // Qt keeps a child hidden if it was created after its parent was shown, so a row added to
        // an open section is shown explicitly.
        if (created)
            row->show();
        ++position;
    }
}

} // namespace

// One line of "What you sent": the kind's symbol, the title and the status.
class FeedbackMineRow : public QWidget {
public:
    // The labels start empty and are filled by setItem(). The id goes into the object name once,
    // as reconcile() ties a row to one id for its whole life.
    FeedbackMineRow(const QString &id, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("native-feedback-item-") + id);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        m_symbol = PageKit::secondaryLabel({}, TextStyle::body, this, {}, PageKit::Wrap::no);
        line->addWidget(m_symbol);
        m_title = ViewInk::styledLabel({}, TextStyle::body, this);
        // The stretch gives the title the spare width and so keeps the status at the right edge.
        line->addWidget(m_title, 1);
        m_status = PageKit::secondaryLabel({}, TextStyle::caption, this,
                                           QStringLiteral("native-feedback-item-status"), PageKit::Wrap::no);
        line->addWidget(m_status);
    }

    // Rewrites all texts from the item, so nothing of an earlier state remains in a row that is
    // kept.
    void setItem(const FeedbackMineItem &item)
    {
        m_symbol->setText(item.kind == FeedbackKind::bug ? QStringLiteral("🐞") : QStringLiteral("💡"));
        // Assistive tools get the kind in words instead of the name of an emoji.
        m_symbol->setAccessibleName(label(item.kind));
        m_title->setText(item.title);
        m_status->setText(label(item.status));
        // The row as a whole reads as kind, title and status in one phrase.
        setAccessibleName(label(item.kind) + QStringLiteral(": ") + item.title + QStringLiteral(", ") +
                          label(item.status));
    }

private:
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
};

// One public request: its vote button with the count, the title, up to two lines of its text and the
// status with the author.
class FeedbackRequestRow : public QWidget {
public:
    // The vote button is made here but not connected; the section does that when it creates the
    // row.
    FeedbackRequestRow(const QString &id, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("native-feedback-request-") + id);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        m_vote = new QPushButton(this);
        m_vote->setObjectName(QStringLiteral("native-feedback-vote-") + id);
        m_vote->setFlat(true);
        // A fixed width lines up the titles of the rows, whatever the number of digits in the
        // count.
        m_vote->setFixedWidth(34);
        line->addWidget(m_vote, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = ViewInk::styledLabel({}, TextStyle::body, this);
        // A changed copy has to be set back, as font() does not give access to the label's own
        // font.
        QFont medium = m_title->font();
        medium.setWeight(QFont::Medium);
        m_title->setFont(medium);
        texts->addWidget(m_title);
        m_body = PageKit::secondaryLabel({}, TextStyle::callout, this, {}, PageKit::Wrap::no);
        m_body->setWordWrap(true);
        // Room for two lines: with a line spacing of 17 pixels the limit is 2 × 17 + 2 = 36. Text
        // beyond that is cut off, not shortened with an ellipsis.
        m_body->setMaximumHeight(2 * QFontMetrics(m_body->font()).lineSpacing() + 2);
        texts->addWidget(m_body);
        m_caption =
            PageKit::secondaryLabel({}, TextStyle::caption, this,
                                    QStringLiteral("native-feedback-request-caption"), PageKit::Wrap::no);
        texts->addWidget(m_caption);
        line->addLayout(texts, 1);
    }

    // Lets the section connect the click, so that the row itself needs no model.
    QPushButton *vote() const { return m_vote; }

    void setItem(const FeedbackRequest &request)
    {
        // The symbol stands above the count: 12 votes including the user's own show "▲" over "12",
        // without it "△" over "12".
        m_vote->setText((request.votedByMe ? QStringLiteral("▲") : QStringLiteral("△")) + u'\n' +
                        QString::number(request.votes));
        // Names what a press will do, because the triangle alone tells assistive tools nothing
        // about it.
        m_vote->setAccessibleName(
            (request.votedByMe ? QStringLiteral("Remove vote, ") : QStringLiteral("Vote, ")) +
            QString::number(request.votes) + QStringLiteral(" votes"));
        m_title->setText(request.title);
        m_body->setText(request.body);
        // Hidden when empty, so the caption moves up under the title.
        m_body->setVisible(!request.body.isEmpty());
        m_caption->setText(label(request.status) + QStringLiteral(" · ") + request.author);
    }

private:
    QPushButton *m_vote = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_caption = nullptr;
};

// The three sections must exist before anything is wired or refreshed: refreshDraft() ends in
// refresh(), which touches widgets of each of them. With no model the section is still built, but
// its controls do nothing.
FeedbackSettingsSection::FeedbackSettingsSection(FeedbackModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("native-feedback"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    QGroupBox *form = formSection();
    column->addWidget(form);
    column->addWidget(mineSection());
    column->addWidget(requestsSection());
    column->addStretch(1); // the sections keep their own heights in a taller window
    wireControls(form);
    refreshDraft();
    refresh();
}

// The form: the kind, the title and the words, "Send" and where it goes.
QGroupBox *FeedbackSettingsSection::formSection()
{
    auto *form = new QGroupBox(QStringLiteral("Feedback"), this);
    form->setObjectName(QStringLiteral("native-feedback-form"));
    form->setAccessibleName(QStringLiteral("Feedback"));
    auto *formColumn = new QVBoxLayout(form);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("Kind"), form));
    // The order fixes the ids: request is 0 and bug is 1, as wireControls() and refreshDraft()
    // expect.
    m_kind = segments(form, kindRow, {label(FeedbackKind::request), label(FeedbackKind::bug)},
                      QStringLiteral("native-feedback-kind-"), QStringLiteral("Kind"));
    kindRow->addStretch(1);
    formColumn->addLayout(kindRow);
    m_title = new QLineEdit(form);
    m_title->setObjectName(QStringLiteral("feedback-title"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setAccessibleName(QStringLiteral("Feedback title"));
    formColumn->addWidget(m_title);
    m_body = new QPlainTextEdit(form);
    m_body->setObjectName(QStringLiteral("feedback-body"));
    // Tab moves on to the next control instead of typing a tab character, so keyboard users can
    // leave the field.
    m_body->setTabChangesFocus(true);
    // The limits follow the font: with a line spacing of 16 pixels the field is between 3 × 16 +
    // 12 = 60 and 8 × 16 + 12 = 140 high, and longer text scrolls.
    const int line = QFontMetrics(m_body->font()).lineSpacing();
    m_body->setMinimumHeight(3 * line + 12);
    m_body->setMaximumHeight(8 * line + 12);
    formColumn->addWidget(m_body);
    auto *sendRow = new QHBoxLayout;
    m_status = PageKit::secondaryLabel({}, TextStyle::caption, form, QStringLiteral("native-feedback-status"),
                                       PageKit::Wrap::no);
    m_status->setWordWrap(true);
    sendRow->addWidget(m_status, 1);
    m_send = new QPushButton(QStringLiteral("Send"), form);
    m_send->setObjectName(QStringLiteral("native-feedback-send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    sendRow->addWidget(m_send);
    formColumn->addLayout(sendRow);
    // Empty for now; refresh() shows it while the model holds an error.
    m_error = ViewInk::styledLabel({}, TextStyle::caption, form, QStringLiteral("native-feedback-error"));
    ViewInk::setInk(m_error, QColor(ViewInk::systemRed));
    m_error->setWordWrap(true);
    formColumn->addWidget(m_error);
    QLabel *footer = PageKit::secondaryLabel(
        QStringLiteral("Goes to the Tarsel team with this app’s version. Requests are listed publicly "
                       "under your nickname, or anonymously if you have none; bug reports are not "
                       "listed."),
        TextStyle::caption, form, {}, PageKit::Wrap::no);
    footer->setWordWrap(true);
    formColumn->addWidget(footer);

    return form;
}

// What the user sent.
QGroupBox *FeedbackSettingsSection::mineSection()
{
    m_mineSection = new QGroupBox(QStringLiteral("What you sent"), this);
    m_mineSection->setObjectName(QStringLiteral("native-feedback-mine"));
    m_mineSection->setAccessibleName(QStringLiteral("What you sent"));
    // Holds nothing but rows, because reconcile() counts places from 0 in the layout it is given.
    // refresh() hides the whole box while the list is empty.
    m_mine = new QVBoxLayout(m_mineSection);

    return m_mineSection;
}

// The public requests, sorted by votes or by age.
QGroupBox *FeedbackSettingsSection::requestsSection()
{
    // The box has no title of its own: the heading sits in a row with the sort picker, and the
    // accessible name stands in for the title.
    auto *requests = new QGroupBox(this);
    requests->setObjectName(QStringLiteral("native-feedback-requests"));
    requests->setAccessibleName(QStringLiteral("Requests"));
    auto *requestsColumn = new QVBoxLayout(requests);
    auto *header = new QHBoxLayout;
    header->addWidget(ViewInk::styledLabel(QStringLiteral("Requests"), TextStyle::headline, requests));
    header->addStretch(1);
    m_sort = segments(requests, header, {QStringLiteral("Top"), QStringLiteral("New")},
                      QStringLiteral("native-feedback-sort-"), QStringLiteral("Sort"));
    requestsColumn->addLayout(header);
    m_noRequests = PageKit::secondaryLabel(QStringLiteral("No requests yet."), TextStyle::body, requests,
                                           QStringLiteral("native-feedback-no-requests"), PageKit::Wrap::no);
    requestsColumn->addWidget(m_noRequests);
    // A layout apart from the heading and the empty note, so that row places start at 0 here as
    // well.
    m_requests = new QVBoxLayout;
    requestsColumn->addLayout(m_requests);

    return requests;
}

// Connects controls to the model and the model back to the controls. The shortcuts belong to the
// form passed in.
void FeedbackSettingsSection::wireControls(QWidget *form)
{
    AccessibleControls::onPicked(m_kind, this, [this](int id) {
        if (m_model)
            m_model->setKind(id == 1 ? FeedbackKind::bug : FeedbackKind::request);
    });
    // textEdited reports typing but not setText(), so the title that refreshDraft() writes does
    // not come back as an edit.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model)
            m_model->setTitle(text);
    });
    // This signal also fires when refreshDraft() sets the text. The comparison ends that round
    // trip, since the model then already holds the same words.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model && m_model->body() != m_body->toPlainText())
            m_model->setBody(m_body->toPlainText());
    });
    connect(m_send, &QPushButton::clicked, this, &FeedbackSettingsSection::send);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), form);
    // Works while the focus is in the form or one of its fields, and not from the request list
    // below.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &FeedbackSettingsSection::send);
    // Qt treats Enter on the keypad as a key of its own, separate from Return.
    auto *enter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), form);
    enter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enter, &QShortcut::activated, this, &FeedbackSettingsSection::send);
    AccessibleControls::onPicked(m_sort, this, [this](int id) {
        const FeedbackSort sort = id == 1 ? FeedbackSort::newest : FeedbackSort::top;
        // The section showing the model's sort changes nothing.
        if (!m_model || m_model->sort() == sort)
            return;
        // The sort is set before loading, so the load that follows already finds the new order in
        // the model.
        m_model->setSort(sort);
        auto loading = m_model->load();
        Q_UNUSED(loading); // runs on; the lists it sets redraw the section
    });
    if (m_model) {
        // Draft changes need the fields rewritten; other changes need the status and the lists
        // redrawn.
        connect(m_model, &FeedbackModel::draftChanged, this, &FeedbackSettingsSection::refreshDraft);
        connect(m_model, &FeedbackModel::changed, this, &FeedbackSettingsSection::refresh);
    }
}

// The shortcuts fire whether or not the button is enabled, so the state that refresh() last gave
// the button is tested here for them too.
void FeedbackSettingsSection::send()
{
    // The same rule as the button's: a draft with a problem, or a submission under way, sends nothing.
    if (!m_model || !m_send->isEnabled())
        return;
    // Not awaited: the outcome is read from the model's message or error at a later refresh().
    auto sending = m_model->send();
    Q_UNUSED(sending);
}

// Copies the draft from the model into the form, for instance when the model changes it without
// any typing.
void FeedbackSettingsSection::refreshDraft()
{
    if (!m_model)
        return;
    // The group is exclusive, so checking one button unchecks the other.
    m_kind->button(m_model->kind() == FeedbackKind::bug ? 1 : 0)->setChecked(true);
    // Written only when different: setText() moves the cursor to the end, which would disturb
    // someone typing in the middle of the title.
    if (m_title->text() != m_model->title())
        m_title->setText(m_model->title());
    // The same for the body, where setPlainText() would also reset the undo history.
    if (m_body->toPlainText() != m_model->body())
        m_body->setPlainText(m_model->body());
    m_body->setPlaceholderText(m_model->kind() == FeedbackKind::bug
                                   ? QStringLiteral("What happened, and what did you expect?")
                                   : QStringLiteral("What would help you?"));
    // The accessible name follows the question, so it changes with the kind as well.
    m_body->setAccessibleName(m_body->placeholderText());
    // Whether the draft can be sent depends on the title and the body, so the status and "Send"
    // are worked out again.
    refresh();
}

// Can run at any time and in any number: it reads the model and sets the widgets, without starting
// a request.
void FeedbackSettingsSection::refresh()
{
    if (!m_model)
        return;
    const FeedbackModel &model = *m_model;
    // Checked against the model's draft and not the fields, so the message and the button agree
    // with what would be sent.
    const std::optional<QString> problem = FeedbackRules::problem(model.title(), model.body());
    // The sent message comes first, then the problem. A problem with a wholly empty draft goes
    // unmentioned, so an untouched form does not open with a complaint.
    if (model.sentMessage())
        m_status->setText(QStringLiteral("✓ ") + *model.sentMessage());
    else if (problem && (!model.title().isEmpty() || !model.body().isEmpty()))
        m_status->setText(*problem);
    else
        m_status->clear();
    m_status->setAccessibleName(m_status->text());
    m_send->setText(model.sending() ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    // Also governs the shortcuts, through the test in send(); while a submission runs, a second
    // one cannot start from here.
    m_send->setEnabled(!problem && !model.sending());
    m_error->setVisible(model.error().has_value());
    m_error->setText(model.error().value_or(QString()));

    m_mineSection->setVisible(!model.mine().isEmpty());
    refreshMine();
    m_sort->button(model.sort() == FeedbackSort::newest ? 1 : 0)->setChecked(true);
    // Waits for the model to report its lists as loaded, so the note does not appear while the
    // first answer is still due.
    m_noRequests->setVisible(model.loaded() && model.requests().isEmpty());
    refreshRequests();
}

// Uses the model without a test of its own; refresh() has made sure of it before calling.
void FeedbackSettingsSection::refreshMine()
{
    reconcile(m_mine, m_mineRows, m_model->mine(),
              [this](const FeedbackMineItem &item) { return new FeedbackMineRow(item.id, m_mineSection); });
}

void FeedbackSettingsSection::refreshRequests()
{
    reconcile(m_requests, m_requestRows, m_model->requests(), [this](const FeedbackRequest &request) {
        // Created under the section; inserting it into the list layout then makes it a child of
        // the requests box.
        auto *row = new FeedbackRequestRow(request.id, this);
        // The id is copied, since the request belongs to a list that the model may replace before
        // the click.
        const QString id = request.id;
        // Connected when the row is made and not on later updates, so one press toggles one vote
        // however often the row was rewritten.
        connect(row->vote(), &QPushButton::clicked, this, [this, id] {
            if (!m_model)
                return;
            // Looked up at the moment of the click, so the vote acts on the request's current
            // state and not on the one the row was made from. If the id is gone from the list,
            // nothing happens.
            const QList<FeedbackRequest> &listed = m_model->requests();
            const auto found = std::find_if(listed.cbegin(), listed.cend(),
                                            [&id](const FeedbackRequest &one) { return one.id == id; });
            if (found != listed.cend()) {
                auto voting = m_model->toggleVote(*found);
                Q_UNUSED(voting);
            }
        });
        return row;
    });
}

} // namespace TarselMac

#include "moc_FeedbackSettingsSection.cpp"
