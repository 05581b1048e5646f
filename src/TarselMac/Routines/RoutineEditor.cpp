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

RoutineEditor::RoutineEditor(RoutinesModel *model, QList<ZuzodozizOrir::Bot> teammates,
                             std::optional<RoutineItem> routine, QWidget *parent, RoutinesModel::Clock clock)
    : QDialog(parent)
    , m_model(model)
    , m_clock(clock ? std::move(clock) : RoutinesModel::Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_draft(m_clock())
{
    setObjectName(QStringLiteral("routineEditor"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    const QDateTime now = m_clock();
    if (routine) {
        m_draft = RoutineDraft(*routine, now);
        m_editing = RoutinesModel::Editing{routine->id, m_draft};
        setWindowTitle(QStringLiteral("Edit routine"));
    } else {
        if (!teammates.isEmpty())
            m_draft.botId = teammates.first().id;
        setWindowTitle(QStringLiteral("New routine"));
    }
    setAccessibleName(windowTitle());

    auto *form = new QFormLayout;
    m_name = new QLineEdit(m_draft.name, this);
    m_name->setObjectName(QStringLiteral("routineEditor.name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("Morning brief"));
    form->addRow(QStringLiteral("Name"), m_name);

    m_teammate = new QComboBox(this);
    m_teammate->setObjectName(QStringLiteral("routineEditor.teammate"));
    AccessibleControls::nameChoice(m_teammate, QStringLiteral("Teammate"));
    for (const auto &bot : teammates)
        m_teammate->addItem(bot.name, bot.id);
    if (const int index = m_teammate->findData(m_draft.botId); index >= 0)
        m_teammate->setCurrentIndex(index);
    else
        m_teammate->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Teammate"), m_teammate);

    m_prompt = new QPlainTextEdit(m_draft.prompt, this);
    m_prompt->setObjectName(QStringLiteral("routineEditor.prompt"));
    m_prompt->setAccessibleName(QStringLiteral("What to do"));
    m_prompt->setTabChangesFocus(true);
    m_prompt->setMinimumHeight(90);
    QPalette promptPalette = m_prompt->palette();
    promptPalette.setColor(QPalette::Base, TarselAppearance::panel().resolve(this));
    m_prompt->setPalette(promptPalette);
    form->addRow(QStringLiteral("What to do"), m_prompt);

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

    m_schedule = new QStackedWidget(this);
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
        button->setText(letters.value(day));
        button->setAccessibleName(fullNames.value(day));
        button->setToolTip(fullNames.value(day));
        button->setCheckable(true);
        button->setChecked(m_draft.weekdays.contains(day));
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
    auto *once = new QWidget(m_schedule);
    auto *onceLayout = new QHBoxLayout(once);
    onceLayout->setContentsMargins(0, 0, 0, 0);
    m_onceAt = new QDateTimeEdit(m_draft.onceAt.toLocalTime(), once);
    m_onceAt->setObjectName(QStringLiteral("routineEditor.onceAt"));
    m_onceAt->setAccessibleName(QStringLiteral("At"));
    m_onceAt->setCalendarPopup(true);
    m_onceAt->setMinimumDateTime(now.toLocalTime());
    m_onceAt->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + u' ' +
                               QLocale().timeFormat(QLocale::ShortFormat));
    onceLayout->addWidget(m_onceAt);
    onceLayout->addStretch();
    m_schedule->addWidget(daily);
    m_schedule->addWidget(once);
    form->addRow(QString(), m_schedule);

    m_enabled = new QCheckBox(QStringLiteral("On"), this);
    m_enabled->setObjectName(QStringLiteral("routineEditor.enabled"));
    m_enabled->setAccessibleName(QStringLiteral("On"));
    m_enabled->setChecked(m_draft.enabled);
    form->addRow(QString(), m_enabled);

    auto *bar = new QHBoxLayout;
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("routineEditor.problem"));
    m_problem->setTextFormat(Qt::PlainText);
    QPalette orange = m_problem->palette();
    orange.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
    m_problem->setPalette(orange);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("routineEditor.cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    m_confirm = new QPushButton(this);
    m_confirmTitle = routine ? QStringLiteral("Save") : QStringLiteral("Create");
    m_confirm->setText(m_confirmTitle);
    m_confirm->setObjectName(QStringLiteral("routineEditor.confirm"));
    m_confirm->setAccessibleName(m_confirm->text());
    m_confirm->setDefault(true);
    bar->addWidget(m_problem, 1);
    bar->addWidget(cancel);
    bar->addWidget(m_confirm);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bar);
    resize(520, sizeHint().height());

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
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &RoutineEditor::save);
    refresh();
}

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
        m_onceAt->setMinimumDateTime(m_clock().toLocalTime());
        readForm();
    }
    const auto problem = m_draft.problem(m_clock());
    m_problem->setText(problem.value_or(QString()));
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

void RoutineEditor::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The day buttons and the prompt's panel take the colours of the appearance now shown.
    if (event->type() == QEvent::PaletteChange && m_confirm) {
        QPalette promptPalette = m_prompt->palette();
        promptPalette.setColor(QPalette::Base, TarselAppearance::panel().resolve(this));
        m_prompt->setPalette(promptPalette);
        refresh();
    }
}

void RoutineEditor::keyPressEvent(QKeyEvent *event)
{
    // Return confirms only while the confirm button is enabled; Escape is "Cancel".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_prompt->hasFocus()) {
        if (m_confirm->isEnabled())
            save();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RoutineEditor::save()
{
    readForm();
    if (m_saving || m_draft.problem(m_clock()) || !m_model)
        return;
    m_saving = true;
    refresh();
    saveIn(this, m_model, m_draft, m_editing);
}

QCoro::Task<> RoutineEditor::saveIn(QPointer<RoutineEditor> self, QPointer<RoutinesModel> model,
                                    RoutineDraft draft, std::optional<RoutinesModel::Editing> editing)
{
    auto saving = model->save(std::move(draft), std::move(editing));
    const bool saved = co_await std::move(saving);
    // Only the sheet this save started from: a sheet cancelled meanwhile is gone, and a newer one is
    // another object that this save never closes.
    if (!self)
        co_return;
    self->m_saving = false;
    if (saved)
        self->accept();
    else
        self->refresh();
}

} // namespace TarselMac

#include "moc_RoutineEditor.cpp"
