/*
 * Builds the sheet in which a routine is created or edited and keeps a draft in step with its
 * widgets. A change in a widget runs readForm, which copies the whole form into m_draft, and,
 * except for the On box, refresh, which shows the draft's problem, the page for the chosen kind
 * and the state of the confirm button. The constructor makes the widgets first, then connects
 * them, then refreshes, because both functions reach across the whole form. save hands copies of
 * the draft to the coroutine saveIn, which closes the sheet on success and otherwise makes it
 * usable again.
 */
#include "TarselMac/Routines/RoutineEditor.h"

#include "TarselMac/Accessibility/AccessibleControls.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/Dates/LocaleDateText.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>

namespace TarselMac {

using namespace TarselMacCore;

// An empty clock falls back to the current UTC time. m_clock is declared before m_draft in the
// class, so it is already set when m_draft's initializer calls it.
RoutineEditor::RoutineEditor(RoutinesModel *model, QList<ZuzodozizOrir::Bot> teammates,
                             std::optional<RoutineItem> routine, QWidget *parent, RoutinesModel::Clock clock)
    : EditorSheet(QStringLiteral("routineEditor"), parent)
    , m_model(model)
    , m_clock(clock ? std::move(clock) : RoutinesModel::Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_draft(m_clock())
{
    const QDateTime now = m_clock();
    if (routine) {
        m_draft = RoutineDraft(*routine, now);
        // The copy in m_editing stays as the routine was when the sheet opened, while m_draft
        // follows the form, so save can pass on both.
        m_editing = RoutinesModel::Editing{routine->id, m_draft};
        setWindowTitle(QStringLiteral("Edit routine"));
    } else {
        if (!teammates.isEmpty())
            m_draft.botId = teammates.first().id;
        setWindowTitle(QStringLiteral("New routine"));
    }
    setAccessibleName(windowTitle());

    QFormLayout *form = addCommonRows({m_draft.name, QStringLiteral("Morning brief"), teammates,
                                       m_draft.botId, QStringLiteral("What to do"), m_draft.prompt, 90});
    addKindRow(form);
    addScheduleRow(form, now);
    m_enabled = new QCheckBox(QStringLiteral("On"), this);
    m_enabled->setObjectName(QStringLiteral("routineEditor.enabled"));
    m_enabled->setAccessibleName(QStringLiteral("On"));
    m_enabled->setChecked(m_draft.enabled);
    form->addRow(QString(), m_enabled);
    m_confirmTitle = routine ? QStringLiteral("Save") : QStringLiteral("Create");
    addActionBar(form, m_confirmTitle, 520);
    wireForm();
    refresh();
}

// The button ids follow the order of the labels, 0 for Repeat and 1 for Once. readForm turns id 1
// into Kind::once and other values into Kind::daily, and refresh uses the same 0 and 1 as page
// indexes, so a new label or another order has to be matched in both.
void RoutineEditor::addKindRow(QFormLayout *form)
{
    auto *kinds = new QWidget(this);
    auto *kindsLayout = new QHBoxLayout(kinds);
    kindsLayout->setContentsMargins(0, 0, 0, 0);
    kindsLayout->setSpacing(0);
    m_kind = new QButtonGroup(this);
    m_kind->setExclusive(true);
    int kindId = 0;
    for (const QString &label : {QStringLiteral("Repeat"), QStringLiteral("Once")}) {
        auto *button = new QPushButton(label, kinds);
        button->setObjectName(QStringLiteral("routineEditor.kind.") + label.toLower());
        button->setAccessibleName(label);
        button->setCheckable(true);
        m_kind->addButton(button, kindId++);
        kindsLayout->addWidget(button);
    }
    kindsLayout->addStretch();
    m_kind->button(m_draft.kind == RoutineDraft::Kind::once ? 1 : 0)->setChecked(true);
    form->addRow(QStringLiteral("When"), kinds);
}

void RoutineEditor::addScheduleRow(QFormLayout *form, const QDateTime &now)
{
    m_schedule = new QStackedWidget(this);
    m_schedule->addWidget(dailyPage());
    m_schedule->addWidget(oncePage(now));
    form->addRow(QString(), m_schedule);
}

QWidget *RoutineEditor::dailyPage()
{
    auto *daily = new QWidget(m_schedule);
    auto *dailyLayout = new QHBoxLayout(daily);
    dailyLayout->setContentsMargins(0, 0, 0, 0);
    m_time = new QLineEdit(m_draft.time, daily);
    m_time->setObjectName(QStringLiteral("routineEditor.time"));
    m_time->setAccessibleName(QStringLiteral("Time (HH:MM)"));
    m_time->setPlaceholderText(QStringLiteral("09:00"));
    m_time->setMaximumWidth(70);
    dailyLayout->addWidget(m_time);
    const QList<QString> letters = LocaleDateText::weekdayNames(LocaleDateText::WeekdayWidth::veryShort);
    const QList<QString> fullNames = LocaleDateText::weekdayNames(LocaleDateText::WeekdayWidth::full);
    // Monday first, as a week reads on a calendar here; the numbers stay 0 = Sunday.
    for (int day : {1, 2, 3, 4, 5, 6, 0}) {
        auto *button = new QToolButton(daily);
        button->setObjectName(QStringLiteral("routineEditor.day.") + QString::number(day));
        // Both name lists are read by day number, so the first button takes entry 1 and the last
        // takes entry 0; value() gives an empty string where a list is too short.
        button->setText(letters.value(day));
        button->setAccessibleName(fullNames.value(day));
        button->setToolTip(fullNames.value(day));
        button->setCheckable(true);
        // Checked before toggled is connected below: the handler runs readForm, which reads
        // m_onceAt and m_enabled, and these do not exist yet while this page is built.
        button->setChecked(m_draft.weekdays.contains(day));
        // readForm gets the day number from this property, so it does not depend on the
        // Monday-first order of m_days.
        button->setProperty("weekday", day);
        button->setMinimumSize(28, 28);
        m_days.append(button);
        dailyLayout->addWidget(button);
        connect(button, &QToolButton::toggled, this, [this] {
            readForm();
            refresh();
        });
    }
    dailyLayout->addStretch();
    return daily;
}

QWidget *RoutineEditor::oncePage(const QDateTime &now)
{
    auto *once = new QWidget(m_schedule);
    auto *onceLayout = new QHBoxLayout(once);
    onceLayout->setContentsMargins(0, 0, 0, 0);
    m_onceAt = new QDateTimeEdit(m_draft.onceAt.toLocalTime(), once);
    m_onceAt->setObjectName(QStringLiteral("routineEditor.onceAt"));
    m_onceAt->setAccessibleName(QStringLiteral("At"));
    m_onceAt->setCalendarPopup(true);
    // Set after the value, so a moment that has already passed is raised to now in the widget. The
    // draft takes that over when readForm next runs.
    m_onceAt->setMinimumDateTime(now.toLocalTime());
    m_onceAt->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + u' ' +
                               QLocale().timeFormat(QLocale::ShortFormat));
    onceLayout->addWidget(m_onceAt);
    onceLayout->addStretch();
    return once;
}

void RoutineEditor::wireForm()
{
    for (QLineEdit *edit : {m_name, m_time})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            readForm();
            refresh();
        });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        readForm();
        refresh();
    });
    connect(m_teammate, &QComboBox::currentIndexChanged, this, [this] {
        readForm();
        refresh();
    });
    AccessibleControls::onPicked(m_kind, this, [this](int) {
        readForm();
        refresh();
    });
    connect(m_onceAt, &QDateTimeEdit::dateTimeChanged, this, [this] {
        readForm();
        refresh();
    });
    connect(m_enabled, &QCheckBox::toggled, this, [this] { readForm(); });
}

// Both schedule pages are read whichever is shown, so switching between Repeat and Once loses
// neither the time and weekdays nor the single moment.
void RoutineEditor::readForm()
{
    m_draft.name = m_name->text();
    m_draft.prompt = m_prompt->toPlainText();
    m_draft.botId = m_teammate->currentIndex() >= 0 ? m_teammate->currentData().toString() : QString();
    m_draft.kind = m_kind->checkedId() == 1 ? RoutineDraft::Kind::once : RoutineDraft::Kind::daily;
    m_draft.time = m_time->text();
    m_draft.weekdays.clear();
    for (QToolButton *day : std::as_const(m_days))
        if (day->isChecked())
            m_draft.weekdays.insert(day->property("weekday").toInt());
    // Minutes only: the sheet shows hour and minute.
    QDateTime chosen = m_onceAt->dateTime().toUTC();
    chosen.setTime(QTime(chosen.time().hour(), chosen.time().minute()));
    m_draft.onceAt = chosen;
    m_draft.enabled = m_enabled->isChecked();
}

void RoutineEditor::refresh()
{
    m_schedule->setCurrentIndex(m_draft.kind == RoutineDraft::Kind::once ? 1 : 0);
    if (m_draft.kind == RoutineDraft::Kind::once) {
        // The earliest moment offered is now, as of this drawing of the form: a sheet left open for a
        // while does not offer minutes that have passed meanwhile.
        const QSignalBlocker quiet(m_onceAt);
        // Raising the minimum can move the widget's value. With its signals blocked,
        // dateTimeChanged does not start refresh again from inside itself, so readForm below has
        // to fetch the moved value by hand.
        m_onceAt->setMinimumDateTime(m_clock().toLocalTime());
        readForm();
    }
    const auto problem = m_draft.problem(m_clock());
    m_problem->setText(problem.value_or(QString()));
    // The button stays off while a save runs, so a second click cannot start another; save checks
    // m_saving as well.
    m_confirm->setEnabled(!problem && !m_saving);
    m_confirm->setText(m_saving ? QStringLiteral("Saving…") : m_confirmTitle);
    const QColor accent = TarselAppearance::accent().resolve(this);
    const QColor accentInk = TarselAppearance::accentInk().resolve(this);
    const QColor panel = TarselAppearance::panel().resolve(this);
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    for (QToolButton *day : std::as_const(m_days)) {
        const bool on = day->isChecked();
        day->setStyleSheet(QStringLiteral("QToolButton { border-radius: 14px; background: %1; color: %2; }")
                               .arg((on ? accent : panel).name(), (on ? accentInk : secondary).name()));
    }
}

// refresh needs the finished form, so a palette change that arrives while m_confirm is still null
// is left to the constructor's own refresh.
void RoutineEditor::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The day buttons and the prompt's panel take the colours of the appearance now shown.
    if (event->type() == QEvent::PaletteChange && m_confirm) {
        inkPrompt();
        refresh();
    }
}

void RoutineEditor::save()
{
    readForm();
    if (m_saving || m_draft.problem(m_clock()) || !m_model)
        return;
    m_saving = true;
    refresh();
    // The draft is passed on after refresh, because for a single run refresh may have moved its
    // moment forward.
    saveIn(this, m_model, m_draft, m_editing);
}

// A coroutine that can outlive the sheet: it is static and takes its arguments by value, so they
// live in its frame, and it reaches the sheet through a pointer that turns null when the sheet is
// deleted.
QCoro::Task<> RoutineEditor::saveIn(QPointer<RoutineEditor> self, QPointer<RoutinesModel> model,
                                    RoutineDraft draft, std::optional<RoutinesModel::Editing> editing)
{
    auto saving = model->save(std::move(draft), std::move(editing));
    const bool saved = co_await std::move(saving);
    // Only the sheet this save started from: a sheet cancelled meanwhile is gone, and a newer one is
    // another object that this save never closes.
    if (!self)
        co_return;
    // Cleared before refresh, which would otherwise keep the button off after a failed save; the
    // form still holds what the user entered, for another try.
    self->m_saving = false;
    if (saved)
        self->accept();
    else
        self->refresh();
}

} // namespace TarselMac

#include "moc_RoutineEditor.cpp"
