/*
 * Builds a teammate's settings sheet and keeps its widgets in step with the draft held by the
 * model. The constructor creates the sections from top to bottom, then connects the fields, then
 * fills them through refresh(), so each widget exists before anything reads or writes it. A user's
 * change goes to the model, either through edit() or through a direct call such as chooseEngine(),
 * and the model's changed signal leads back to refresh(), which copies the draft into the widgets.
 * While that copying runs, m_refreshing makes edit() ignore the signals the widgets send in
 * answer. Save and delete belong to the model, which asks for the sheet to be closed through
 * closeRequested.
 */
#include "TarselMac/TeammateSettings/BotSettingsView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::BotSettingsDraft;
using TarselMacCore::BotSettingsModel;
using ZuzodozizOrir::ModelSelection;

namespace {

// A settings section's rounded panel, painted in the palette's colours of the appearance it is shown in. (A
// style sheet would fix the palettes of the fields and labels inside when it is polished, and keep the
// other appearance's ink on them.)
class SectionPanel final : public QWidget {
public:
    explicit SectionPanel(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colours are resolved at each paint and not stored, so a repaint after an appearance
        // change picks up the new ones.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TarselAppearance::border().resolve(this), 1));
        painter.setBrush(TarselAppearance::panel().resolve(this));
        // The outline is 1 wide and centred on the path, so the half-unit inset puts it between 0
        // and 1 from the edge. Without it, the outer half of the line would be cut off by the
        // widget's bounds.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// One colour of the profile: a small flower, ringed in the accent colour while it is the chosen one.
class ColorSwatch : public QAbstractButton {
public:
    ColorSwatch(const QString &color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setObjectName(QStringLiteral("color-") + color);
        QString name = color;
        // An empty string has no first character to index. The raw colour name stays in the object
        // name and only the spoken name is capitalised: "red" would give "color-red" and "Red".
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        setAccessibleName(name);
        setToolTip(name);
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        m_flower = new FlowerView(color, false, -4, this);
        // 22 by 22 at offset 2 inside the fixed 26 by 26 leaves a margin of 2 on each side, which
        // is where paintEvent() draws the ring.
        m_flower->setGeometry(2, 2, 22, 22);
        // The flower covers most of the button. Being transparent to the mouse, it leaves presses
        // and hovering to the button beneath.
        m_flower->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString &color() const { return m_color; }
    void setChosen(bool chosen)
    {
        // refresh() calls this on every swatch after each model change, so an unchanged state
        // returns before any repaint is asked for.
        if (chosen == m_chosen)
            return;
        m_chosen = chosen;
        // The ring is purely visual; the accessible description tells a screen reader the same
        // thing.
        setAccessibleDescription(chosen ? QStringLiteral("selected") : QString());
        update();
    }
    bool chosen() const { return m_chosen; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The flower is a child widget and paints itself, so a swatch that is neither chosen nor
        // focused has nothing to draw here.
        if (!m_chosen && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = TarselAppearance::accent().resolve(this);
        // Keyboard focus on a swatch that is not chosen shows the same ring at 40% opacity, so
        // focus and choice can be told apart.
        if (!m_chosen)
            ring.setAlphaF(0.4f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // With a pen 2 wide, an inset of 1 makes the stroke run from 0 to 2 from the edge, filling
        // the margin without touching the flower.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QString m_color;
    FlowerView *m_flower;
    bool m_chosen = false;
};

// Puts the entries into a picker (labels shown, selections kept as data) and selects `current`.
void fillCombo(QComboBox *box, const QList<BotSettingsModel::Entry> &entries, const ModelSelection &current,
               bool byInstance)
{
    // Clearing, adding and selecting would each make the box report index changes. They are
    // blocked until this function returns, as a refill is not a choice by the user.
    const QSignalBlocker quiet(box);
    box->clear();
    // -1 means no entry matched, and the picker then shows no selection instead of a wrong one.
    int chosen = -1;
    for (const BotSettingsModel::Entry &entry : entries) {
        // The order of this pair, instance first and model second, is what selectionAt() relies on
        // when it reads the data back.
        box->addItem(entry.label, QStringList{entry.value.instanceId, entry.value.model});
        // The engine picker compares instances alone, because its caller passes an empty model in
        // `current`. The other pickers need both parts to match.
        const bool same = byInstance ? entry.value.instanceId == current.instanceId : entry.value == current;
        // The first match wins. For instances a, b, b and a current b, `chosen` becomes 1 and the
        // third entry leaves it alone.
        if (same && chosen < 0)
            chosen = box->count() - 1;
    }
    box->setCurrentIndex(chosen);
}

// Turns a picker's row back into the selection that fillCombo() stored there. An index without an
// item yields no data, hence an empty list and an empty selection, so the size check also guards
// the two at() calls.
ModelSelection selectionAt(const QComboBox *box, int index)
{
    const QStringList value = box->itemData(index).toStringList();
    return value.size() == 2 ? ModelSelection{value.at(0), value.at(1)} : ModelSelection{};
}

} // namespace

// The model is created first, since the title and the section builders read from it. wireDraft()
// needs the fields, and refresh() writes to widgets from every section, so both must stay after
// the add calls: the widget pointers have no initial value in the header.
BotSettingsView::BotSettingsView(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Bot &bot,
                                 std::optional<QList<TarselMacCore::BotModelChoice>> preloadedChoices,
                                 QWidget *parent)
    : QDialog(parent)
    , m_model(new BotSettingsModel(live, bot, std::move(preloadedChoices), this))
{
    setObjectName(QStringLiteral("bot-settings"));
    setWindowTitle(m_model->title());
    setAccessibleName(m_model->title());
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet together with its child model and widgets, so pointers obtained
    // from its accessors must not be kept past that moment.
    setAttribute(Qt::WA_DeleteOnClose);
    fitSheet();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    addHeader(column);
    QVBoxLayout *sections = addForm(column);
    // The layout was installed on the form, so its parent widget is the form itself and addForm()
    // need not return both.
    QWidget *form = sections->parentWidget();
    addProfileSection(sections, form);
    addModelSection(sections, form);
    addFallbacksSection(sections, form);
    addBehaviourSection(sections, form);
    addDeleteSection(sections, form, bot.name);
    // Takes up the height left over when the form is taller than its sections, keeping them
    // together at the top.
    sections->addStretch(1);
    addFooter(column);
    wireDraft();
    refresh();
}

void BotSettingsView::fitSheet()
{
    // Drawn 540 by 700 at the body font, and never smaller than 520 by 620, within the screen: a larger font
    // gets a larger sheet, and a small screen a smaller one whose rows scroll.
    QSize least(520, 620);
    QSize size(grownWithFont(540, font()), grownWithFont(700, font()));
    // The parent's screen counts first, since the sheet opens over that window; without a parent
    // it is the primary screen. If there is no screen at all, the sizes stay unbounded.
    if (QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        // The minimum has to shrink along with the size, or it would push the sheet back beyond
        // the screen. With 1000 by 600 available, the minimum goes from 520 by 620 to 520 by 600,
        // and a wanted 540 by 700 becomes 540 by 600.
        least = least.boundedTo(screen->availableGeometry().size());
        size = size.boundedTo(screen->availableGeometry().size());
    }
    setMinimumSize(least);
    resize(size);
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, TarselAppearance::canvas().resolve(this));
    setPalette(canvas);
}

void BotSettingsView::addHeader(QVBoxLayout *column)
{
    // The header: the flower in the colour being picked, and the name as opened.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 8);
    header->setSpacing(10);
    // This is the starting colour; refresh() recolours the flower whenever the draft changes. The
    // title beside it is set here once and does not follow edits to the name.
    m_flower = new FlowerView(m_model->draft().color, false, -4, this);
    m_flower->setObjectName(QStringLiteral("settings-flower"));
    m_flower->setFixedSize(30, 30);
    header->addWidget(m_flower);
    QLabel *title = ViewInk::styledLabel(m_model->title(), TextStyle::title3, this, QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    column->addLayout(header);
}

// The sections scroll between the header and the footer.
QVBoxLayout *BotSettingsView::addForm(QVBoxLayout *column)
{
    auto *scroll = new QScrollArea(this);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("settings-form"));
    // The form takes the width of the viewport, so the rows stretch with the sheet.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget;
    form->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 4, 20, 12);
    sections->setSpacing(14);
    // The scroll area takes ownership of the form, which was created without a parent. The layout
    // is already installed at this point, as QScrollArea requires for the widget to be shown
    // properly.
    scroll->setWidget(form);
    scroll->viewport()->setAutoFillBackground(false);
    // The stretch gives spare height to the form, while header and footer keep their own.
    column->addWidget(scroll, 1);

    return sections;
}

void BotSettingsView::addProfileSection(QVBoxLayout *sections, QWidget *form)
{
    QVBoxLayout *profile = nullptr;
    sections->addWidget(section(QStringLiteral("Profile"), QString(), &profile));
    // Lays out a label and its field as one row. The lambda captures locals by reference, which is
    // fine as it is called only within this method.
    auto fieldRow = [&](const QString &label, QWidget *field) {
        auto *row = new QHBoxLayout;
        QLabel *name = ViewInk::styledLabel(label, TextStyle::body, form);
        // A shared minimum width lines up the left edges of the fields for labels that fit within
        // it.
        name->setMinimumWidth(90);
        name->setBuddy(field);
        row->addWidget(name);
        row->addWidget(field, 1);
        profile->addLayout(row);
    };
    m_name = new QLineEdit(m_model->draft().name, form);
    m_name->setObjectName(QStringLiteral("settings-name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    fieldRow(QStringLiteral("Name"), m_name);
    m_role = new QLineEdit(m_model->draft().title, form);
    m_role->setObjectName(QStringLiteral("settings-role"));
    m_role->setAccessibleName(QStringLiteral("Role"));
    m_role->setPlaceholderText(QStringLiteral("What this teammate does"));
    fieldRow(QStringLiteral("Role"), m_role);
    profile->addWidget(ViewInk::styledLabel(QStringLiteral("Description"), TextStyle::callout, form));
    m_description = new QPlainTextEdit(m_model->draft().description, form);
    m_description->setObjectName(QStringLiteral("settings-description"));
    m_description->setAccessibleName(QStringLiteral("Description"));
    m_description->setMinimumHeight(70);
    m_description->setMaximumHeight(120);
    // Otherwise Tab would type a tab character into the description and keyboard users could not
    // move on to the colours with it.
    m_description->setTabChangesFocus(true);
    profile->addWidget(m_description);
    auto *colours = new QHBoxLayout;
    colours->setSpacing(6);
    colours->addWidget(ViewInk::styledLabel(QStringLiteral("Colour"), TextStyle::callout, form));
    colours->addStretch(1);
    for (const QString &color : TarselMacCore::BotSettingsRules::colors()) {
        auto *swatch = new ColorSwatch(color, form);
        // The click changes just the draft. The ring moves when refresh() compares each swatch
        // with the draft's colour. `color` is captured by value because the loop variable is gone
        // by the time of a click.
        connect(swatch, &QAbstractButton::clicked, this,
                [this, color] { edit([&](BotSettingsDraft &draft) { draft.color = color; }); });
        colours->addWidget(swatch);
        // The list holds plain QWidget pointers, as ColorSwatch is local to this source file.
        // refresh() casts them back, so nothing but a ColorSwatch may be appended.
        m_swatches.append(swatch);
    }
    profile->addLayout(colours);
}

void BotSettingsView::addModelSection(QVBoxLayout *sections, QWidget *form)
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    QVBoxLayout *modelSection = nullptr;
    sections->addWidget(section(QStringLiteral("Model"), QString(), &modelSection));
    m_modelRows = modelSection;
    // The section holds two alternatives: this read-only summary and the two picker rows below.
    // refreshModelRows() decides which of them is visible.
    auto *summaryRow = new QWidget(form);
    summaryRow->setObjectName(QStringLiteral("model-summary-row"));
    auto *summaryLayout = new QHBoxLayout(summaryRow);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->addWidget(ViewInk::styledLabel(QStringLiteral("Model"), TextStyle::body, summaryRow));
    summaryLayout->addStretch(1);
    m_modelSummary =
        ViewInk::styledLabel(QString(), TextStyle::body, summaryRow, QStringLiteral("model-summary"));
    ViewInk::setInk(m_modelSummary, secondary);
    summaryLayout->addWidget(m_modelSummary);
    m_modelRows->addWidget(summaryRow);
    auto pickerRow = [&](const QString &label, QComboBox *box) {
        auto *row = new QWidget(form);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel *name = ViewInk::styledLabel(label, TextStyle::body, row);
        name->setMinimumWidth(90);
        name->setBuddy(box);
        layout->addWidget(name);
        // Adding the box to this layout moves it from the form to the row. refreshModelRows()
        // depends on that: it hides a picker with its label by hiding the box's parent widget,
        // which must be the row and not the whole form.
        layout->addWidget(box, 1);
        AccessibleControls::nameChoice(box, label);
        m_modelRows->addWidget(row);
        return row;
    };
    m_engine = new QComboBox(form);
    m_engine->setObjectName(QStringLiteral("settings-engine"));
    pickerRow(QStringLiteral("Engine"), m_engine)->setObjectName(QStringLiteral("engine-row"));
    m_modelBox = new QComboBox(form);
    m_modelBox->setObjectName(QStringLiteral("settings-model"));
    pickerRow(QStringLiteral("Model"), m_modelBox)->setObjectName(QStringLiteral("model-row"));
    // `activated` is sent for a user's pick and not for changes made by code, so refilling the
    // picker in refreshModelRows() does not come back as a choice. The engine is identified by its
    // instance alone, and the model part of the entry is left out.
    connect(m_engine, &QComboBox::activated, this,
            [this](int index) { m_model->chooseEngine(selectionAt(m_engine, index).instanceId); });
    connect(m_modelBox, &QComboBox::activated, this,
            [this](int index) { m_model->chooseModel(selectionAt(m_modelBox, index).model); });
}

// The models to retry a message on when the main one fails before doing anything.
void BotSettingsView::addFallbacksSection(QVBoxLayout *sections, QWidget *form)
{
    QVBoxLayout *fallbacks = nullptr;
    sections->addWidget(
        section(QStringLiteral("Fallbacks"),
                QStringLiteral("If the main model hits a provider error, rate limit or quota before "
                               "doing anything, Tarsel retries that message once on the first "
                               "fallback that is available. It never retries after a tool has run. "
                               "The chat says which model answered."),
                &fallbacks));
    // Starts empty; refreshFallbacks() creates and removes the rows in it.
    m_fallbackRows = new QVBoxLayout;
    m_fallbackRows->setSpacing(6);
    fallbacks->addLayout(m_fallbackRows);
    m_fallbackProblem = PageKit::styledLabel(QString(), TextStyle::caption, form, {},
                                             QColor(ViewInk::systemRed), PageKit::Wrap::yes);
    m_fallbackProblem->setObjectName(QStringLiteral("fallback-problem"));
    fallbacks->addWidget(m_fallbackProblem);
    m_addFallback = new QPushButton(QStringLiteral("Add fallback"), form);
    m_addFallback->setObjectName(QStringLiteral("add-fallback"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press this
    // one instead of Save. The other secondary buttons turn it off for the same reason.
    m_addFallback->setAutoDefault(false);
    fallbacks->addWidget(m_addFallback, 0, Qt::AlignLeft);
    connect(m_addFallback, &QPushButton::clicked, m_model, &BotSettingsModel::addFallback);
}

void BotSettingsView::addBehaviourSection(QVBoxLayout *sections, QWidget *form)
{
    QVBoxLayout *behaviour = nullptr;
    sections->addWidget(section(QStringLiteral("Behaviour"), QString(), &behaviour));
    // Creates one switch bound to one boolean of the draft. The pointer to member tells the shared
    // handler which field to write, so a further switch needs a call here and an entry in the
    // table in refresh().
    auto toggle = [&](const QString &label, const QString &name, bool BotSettingsDraft::*field) {
        auto *box = new QCheckBox(label, form);
        box->setObjectName(name);
        box->setAccessibleName(label);
        // `toggled` also fires when refresh() calls setChecked(); edit() drops it then because
        // m_refreshing is set.
        connect(box, &QCheckBox::toggled, this,
                [this, field](bool on) { edit([&](BotSettingsDraft &draft) { draft.*field = on; }); });
        behaviour->addWidget(box);
        return box;
    };
    m_notifications = toggle(QStringLiteral("Notifications"), QStringLiteral("settings-notifications"),
                             &BotSettingsDraft::notifications);
    m_speakReplies = toggle(QStringLiteral("Read replies aloud"), QStringLiteral("settings-speak-replies"),
                            &BotSettingsDraft::speakReplies);
    m_taskWorktrees = toggle(QStringLiteral("Use a separate worktree per task"),
                             QStringLiteral("native-bot-task-worktrees"), &BotSettingsDraft::taskWorktrees);
    m_taskWorktrees->setToolTip(
        QStringLiteral("When the working folder is a git repository, each task gets its own "
                       "worktree and branch so parallel tasks don’t collide."));
    m_pinned = toggle(QStringLiteral("Pin to the top of the sidebar"), QStringLiteral("settings-pinned"),
                      &BotSettingsDraft::pinned);
    m_hidden = toggle(QStringLiteral("Hide from the sidebar"), QStringLiteral("settings-hidden"),
                      &BotSettingsDraft::hidden);
}

void BotSettingsView::addDeleteSection(QVBoxLayout *sections, QWidget *form, const QString &botName)
{
    QVBoxLayout *danger = nullptr;
    sections->addWidget(
        section(QString(),
                QStringLiteral(
                    "Deleting removes this teammate, its conversation and its memory from your workspace."),
                &danger));
    // The label uses the name the sheet was opened with and does not follow what is typed into the
    // name field.
    m_delete = new QPushButton(QStringLiteral("Delete ") + botName + QStringLiteral("…"), form);
    m_delete->setObjectName(QStringLiteral("settings-delete"));
    m_delete->setAccessibleName(m_delete->text());
    m_delete->setAutoDefault(false);
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, QColor(ViewInk::systemRed));
    m_delete->setPalette(red);
    danger->addWidget(m_delete, 0, Qt::AlignLeft);
    // The click asks for confirmation first; the deletion itself starts in the handler set up by
    // confirmDelete().
    connect(m_delete, &QPushButton::clicked, this, &BotSettingsView::confirmDelete);
}

// The error line, then the draft's first problem with "Cancel" and "Save".
void BotSettingsView::addFooter(QVBoxLayout *column)
{
    m_error = ViewInk::styledLabel(QString(), TextStyle::callout, this, QStringLiteral("settings-error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(20, 6, 20, 0);
    ViewInk::setInk(m_error, QColor(ViewInk::systemRed));
    column->addWidget(m_error);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    m_problem = PageKit::styledLabel(QString(), TextStyle::caption, this, {}, QColor(ViewInk::systemOrange),
                                     PageKit::Wrap::yes);
    m_problem->setObjectName(QStringLiteral("settings-problem"));
    // Even without text this label stays in the row, and its stretch keeps the two buttons at the
    // right edge.
    footer->addWidget(m_problem, 1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("settings-cancel"));
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("settings-save"));
    // Enter in a single-line field triggers Save, as long as the button is enabled.
    m_save->setDefault(true);
    footer->addWidget(m_save);
    column->addLayout(footer);
    connect(cancel, &QPushButton::clicked, this, &BotSettingsView::reject);
    connect(m_save, &QPushButton::clicked, m_model, &BotSettingsModel::save);
}

// Connects the text fields to the draft, and the model to the sheet. The line edits use
// textEdited, which typing sends and setText() does not.
void BotSettingsView::wireDraft()
{
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&](BotSettingsDraft &draft) { draft.name = text; }); });
    connect(m_role, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&](BotSettingsDraft &draft) { draft.title = text; }); });
    // QPlainTextEdit has no signal for user edits alone. This one also fires on setPlainText() in
    // refresh(), where m_refreshing keeps the text from being written back.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_description->toPlainText();
        edit([&](BotSettingsDraft &draft) { draft.description = text; });
    });
    connect(m_model, &BotSettingsModel::changed, this, &BotSettingsView::refresh);
    connect(m_model, &BotSettingsModel::closeRequested, this, &BotSettingsView::closeRequested);
}

// Builds a heading, a panel and an optional caption below the panel. The caller gets the outer
// widget, which has no parent until it is added to a layout, and through `content` the layout
// inside the panel, where the rows belong.
QWidget *BotSettingsView::section(const QString &title, const QString &footer, QVBoxLayout **content)
{
    auto *box = new QWidget;
    // "Profile" gives "section-profile"; a section without a title is just "section" and gets no
    // heading either.
    box->setObjectName(title.isEmpty() ? QStringLiteral("section")
                                       : QStringLiteral("section-") + title.toLower());
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!title.isEmpty()) {
        QLabel *heading = ViewInk::styledLabel(title, TextStyle::headline, box);
        outer->addWidget(heading);
    }
    auto *panel = new SectionPanel(box);
    panel->setObjectName(QStringLiteral("panel"));
    *content = new QVBoxLayout(panel);
    (*content)->setContentsMargins(12, 10, 12, 10);
    (*content)->setSpacing(8);
    outer->addWidget(panel);
    if (!footer.isEmpty())
        outer->addWidget(PageKit::styledLabel(footer, TextStyle::caption, box, {},
                                              TarselAppearance::secondaryInk().resolve(this),
                                              PageKit::Wrap::yes));
    return box;
}

// Single path for field changes into the draft: copy it, let `change` alter the copy, hand the
// whole copy to the model. `change` runs before this returns, so callers may capture their locals
// by reference in it.
void BotSettingsView::edit(const std::function<void(BotSettingsDraft &)> &change)
{
    // Without this check, a refresh halfway through could send a draft back while later widgets
    // still show old values.
    if (m_refreshing)
        return;
    BotSettingsDraft draft = m_model->draft();
    change(draft);
    m_model->setDraft(std::move(draft));
}

void BotSettingsView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loading waits until the sheet is shown and is requested at each show event. Until there are
    // choices, the model section shows its summary line.
    m_model->loadChoices();
}

// Reached from the Cancel button, from Escape and from closing the window, since QDialog turns a
// close of a visible dialog into a rejection. The signal may therefore go out again while the
// opener is closing the sheet.
void BotSettingsView::reject()
{
    // Cancel and Escape close at once; a running save or delete goes on without the sheet.
    Q_EMIT closeRequested();
    QDialog::reject();
}

// Copies the model's whole state into the widgets. It runs once from the constructor and then on
// each changed signal. The flag has to be cleared at the end on every path, so an early return
// added here would leave edit() dead.
void BotSettingsView::refresh()
{
    m_refreshing = true;
    const BotSettingsDraft &draft = m_model->draft();
    // Each keystroke comes back here through the model. Setting the same text again would send the
    // cursor to the end and clear the undo history, so someone typing in the middle of a name
    // would lose their place. The same holds for the role and the description.
    if (m_name->text() != draft.name)
        m_name->setText(draft.name);
    if (m_role->text() != draft.title)
        m_role->setText(draft.title);
    if (m_description->toPlainText() != draft.description)
        m_description->setPlainText(draft.description);
    m_flower->setColorName(draft.color);
    for (QWidget *widget : std::as_const(m_swatches)) {
        // Valid because addProfileSection() puts nothing but swatches into this list.
        auto *swatch = static_cast<ColorSwatch *>(widget);
        swatch->setChosen(swatch->color() == draft.color);
    }
    const std::pair<QCheckBox *, bool> switches[] = {{m_notifications, draft.notifications},
                                                     {m_speakReplies, draft.speakReplies},
                                                     {m_taskWorktrees, draft.taskWorktrees},
                                                     {m_pinned, draft.pinned},
                                                     {m_hidden, draft.hidden}};
    for (const auto &[box, on] : switches)
        box->setChecked(on);
    refreshModelRows();
    refreshFallbacks();
    m_delete->setEnabled(!m_model->isSaving());
    // The error label leaves the layout when there is no error, so it takes no height above the
    // footer.
    m_error->setVisible(m_model->error().has_value());
    m_error->setText(m_model->error().value_or(QString()));
    m_problem->setText(m_model->problem().value_or(QString()));
    m_save->setText(m_model->isSaving() ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setAccessibleName(m_save->text());
    m_save->setEnabled(m_model->canSave());
    m_refreshing = false;
}

// Shows the pickers once the model has choices, and the summary line before that. The rows are
// toggled through the parents of their boxes, so the labels go with them.
void BotSettingsView::refreshModelRows()
{
    const bool pickers = !m_model->choices().isEmpty();
    m_modelSummary->parentWidget()->setVisible(!pickers);
    m_engine->parentWidget()->setVisible(pickers);
    m_modelBox->parentWidget()->setVisible(pickers);
    m_modelSummary->setText(m_model->modelSummary());
    if (!pickers)
        return;
    const BotSettingsDraft &draft = m_model->draft();
    // The engine entry is matched by instance alone, so the model part stays empty; the model
    // picker below needs the full pair.
    fillCombo(m_engine, m_model->engineEntries(), {draft.instanceId, QString()}, true);
    fillCombo(m_modelBox, m_model->modelEntries(), {draft.instanceId, draft.model}, false);
}

// Brings the fallback rows in line with the draft. Rows are rebuilt when their number differs;
// otherwise the existing boxes stay and are just refilled, which keeps focus where it is when a
// pick replaces one fallback by another.
void BotSettingsView::refreshFallbacks()
{
    const QList<ModelSelection> &fallbacks = m_model->draft().fallbacks;
    if (m_fallbackBoxes.size() != fallbacks.size()) {
        // takeAt() returns null once the layout is empty, which ends the loop. It hands over the
        // layout item but not the widget in it, so both are deleted; the row takes its label, box
        // and button along.
        while (QLayoutItem *item = m_fallbackRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The boxes died with their rows, so these pointers must go before new ones are added.
        m_fallbackBoxes.clear();
        // Going from one fallback to two removes the old row and builds two. They are labelled 1
        // and 2 for the user, while their handlers pass the positions 0 and 1 to the model.
        for (int i = 0; i < fallbacks.size(); ++i) {
            const QString number = QString::number(i + 1);
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            QLabel *label = ViewInk::styledLabel(QStringLiteral("Fallback ") + number, TextStyle::body, row);
            label->setMinimumWidth(90);
            layout->addWidget(label);
            auto *box = new QComboBox(row);
            box->setObjectName(QStringLiteral("fallback-") + number);
            AccessibleControls::nameChoice(box, QStringLiteral("Fallback ") + number);
            label->setBuddy(box);
            layout->addWidget(box, 1);
            auto *remove = new QPushButton(row);
            remove->setObjectName(QStringLiteral("remove-fallback-") + number);
            remove->setAccessibleName(QStringLiteral("Remove fallback ") + number);
            remove->setToolTip(remove->accessibleName());
            ViewInk::setPaletteSymbol(remove, QStringLiteral("minus.circle"));
            remove->setFlat(true);
            remove->setAutoDefault(false);
            layout->addWidget(remove);
            // The position is captured by value and stays right for the life of the row, because a
            // change in the number of fallbacks replaces all the rows.
            connect(box, &QComboBox::activated, this,
                    [this, i, box](int index) { m_model->setFallback(i, selectionAt(box, index)); });
            connect(remove, &QPushButton::clicked, this, [this, i] { m_model->removeFallback(i); });
            m_fallbackRows->addWidget(row);
            m_fallbackBoxes.append(box);
        }
    }
    // Every box is refilled on each refresh, including those just built. The step above made both
    // lists equally long, so box i belongs to fallback i and at(i) is in range.
    for (int i = 0; i < fallbacks.size(); ++i)
        fillCombo(m_fallbackBoxes.at(i), m_model->fallbackEntries(i), fallbacks.at(i), false);
    const std::optional<QString> problem = m_model->draft().fallbackProblem();
    m_fallbackProblem->setVisible(problem.has_value());
    m_fallbackProblem->setText(problem.value_or(QString()));
    m_addFallback->setVisible(m_model->showsAddFallback());
    m_addFallback->setEnabled(m_model->canAddFallback());
}

// Opens the question and returns; the answer arrives later through buttonClicked. m_confirmation
// is a QPointer, so it turns null by itself when the closed box is deleted, and a new question can
// then be asked.
void BotSettingsView::confirmDelete()
{
    if (m_confirmation || m_model->isSaving())
        return;
    // Taken from the model's teammate and not from the draft, so an unsaved new name does not
    // appear in the question.
    const QString name = m_model->bot().name;
    m_confirmation = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete ") + name + u'?',
                                     QStringLiteral("Delete ") + name + u'?', QMessageBox::NoButton, this);
    m_confirmation->setObjectName(QStringLiteral("bot-delete-confirmation"));
    // The name is part of the text; as plain text, one that looks like HTML is shown letter for
    // letter.
    m_confirmation->setTextFormat(Qt::PlainText);
    m_confirmation->setInformativeText(
        QStringLiteral("This can’t be undone. The conversation and memory go with it."));
    QPushButton *remove =
        m_confirmation->addButton(QStringLiteral("Delete ") + name, QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("bot-delete-confirm"));
    QPushButton *cancel = m_confirmation->addButton(QMessageBox::Cancel);
    // Escape and Enter both lead to Cancel, so deleting takes a deliberate press of the other
    // button.
    m_confirmation->setEscapeButton(cancel);
    m_confirmation->setDefaultButton(cancel);
    m_confirmation->setWindowModality(Qt::WindowModal);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        // The role tells the two buttons apart, since only the delete button was added as
        // destructive. Cancel falls through and just closes the box.
        if (m_confirmation && m_confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            m_model->deleteBot();
    });
    m_confirmation->open();
}

} // namespace TarselMac

#include "moc_BotSettingsView.cpp"
