/*
 * Builds the dictation settings tab and keeps it in step with two voice shortcut controllers,
 * either of which may be absent. Controller changes run showShortcuts(), which copies preferences
 * and recording state into the widgets; edits go back through the controllers' update(). Changing
 * a shortcut is a mode shared by both rows: startRecording() suspends the controllers and filters
 * the application's key events, recordKey() checks and stores a combination, and stopRecording()
 * ends the mode. refresh() covers what those signals do not bring, such as the microphone, the
 * recogniser and Accessibility.
 */
#include "TarselMac/Settings/SummonSettingsView.h"

#include "Platform/AudioCapture.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"

#include "Platform/PlatformWords.h"
#include "Platform/PocketSphinxRecognizer.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "TarselMacCore/Voice/VoiceRules.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

QLabel *caption(const QString &text, QWidget *parent, const QString &name)
{
    QLabel *label = PageKit::styledLabel(text, TextStyle::caption, parent, name, {}, PageKit::Wrap::yes);
    // refresh() finds captions by this property and gives them the secondary ink; a label without
    // it is passed over there.
    label->setProperty("secondaryCaption", true);
    return label;
}

// Linux has no speech or microphone permission: what the sound server offers can be read.
QLabel *allowedRow(QWidget *parent, const QString &name)
{
    return PageKit::styledLabel(QStringLiteral("Allowed"), TextStyle::body, parent, name,
                                QColor::fromRgba(ViewInk::systemGreen));
}

// Starts empty and hidden, so it takes no room in its section until showProblem() has something to
// say.
QLabel *problemLine(QWidget *parent, const QString &name)
{
    QLabel *label = PageKit::styledLabel(QString(), TextStyle::caption, parent, name,
                                         QColor::fromRgba(ViewInk::systemOrange), PageKit::Wrap::yes);
    label->hide();
    return label;
}

// Whether the line shows depends on the optional holding a value, not on its text: no value clears
// and hides it, while an empty string would still show a blank line.
void showProblem(QLabel *label, const std::optional<QString> &problem)
{
    label->setText(problem.value_or(QString()));
    label->setAccessibleName(problem.value_or(QString()));
    label->setVisible(problem.has_value());
}

// The stored number of a key the voice shortcuts may use; nothing for any other key.
std::optional<quint32> keyCodeOf(int key)
{
    // These keys are matched by Qt key rather than by name. Return and Enter share 36, so a
    // shortcut recorded with either one is stored the same.
    static const QList<std::pair<int, quint32>> named{
        {Qt::Key_Space, 49},     {Qt::Key_Return, 36}, {Qt::Key_Enter, 36}, {Qt::Key_Tab, 48},
        {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124},
        {Qt::Key_Down, 125},     {Qt::Key_Up, 126}};
    for (const auto &[qtKey, code] : named) {
        if (qtKey == key)
            return code;
    }
    // Other keys are matched by name: Qt's portable text for the bare key, "A" for Qt::Key_A, must
    // equal the name of one of the listed codes exactly. The modifiers are not part of `key`, so
    // they cannot upset the match.
    const QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    for (const quint32 code : TarselMacCore::SummonShortcut::namedKeyCodes()) {
        if (TarselMacCore::SummonShortcut::keyName(code) == name)
            return code;
    }
    return std::nullopt;
}

} // namespace

SummonSettingsView::SummonSettingsView(std::shared_ptr<Platform::Preferences> defaults, Services services,
                                       QWidget *parent)
    : SettingsTabView("settings.dictation", parent)
    , m_defaults(std::move(defaults))
    , m_services(std::move(services))
{
    // Both checks need a value before the refresh() at the end, which calls them without testing
    // them. A caller can pass its own in place of these defaults; `accessibility` gets no default
    // and is tested wherever it is used.
    if (!m_services.hasOnDeviceRecognizer)
        m_services.hasOnDeviceRecognizer = &SummonSettingsView::hasOnDeviceRecognizer;
    if (!m_services.hasMicrophone)
        m_services.hasMicrophone = &Platform::SystemAudioCapture::hasInputDevice;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    if (m_services.summon)
        buildSummonSection(column);
    buildNotchSection(column);
    if (m_services.anywhere)
        buildAnywhereSection(column);
    buildPrivacySection(column);
    column->addStretch(1);
    // Must follow the last section: only now does m_rowTitles hold the title of every row, and a
    // row added later would keep its own width and fall out of line.
    alignRowTitles();
    // Connected once the sections are built, since showShortcuts() writes to their widgets without
    // testing the pointers.
    if (m_services.summon)
        connect(m_services.summon, &TarselMacCore::SummonController::changed, this,
                &SummonSettingsView::showShortcuts);
    if (m_services.anywhere)
        connect(m_services.anywhere, &TarselMacCore::DictateAnywhereController::changed, this,
                &SummonSettingsView::showShortcuts);
    // Fills the labels that were made with empty text and sets the check boxes that follow the
    // controllers.
    refresh();
}

// "Quick chat and notch": the pill at the top of the screen.
void SummonSettingsView::buildNotchSection(QVBoxLayout *column)
{
    auto *notchBox =
        new QGroupBox(Platform::PlatformWords::local(QStringLiteral("Quick chat and notch")), this);
    notchBox->setObjectName(QStringLiteral("dictation-notch-section"));
    auto *notchColumn = new QVBoxLayout(notchBox);
    // The tap option belongs to the summon shortcut, so its box and caption exist only with that
    // controller. showShortcuts() touches them under the same condition, and the two must stay
    // matched.
    if (m_services.summon) {
        m_tapOpensQuickChat = new QCheckBox(QStringLiteral("Tap the shortcut to open Quick chat"), notchBox);
        m_tapOpensQuickChat->setObjectName(QStringLiteral("dictation-tap-quick-chat"));
        m_tapOpensQuickChat->setAccessibleName(m_tapOpensQuickChat->text());
        AccessibleControls::onToggled(
            m_tapOpensQuickChat, this, [this] { return m_services.summon->preferences().tapOpensQuickChat; },
            [this](bool on) {
                // Starts from the controller's current preferences and alters one field, so the
                // shortcut and the other options are handed back as they were.
                TarselMacCore::SummonPreferences preferences = m_services.summon->preferences();
                preferences.tapOpensQuickChat = on;
                m_services.summon->update(preferences);
            });
        notchColumn->addWidget(m_tapOpensQuickChat);
        m_tapCaption = caption(QString(), notchBox, QStringLiteral("dictation-tap-caption"));
        notchColumn->addWidget(m_tapCaption);
    }
    m_notch = new QCheckBox(
        Platform::PlatformWords::local(QStringLiteral("Show running tasks under the notch")), notchBox);
    m_notch->setObjectName(QStringLiteral("dictation-notch"));
    m_notch->setAccessibleName(m_notch->text());
    // The pill reads the same key with the same default: shown until the user turns it off.
    m_notch->setChecked(m_defaults ? m_defaults->boolValue(QLatin1String(notchKey)).value_or(true) : true);
    // Connected after the box has taken its stored value, so building the tab does not itself
    // write the default into the preferences. Without preferences the box still toggles, but
    // nothing is stored.
    connect(m_notch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_defaults)
            m_defaults->setBool(QLatin1String(notchKey), on);
    });
    notchColumn->addWidget(m_notch);
    notchColumn->addWidget(
        caption(QStringLiteral("A small pill at the top of the screen shows what's running and "
                               "what needs your review. It hides when there's nothing."),
                notchBox, QStringLiteral("dictation-notch-caption")));
    column->addWidget(notchBox);
}

// "Privacy": the microphone and speech, and "Check again".
void SummonSettingsView::buildPrivacySection(QVBoxLayout *column)
{
    auto *privacy = new QGroupBox(QStringLiteral("Privacy"), this);
    privacy->setObjectName(QStringLiteral("dictation-privacy-section"));
    auto *rows = new QVBoxLayout(privacy);
    // Left empty here, like the caption below it; refresh() writes both from the same recogniser
    // check, so they agree.
    m_recognition =
        ViewInk::styledLabel(QString(), TextStyle::body, privacy, QStringLiteral("dictation-recognition"));
    rows->addLayout(labelledRow(QStringLiteral("Speech recognition"), m_recognition, privacy));
    m_privacyCaption = caption(QString(), privacy, QStringLiteral("dictation-privacy-caption"));
    rows->addWidget(m_privacyCaption);
    // "Allowed" is just the starting text: refresh() replaces it, and its colour, with what
    // hasMicrophone() reports.
    m_microphone = allowedRow(privacy, QStringLiteral("dictation-microphone"));
    rows->addLayout(labelledRow(QStringLiteral("Microphone"), m_microphone, privacy));
#if defined(Q_OS_MACOS)
    m_speech = allowedRow(privacy, QStringLiteral("dictation-speech"));
    rows->addLayout(labelledRow(QStringLiteral("Speech Recognition"), m_speech, privacy));
#endif
    // Elsewhere nothing grants leave to recognise speech: the recogniser runs in this process on this
    // computer, and the row above already says whether it can.
    m_checkAgain = new QPushButton(QStringLiteral("Check again"), privacy);
    m_checkAgain->setObjectName(QStringLiteral("dictation-check-again"));
    m_checkAgain->setAccessibleName(m_checkAgain->text());
    m_checkAgain->setAutoDefault(false);
    connect(m_checkAgain, &QPushButton::clicked, this, &SummonSettingsView::refresh);
    // Under the values, as the rows above hold theirs.
    rows->addLayout(labelledRow(QString(), m_checkAgain, privacy));
    column->addWidget(privacy);
}

// Needs a summon controller, which the lambdas here use without a test; the constructor calls it
// only when there is one. The boxes get their state later, from showShortcuts().
void SummonSettingsView::buildSummonSection(QLayout *column)
{
    auto *box = new QGroupBox(QStringLiteral("Dictate a draft from anywhere"), this);
    box->setObjectName(QStringLiteral("dictation-summon-section"));
    auto *rows = new QVBoxLayout(box);
    m_summonEnabled = new QCheckBox(QStringLiteral("Use a keyboard shortcut"), box);
    m_summonEnabled->setObjectName(QStringLiteral("dictation-summon-enabled"));
    m_summonEnabled->setAccessibleName(m_summonEnabled->text());
    AccessibleControls::onToggled(
        m_summonEnabled, this, [this] { return m_services.summon->preferences().enabled; },
        [this](bool on) {
            TarselMacCore::SummonPreferences preferences = m_services.summon->preferences();
            preferences.enabled = on;
            m_services.summon->update(preferences);
        });
    rows->addWidget(m_summonEnabled);
    m_summonRow = shortcutRow(Target::summon, box, rows);
    rows->addWidget(
        caption(QStringLiteral("Hold the shortcut and talk, then let go. Double-tap it to talk hands-free, "
                               "and tap again to stop. Esc cancels."),
                box, QStringLiteral("dictation-summon-caption")));
    m_sendOnRelease = new QCheckBox(QStringLiteral("Send when I let go"), box);
    m_sendOnRelease->setObjectName(QStringLiteral("dictation-send-on-release"));
    m_sendOnRelease->setAccessibleName(m_sendOnRelease->text());
    AccessibleControls::onToggled(
        m_sendOnRelease, this, [this] { return m_services.summon->preferences().sendOnRelease; },
        [this](bool on) {
            TarselMacCore::SummonPreferences preferences = m_services.summon->preferences();
            preferences.sendOnRelease = on;
            m_services.summon->update(preferences);
        });
    rows->addWidget(m_sendOnRelease);
    // The wording depends on whether letting go sends, so showShortcuts() writes it each time that
    // choice is shown.
    m_sendCaption = caption(QString(), box, QStringLiteral("dictation-send-caption"));
    rows->addWidget(m_sendCaption);
    column->addWidget(box);
}

// Needs the anywhere controller in the same way. Besides its shortcut, this section has the
// Accessibility row, which refresh() fills and showShortcuts() leaves alone.
void SummonSettingsView::buildAnywhereSection(QLayout *column)
{
    auto *box = new QGroupBox(QStringLiteral("Dictate into any app"), this);
    box->setObjectName(QStringLiteral("dictation-anywhere-section"));
    auto *rows = new QVBoxLayout(box);
    m_anywhereEnabled = new QCheckBox(QStringLiteral("Type what I say into the app in front"), box);
    m_anywhereEnabled->setObjectName(QStringLiteral("dictation-anywhere-enabled"));
    m_anywhereEnabled->setAccessibleName(m_anywhereEnabled->text());
    AccessibleControls::onToggled(
        m_anywhereEnabled, this, [this] { return m_services.anywhere->preferences().enabled; },
        [this](bool on) {
            // Both preferences are passed together, so the current shortcut goes back in with the
            // new switch; leaving it out would lose the user's choice.
            m_services.anywhere->update({on, m_services.anywhere->preferences().shortcut});
            // Called with false, as in refresh(), the function is used to read whether access is
            // granted; true is the call the Allow button makes. Switching the feature on therefore
            // makes that second call only when access is still missing, and switching it off makes
            // neither.
            if (on && m_services.accessibility && !m_services.accessibility(false))
                m_services.accessibility(true);
            // Needed for the Accessibility row, which the controller's changed signal does not
            // update.
            refresh();
        });
    rows->addWidget(m_anywhereEnabled);
    m_anywhereRow = shortcutRow(Target::anywhere, box, rows);
    m_accessibility =
        ViewInk::styledLabel(QString(), TextStyle::body, box, QStringLiteral("dictation-accessibility"));
    QHBoxLayout *access = labelledRow(QStringLiteral("Accessibility"), m_accessibility, box);
    m_allowAccessibility = new QPushButton(QStringLiteral("Allow\u2026"), box);
    m_allowAccessibility->setObjectName(QStringLiteral("dictation-allow-accessibility"));
    m_allowAccessibility->setAccessibleName(QStringLiteral("Allow Accessibility"));
    m_allowAccessibility->setAutoDefault(false);
    // Either function may be absent and is then skipped. Access granted after this refresh() shows
    // at the next one, from "Check again" or when the tab is shown again.
    connect(m_allowAccessibility, &QPushButton::clicked, this, [this] {
        if (m_services.accessibility)
            m_services.accessibility(true);
        if (m_services.openAccessibilitySettings)
            m_services.openAccessibilitySettings();
        refresh();
    });
    // labelledRow() ends its line with a stretch. The line holds title, value and stretch, so
    // count() is 3 and the button goes in at index 2, right after the value; appended instead, it
    // would be pushed to the far edge.
    access->insertWidget(access->count() - 1, m_allowAccessibility);
    rows->addLayout(access);
    rows->addWidget(
        caption(QStringLiteral("Hold the shortcut in any app, talk, and let go: the words are typed where "
                               "your cursor is. Typing into other apps needs Accessibility. Nothing is "
                               "sent to Tarsel or your teammates."),
                box, QStringLiteral("dictation-anywhere-caption")));
    column->addWidget(box);
}

// Makes one shortcut line with its two problem lines beneath, and returns the widgets for the
// caller to keep. Texts, enabled states and the visibility of Reset come from showShortcuts(), and
// the prefix keeps the object names of the two rows apart.
SummonSettingsView::ShortcutRow SummonSettingsView::shortcutRow(Target target, QWidget *parent, QLayout *rows)
{
    const QString prefix = target == Target::summon ? QStringLiteral("dictation-summon-")
                                                    : QStringLiteral("dictation-anywhere-");
    ShortcutRow row;
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(rowTitle(QStringLiteral("Shortcut"), parent));
    row.text = new QLabel(parent);
    row.text->setObjectName(prefix + u"shortcut");
    row.text->setTextFormat(Qt::PlainText);
    row.text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // As wide as the longest it shows, so the two rows' buttons line up and stay put while recording.
    row.text->setMinimumWidth(
        row.text->fontMetrics().horizontalAdvance(QStringLiteral("Press a shortcut\u2026")));
    line->addWidget(row.text);
    row.change = new QPushButton(parent);
    row.change->setObjectName(prefix + u"change");
    row.change->setAutoDefault(false);
    // One button both starts and cancels: a click while this row records stops it, and otherwise
    // starts it. The state is read at the click, so the handler stays right whatever the button's
    // text was when it was connected.
    connect(row.change, &QPushButton::clicked, this, [this, target] {
        if (m_recording && m_recordingTarget == target)
            stopRecording();
        else
            startRecording(target);
    });
    line->addWidget(row.change);
    row.reset = new QPushButton(QStringLiteral("Reset"), parent);
    row.reset->setObjectName(prefix + u"reset");
    row.reset->setAccessibleName(target == Target::summon ? QStringLiteral("Reset the summon shortcut")
                                                          : QStringLiteral("Reset the dictation shortcut"));
    row.reset->setAutoDefault(false);
    // Puts back the default shortcut of this row's own controller and passes the other preferences
    // on unchanged, so a reset does not switch the feature on or off.
    connect(row.reset, &QPushButton::clicked, this, [this, target] {
        if (target == Target::summon) {
            TarselMacCore::SummonPreferences preferences = m_services.summon->preferences();
            preferences.shortcut = TarselMacCore::SummonShortcut::defaultShortcut();
            m_services.summon->update(preferences);
        } else {
            m_services.anywhere->update({m_services.anywhere->preferences().enabled,
                                         TarselMacCore::DictateAnywherePreferences::defaultShortcut()});
        }
    });
    line->addWidget(row.reset);
    line->addStretch(1);
    rows->addItem(line);
    row.recordProblem = problemLine(parent, prefix + u"record-problem");
    rows->addWidget(row.recordProblem);
    row.registrationProblem = problemLine(parent, prefix + u"registration-problem");
    rows->addWidget(row.registrationProblem);
    return row;
}

// Remembers each title for alignRowTitles(); a row title made any other way would not line up with
// the rest.
QLabel *SummonSettingsView::rowTitle(const QString &text, QWidget *parent)
{
    QLabel *title = ViewInk::styledLabel(text, TextStyle::body, parent);
    m_rowTitles.append(title);
    return title;
}

// The returned line belongs to no layout until the caller adds it. The closing stretch keeps title
// and value together at the leading edge, and buildAnywhereSection() counts on it being the last
// item. An empty title still takes the common title width, which puts "Check again" under the
// values.
QHBoxLayout *SummonSettingsView::labelledRow(const QString &title, QWidget *value, QWidget *parent)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(rowTitle(title, parent));
    line->addWidget(value);
    line->addStretch(1);
    return line;
}

// Finds the widest title first and then fixes all of them to it, so the values start in one column
// across the sections: titles 60, 110 and 85 wide all become 110.
void SummonSettingsView::alignRowTitles()
{
    int widest = 0;
    for (const QLabel *title : std::as_const(m_rowTitles))
        widest = std::max(widest, title->sizeHint().width());
    for (QLabel *title : std::as_const(m_rowTitles))
        title->setFixedWidth(widest);
}

// Redraws both rows in full from the controllers' preferences and the recording fields. Code that
// changes that state does so first and calls this afterwards.
void SummonSettingsView::showShortcuts()
{
    const auto show = [this](ShortcutRow &row, Target target, const TarselMacCore::SummonShortcut &shortcut,
                             const TarselMacCore::SummonShortcut &standard, bool enabled,
                             const std::optional<QString> &registrationProblem) {
        // m_recordingTarget keeps its value after a recording ends, so the flag has to be tested
        // along with it.
        const bool recordingThis = m_recording && m_recordingTarget == target;
        row.text->setText(recordingThis ? QStringLiteral("Press a shortcut\u2026") : shortcut.displayText());
        row.text->setAccessibleName(row.text->text());
        row.change->setText(recordingThis ? QStringLiteral("Cancel") : QStringLiteral("Change\u2026"));
        row.change->setAccessibleName(recordingThis ? QStringLiteral("Cancel recording")
                                                    : QStringLiteral("Change the shortcut"));
        // While one row records, the other row's button is disabled, so a second recording cannot
        // start on top of the first. The recording row keeps its button, now reading "Cancel".
        // With its feature switched off, a row cannot be changed at all.
        row.change->setEnabled(enabled && !(m_recording && !recordingThis));
        // Shown only when there is something to reset, and hidden in both rows during a recording.
        row.reset->setVisible(shortcut != standard && !m_recording);
        row.reset->setEnabled(enabled);
        row.text->setEnabled(enabled);
        // There is one record problem for both rows, and the target decides which row shows it.
        // Registration problems come from each controller, so both rows can show one at once.
        showProblem(row.recordProblem, m_recordingTarget == target ? m_recordProblem : std::nullopt);
        showProblem(row.registrationProblem, registrationProblem);
    };
    // A missing controller means its section was never built, so its widgets must not be touched.
    if (TarselMacCore::SummonController *summon = m_services.summon) {
        const TarselMacCore::SummonPreferences &preferences = summon->preferences();
        m_summonEnabled->setChecked(preferences.enabled);
        show(m_summonRow, Target::summon, preferences.shortcut,
             TarselMacCore::SummonShortcut::defaultShortcut(), preferences.enabled,
             summon->registrationProblem());
        m_sendOnRelease->setChecked(preferences.sendOnRelease);
        // With the shortcut off, the dependent options are disabled but keep their ticks, so the
        // user still sees what will apply once it is on again.
        m_sendOnRelease->setEnabled(preferences.enabled);
        m_sendCaption->setText(
            preferences.sendOnRelease
                ? QStringLiteral(
                      "Holding and letting go sends what you said to the teammate you have open. If you "
                      "had already typed something, or you're in a room, it stays a draft. Hands-free "
                      "always makes a draft.")
                : QStringLiteral(
                      "What you say becomes a draft in the conversation you have open. Tarsel never "
                      "sends it for you."));
        m_tapOpensQuickChat->setChecked(preferences.tapOpensQuickChat);
        m_tapOpensQuickChat->setEnabled(preferences.enabled);
        // Names the shortcut itself, so the sentence has to be made anew whenever the shortcut
        // changes.
        m_tapCaption->setText(
            u"A quick tap of " + preferences.shortcut.displayText() +
            u" opens a small window to type to Tarsel Bot or an agent. Holding still talks.");
    }
    if (TarselMacCore::DictateAnywhereController *anywhere = m_services.anywhere) {
        const TarselMacCore::DictateAnywherePreferences &preferences = anywhere->preferences();
        m_anywhereEnabled->setChecked(preferences.enabled);
        show(m_anywhereRow, Target::anywhere, preferences.shortcut,
             TarselMacCore::DictateAnywherePreferences::defaultShortcut(), preferences.enabled,
             anywhere->registrationProblem());
    }
}

// Suspends both controllers, not just the one being edited, because the user may press either
// current shortcut while choosing a new one. Dictation under way is cancelled too. The suspended
// flag is set before the registration is synced, so the sync works from the new state.
void SummonSettingsView::startRecording(Target target)
{
    // A new attempt starts without the message of the one before.
    m_recordProblem.reset();
    m_recordingTarget = target;
    m_recording = true;
    if (m_services.summon) {
        m_services.summon->setSuspended(true);
        m_services.summon->cancelEverything();
        m_services.summon->syncShortcutRegistration();
    }
    if (m_services.anywhere) {
        m_services.anywhere->setSuspended(true);
        m_services.anywhere->cancel();
        m_services.anywhere->sync();
    }
    // Every key goes to the recorder while it records, whichever control has the focus.
    qApp->installEventFilter(this);
    showShortcuts();
}

// Can be called when nothing is being recorded, as hideEvent() does: removing a filter that is not
// installed has no effect, and the early return then leaves the controllers alone.
void SummonSettingsView::stopRecording()
{
    qApp->removeEventFilter(this);
    if (!m_recording)
        return;
    // Cleared before the controllers wake: a changed signal raised on the way runs
    // showShortcuts(), which would otherwise draw the row as still recording.
    m_recording = false;
    if (m_services.summon) {
        m_services.summon->setSuspended(false);
        m_services.summon->syncShortcutRegistration();
    }
    if (m_services.anywhere) {
        m_services.anywhere->setSuspended(false);
        m_services.anywhere->sync();
    }
    showShortcuts();
}

bool SummonSettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends a ShortcutOverride ahead of the KeyPress for the same key. Both are kept from the
    // controls, but only the KeyPress is recorded, or one key would be handled twice. Mouse events
    // pass through, so the Cancel button still works.
    if (m_recording && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            recordKey(key->key(), key->modifiers());
        }
        return true;
    }
    // Keeps controls from getting the release of a key whose press they never saw. The release of
    // the key that ends the recording does pass, as the flag is cleared by then.
    if (m_recording && event->type() == QEvent::KeyRelease)
        return true;
    return SettingsTabView::eventFilter(watched, event);
}

void SummonSettingsView::recordKey(int key, Qt::KeyboardModifiers modifiers)
{
    using TarselMacCore::SummonShortcut;
    // Other modifiers are masked off, such as the one Qt sets for keypad keys, so they neither
    // reach the stored shortcut nor stop a plain Escape from cancelling.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Only Escape on its own cancels. With a modifier held it goes on as a candidate like any
    // other key, with code 53.
    if (key == Qt::Key_Escape && held == Qt::NoModifier) {
        stopRecording();
        return;
    }
    const std::optional<quint32> code = keyCodeOf(key);
    // A modifier alone, or a key the shortcuts cannot use: keep waiting.
    if (!code)
        return;
    // Qt on macOS reports the Command key as ControlModifier and the Control key as MetaModifier,
    // hence the crossed names. Elsewhere the Ctrl key gives the command bit: Ctrl+Shift+Space
    // becomes code 49 with command and shift set.
    quint32 bits = 0;
    if (held & Qt::ControlModifier)
        bits |= SummonShortcut::command;
    if (held & Qt::AltModifier)
        bits |= SummonShortcut::option;
    if (held & Qt::MetaModifier)
        bits |= SummonShortcut::control;
    if (held & Qt::ShiftModifier)
        bits |= SummonShortcut::shift;
    const SummonShortcut candidate(*code, bits);
    const bool summon = m_recordingTarget == Target::summon;
    // The shortcut of the other feature, handed to the check along with the candidate. It stays
    // empty when that controller is absent.
    std::optional<SummonShortcut> other;
    if (summon && m_services.anywhere)
        other = m_services.anywhere->preferences().shortcut;
    else if (!summon && m_services.summon)
        other = m_services.summon->preferences().shortcut;
    // A refused combination does not end the recording: the row shows the reason and the next key
    // press is another try.
    if (const std::optional<QString> problem = TarselMacCore::VoiceShortcutCheck::problem(candidate, other)) {
        m_recordProblem = problem;
        showShortcuts();
        return;
    }
    // Stored before stopRecording(), whose sync then works from the new shortcut and not the old
    // one.
    if (summon) {
        TarselMacCore::SummonPreferences preferences = m_services.summon->preferences();
        preferences.shortcut = candidate;
        m_services.summon->update(preferences);
    } else {
        m_services.anywhere->update({m_services.anywhere->preferences().enabled, candidate});
    }
    stopRecording();
}

void SummonSettingsView::hideEvent(QHideEvent *event)
{
    // Leaving the tab or closing the window ends a recording and registers both shortcuts again.
    stopRecording();
    SettingsTabView::hideEvent(event);
}

void SummonSettingsView::showEvent(QShowEvent *event)
{
    // What refresh() reads can change while the tab is out of sight, such as a microphone being
    // plugged in, so each showing reads it again.
    SettingsTabView::showEvent(event);
    refresh();
}

void SummonSettingsView::refresh()
{
    using Platform::PlatformWords::local;
    // Captions take the secondary ink of the window the tab is shown in (known only once it is placed).
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->property("secondaryCaption").toBool())
            ViewInk::setInk(label, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    }
    // Null when the "Dictate into any app" section was not built. Without an accessibility
    // function the row reads "Not allowed".
    if (m_accessibility) {
        const bool granted = m_services.accessibility && m_services.accessibility(false);
        m_accessibility->setText(granted ? QStringLiteral("Allowed") : QStringLiteral("Not allowed"));
        // The value alone would tell a screen reader little, so its accessible name carries the
        // row's title too: "Accessibility: Not allowed".
        m_accessibility->setAccessibleName(u"Accessibility: " + m_accessibility->text());
        ViewInk::setInk(m_accessibility, granted ? QColor::fromRgba(ViewInk::systemGreen)
                                                 : ViewInk::hierarchical(this, ViewInk::Level::secondary));
    }
    showShortcuts();
    // Nothing asks leave to use the microphone here, but a computer without an input device has none to
    // allow: the row says so rather than "Allowed" beside a microphone that cannot open.
    const bool microphone = m_services.hasMicrophone();
    m_microphone->setText(microphone ? QStringLiteral("Allowed") : QStringLiteral("No input device"));
    m_microphone->setAccessibleName(u"Microphone: " + m_microphone->text());
    ViewInk::setInk(m_microphone,
                    QColor::fromRgba(microphone ? ViewInk::systemGreen : ViewInk::systemOrange));
    // One answer sets the value, its colour and the caption below. The default check makes
    // recognisers to find out, so it is asked once per refresh.
    const bool onDevice = m_services.hasOnDeviceRecognizer();
    m_recognition->setText(
        local(onDevice ? QStringLiteral("On this Mac") : QStringLiteral("Not available on this Mac")));
    ViewInk::setInk(m_recognition, QColor::fromRgba(onDevice ? ViewInk::systemGreen : ViewInk::systemOrange));
    m_privacyCaption->setText(
        onDevice
            ? local(QStringLiteral(
                  "Your voice is turned into text on this Mac. Audio is never sent to Tarsel or Apple."))
            : local(QStringLiteral("On-device recognition isn't available for your language. Tarsel won't "
                                   "use server recognition, so dictation stays off. Add a dictation "
                                   "language in System Settings \u2192 Keyboard \u2192 Dictation.")));
}

// Tries the system's interface languages first, then the application's default locale, then
// "en-US", and stops at the first that has an on-device recogniser. On a German system where only
// "en-US" has one, the answer is still yes. A recogniser made here serves the question alone and
// is dropped at the end of its turn.
bool SummonSettingsView::hasOnDeviceRecognizer()
{
    QStringList candidates = QLocale::system().uiLanguages();
    candidates << QLocale().name() << QStringLiteral("en-US");
    for (const QString &locale : std::as_const(candidates)) {
        if (auto recognizer = Platform::PocketSphinxRecognizer::make(locale);
            recognizer && recognizer->supportsOnDevice())
            return true;
    }
    return false;
}

} // namespace TarselMac

#include "moc_SummonSettingsView.cpp"
