/*
 * Shows the state of the local server and lets the user start or restart it. The constructor lays
 * out the server's section and the vault, then connects the services' serverChanged signal to
 * refresh(), which works out each text, visibility and enabled state from the current phase. The
 * buttons only begin an operation; its progress comes back through that signal. setSharing() may
 * add one more section later and relies on the order in which the constructor filled the page.
 */
#include "TarselMac/Settings/LocalServerSettingsView.h"

#include "TarselMac/Settings/ServerSharingSectionView.h"
#include "TarselMac/Settings/StackedSettingsNote.h"
#include "TarselMac/Settings/VaultSection.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::LocalServicePhase;

// The services may be null or go away later. The page is still built, and it then reads "Stopped"
// with no address and both buttons disabled.
LocalServerSettingsView::LocalServerSettingsView(TarselMacCore::LocalServices *services, QWidget *parent)
    : SettingsTabView("settings.localServer", parent)
    , m_services(services)
{
    auto *page = new QVBoxLayout(this);
    auto *section = new QGroupBox(QStringLiteral("Local server"), this);
    section->setObjectName(QStringLiteral("local-server-section"));
    section->setAccessibleName(QStringLiteral("Local server"));
    // Rows of a label and its value; the note spans the section's width and grows with its text.
    auto *rows = new QVBoxLayout(section);
    // Returns the title label so a caller can hide it together with its value, as the address row
    // needs; the status row is always visible and ignores it.
    const auto addRow = [section, rows](const QString &title, QLabel *value) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(title, section);
        // Both titles get the width of "Address", the longer one, plus 12 pixels, so the values
        // start in one column. A longer title would need this measure changed.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("Address")) + 12);
        row->addWidget(label);
        row->addWidget(value, 1);
        rows->addLayout(row);
        return label;
    };

    m_status = new QLabel(section);
    m_status->setObjectName(QStringLiteral("local-server-status"));
    m_status->setTextFormat(Qt::PlainText);
    addRow(QStringLiteral("Status"), m_status);
    // While the server starts (or moves its data) the page shows that it is at work, not a still word.
    m_busy = new QProgressBar(section);
    m_busy->setObjectName(QStringLiteral("local-server-busy"));
    m_busy->setAccessibleName(QStringLiteral("Starting the local server"));
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(160);
    rows->addWidget(m_busy);

    m_note = new StackedSettingsNote(section);
    m_note->setObjectName(QStringLiteral("local-server-note"));
    rows->addWidget(m_note);

    m_address = new QLabel(section);
    m_address->setObjectName(QStringLiteral("local-server-address"));
    m_address->setTextFormat(Qt::PlainText);
    // Labels are not selectable by default; this lets the address be copied with the mouse or the
    // keyboard.
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_addressLabel = addRow(QStringLiteral("Address"), m_address);

    auto *buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("Start"), section);
    m_start->setObjectName(QStringLiteral("local-server-start"));
    m_start->setAccessibleName(QStringLiteral("Start the local server"));
    m_restart = new QPushButton(QStringLiteral("Restart"), section);
    m_restart->setObjectName(QStringLiteral("local-server-restart"));
    m_restart->setAccessibleName(QStringLiteral("Restart the local server"));
    buttons->addWidget(m_start, 0, Qt::AlignVCenter);
    buttons->addWidget(m_restart, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    page->addWidget(section);

    // The vault, for the signed-in account's server when it runs on this computer (its client is handed in
    // by the tab's maker, and follows the account).
    m_vault = new VaultSection(VaultPicker::fileDialog(), this);
    page->addWidget(m_vault);
    // The stretch comes last and takes the spare height, which keeps the sections together at the
    // top.
    page->addStretch(1);

    connect(m_start, &QPushButton::clicked, this, [this] {
        if (!m_services)
            return;
        auto start = m_services->startServer();
        Q_UNUSED(start); // runs on by itself; what it publishes redraws this page
    });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (!m_services)
            return;
        auto restart = m_services->restartServer();
        Q_UNUSED(restart);
    });
    // A null sender cannot be connected; without services the single refresh() below is all this
    // page needs.
    if (m_services)
        connect(m_services, &TarselMacCore::LocalServices::serverChanged, this,
                &LocalServerSettingsView::refresh);
    refresh();
}

void LocalServerSettingsView::setSharing(TarselMacCore::ServerSharingSettings *sharing)
{
    auto *page = qobject_cast<QVBoxLayout *>(layout());
    // The child search is what makes this work only once: after a first call the section exists,
    // so a second call returns and its model is ignored.
    if (!page || findChild<ServerSharingSectionView *>())
        return;
    // Slot 1 is right after the server's section at 0; the vault moves from 1 to 2 and the stretch
    // to 3. A section added above in the constructor would shift this place.
    page->insertWidget(1, new ServerSharingSectionView(sharing, this));
}

QString LocalServerSettingsView::statusLabel(const LocalServicePhase &phase)
{
    switch (phase.kind) {
    case LocalServicePhase::Kind::running:
        return QStringLiteral("Running on port ") + QString::number(phase.port);
    case LocalServicePhase::Kind::failed:
        return QStringLiteral("Needs attention");
    case LocalServicePhase::Kind::stopped:
        return QStringLiteral("Stopped");
    // Both kinds leave the switch for the shared text below. With no default case, a compiler that
    // checks enum switches can point out a kind added later.
    case LocalServicePhase::Kind::starting:
    case LocalServicePhase::Kind::migrating:
        break;
    }
    return QStringLiteral("Starting\u2026");
}

void LocalServerSettingsView::refresh()
{
    // One copy of the phase serves the whole redraw, so the status, note, bar and buttons cannot
    // disagree with each other. Missing services count as stopped.
    const LocalServicePhase phase = m_services ? m_services->server() : LocalServicePhase::stopped();
    m_status->setText(statusLabel(phase));
    m_status->setAccessibleName(QStringLiteral("Status: ") + m_status->text());
    const bool failed = phase.is(LocalServicePhase::Kind::failed);
    // Running on a later port because another user holds an earlier one: said here, not as a fault.
    const std::optional<QString> portNote =
        m_services && phase.is(LocalServicePhase::Kind::running) ? m_services->portNote() : std::nullopt;
    // A failure shows the phase's own text, flagged as a fault; a running server shows its port
    // note, if it has one, without the flag. In other phases the text is empty and the next line
    // hides the note.
    m_note->setNote(failed ? phase.text : portNote.value_or(QString()), failed);
    m_note->setVisible(failed || portNote.has_value());
    const std::optional<QUrl> url = m_services ? m_services->serverURL() : std::nullopt;
    m_address->setText(url ? url->toString() : QString());
    m_address->setAccessibleName(QStringLiteral("Address: ") + m_address->text());
    // The address follows the URL and not the phase: without a URL the value and its title both
    // disappear, so no bare "Address" is left behind.
    m_address->setVisible(url.has_value());
    m_addressLabel->setVisible(url.has_value());
    m_busy->setVisible(phase.is(LocalServicePhase::Kind::starting) ||
                       phase.is(LocalServicePhase::Kind::migrating));
    const bool running = phase.is(LocalServicePhase::Kind::running);
    // When the services exist, exactly one button is enabled: "Restart" while the server runs,
    // "Start" in every other phase, including after a failure.
    m_start->setEnabled(m_services && !running);
    m_restart->setEnabled(m_services && running);
}

} // namespace TarselMac

#include "moc_LocalServerSettingsView.cpp"
