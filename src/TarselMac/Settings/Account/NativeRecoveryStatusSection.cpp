/*
 * Shows whether cloud backup and recovery are set up, as a list of label and value lines taken
 * from the pane's recovery state. The widgets are made once, and a change signal from the pane
 * leads to a redraw that picks what is visible for the signed-out, loading, failed or ready state.
 * Lines are turned into keys, the keyed row list keeps or makes a row for each, and the rows are
 * then rewritten in place. The button asks the pane to load again, and the result comes back
 * through the same signal.
 */
#include "TarselMac/Settings/Account/NativeRecoveryStatusSection.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

namespace {

// One line of the status: "Label   value", or a note across the row when it has no label.
class RecoveryLine : public QWidget {
public:
    // Creates the widgets for both forms at once, so a kept row can switch between them. The row
    // has no text until set is called.
    explicit RecoveryLine(QWidget *parent)
        : QWidget(parent)
    {
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        m_label = ViewInk::styledLabel({}, TextStyle::body, this);
        line->addWidget(m_label);
        line->addStretch(1);
        m_value = ViewInk::styledLabel({}, TextStyle::body, this);
        line->addWidget(m_value);
        m_note = Kit::note({}, this);
        line->addWidget(m_note, 1);
    }

    // Rewrites the row for either form and can be called repeatedly. The label left unused is
    // hidden and loses its object name before the other one gets it, so a search by name finds the
    // text on display. A labelled value is announced with its label: label A and value B are read
    // as "A: B".
    void set(const RecoveryStatusTexts::Line &shown, const QString &name)
    {
        const bool labelled = !shown.label.isEmpty();
        m_label->setVisible(labelled);
        m_value->setVisible(labelled);
        m_note->setVisible(!labelled);
        QLabel *text = labelled ? m_value : m_note;
        (labelled ? m_note : m_value)->setObjectName(QString());
        text->setObjectName(name);
        m_label->setText(shown.label);
        text->setText(shown.value);
        if (labelled)
            m_value->setAccessibleName(shown.label + QStringLiteral(": ") + shown.value);
    }

private:
    QLabel *m_label;
    QLabel *m_value;
    QLabel *m_note;
};

} // namespace

NativeRecoveryStatusSection::NativeRecoveryStatusSection(AccountSettingsPane *pane, QWidget *parent)
    : QGroupBox(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("native-recovery-status"));
    Kit::setTitle(this, QStringLiteral("Data & recovery"));
    // Every part is made once; a refresh shows, hides and rewrites them and keeps one row per status line.
    auto *column = new QVBoxLayout(this);
    m_signedOut = Kit::note(QStringLiteral("Sign in to view Google Drive and recovery status."), this,
                            QStringLiteral("native-recovery-signed-out"));
    column->addWidget(m_signedOut);
    auto *progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the progress of the request is not known.
    progress->setRange(0, 0);
    progress->setMaximumHeight(8);
    progress->setObjectName(QStringLiteral("native-recovery-loading"));
    progress->setAccessibleName(QStringLiteral("Loading Drive and recovery status…"));
    m_loading = progress;
    column->addWidget(progress);
    m_failed = Kit::note({}, this, QStringLiteral("native-recovery-failed"));
    column->addWidget(m_failed);
    m_rowsHolder = new QWidget(this);
    m_rowsHolder->setObjectName(QStringLiteral("native-recovery-rows"));
    auto *rowsColumn = new QVBoxLayout(m_rowsHolder);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rows = std::make_unique<Kit::KeyedRows>(rowsColumn);
    column->addWidget(m_rowsHolder);
    m_refresh =
        Kit::button(QStringLiteral("Refresh status"), QStringLiteral("native-recovery-refresh"), this);
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->refreshRecoveryStatus();
    });
    connect(pane, &AccountSettingsPane::changed, this, &NativeRecoveryStatusSection::refresh);
    refresh();
}

// Defaulted here because deleting KeyedRows needs its full definition, which the header does not
// have.
NativeRecoveryStatusSection::~NativeRecoveryStatusSection() = default;

void NativeRecoveryStatusSection::refresh()
{
    // Once the pane is gone the section keeps what it last showed.
    if (!m_pane)
        return;
    using Kind = RecoveryStatusState::Kind;
    const RecoveryStatusState &state = m_pane->recoveryStatus();
    const bool ready = state.kind == Kind::ready;
    m_signedOut->setVisible(state.kind == Kind::signedOut);
    m_loading->setVisible(state.kind == Kind::loading);
    m_failed->setVisible(state.kind == Kind::failed);
    m_failed->setText(state.kind == Kind::failed ? state.message : QString());

    // While a reload runs, the lines of the previous answer stay shown.
    const bool listed = ready || (state.kind == Kind::loading && state.google);
    // A ready state without a Google status is drawn from a default-constructed one.
    const QList<RecoveryStatusTexts::Line> lines =
        listed
            ? RecoveryStatusTexts::readyLines(state.google.value_or(WorkspaceGoogleStatus{}), state.snapshot)
            : QList<RecoveryStatusTexts::Line>();
    // A line is known by its label (the notes by their place), so a changed value rewrites its row only.
    QStringList keys;
    // A note in second place gets the key "note-1". If a line is added before it, the key becomes
    // "note-2" and the row is made anew, while labelled rows keep theirs. Keys must be distinct,
    // because rows and lines are paired by index below.
    for (qsizetype index = 0; index < lines.size(); ++index)
        keys << (lines[index].label.isEmpty() ? QStringLiteral("note-") + QString::number(index)
                                              : lines[index].label);
    // The factory ignores the key, as the set call below supplies the whole content for new and
    // kept rows alike.
    const QList<QWidget *> rows =
        m_rows->reconcile(keys, [this](const QString &) { return new RecoveryLine(m_rowsHolder); });
    m_rowsHolder->setVisible(!rows.isEmpty());
    for (qsizetype index = 0; index < rows.size(); ++index)
        static_cast<RecoveryLine *>(rows[index])
            ->set(lines[index], QStringLiteral("native-recovery-row-") + QString::number(index));

    // Hidden when signed out and during a first load. During a reload it stays, together with the
    // earlier lines.
    m_refresh->setVisible(listed || state.kind == Kind::failed);
    // Only the wording changes; both titles lead to the same click handler.
    const QString title =
        state.kind == Kind::failed ? QStringLiteral("Try again") : QStringLiteral("Refresh status");
    m_refresh->setText(title);
    m_refresh->setAccessibleName(title);
}

} // namespace TarselMac

#include "moc_NativeRecoveryStatusSection.cpp"
