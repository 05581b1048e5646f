/*
 * Turns the Google Drive state held by an AccountSettingsPane into widgets and turns button
 * presses into calls on that pane. The constructor builds the widgets, connects them and runs
 * refresh once; after that the pane's changed signal runs refresh again. Refresh condenses three
 * values of the pane into a DriveSectionBlock and sets visibility, texts and enabled flags from
 * it. The click handlers touch no widget themselves, so what a press leads to appears here through
 * the next changed signal. No Drive state is stored in the section.
 */
#include "TarselMac/Settings/Account/NativeVisibleDriveSection.h"

#include "Platform/PlatformWords.h"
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

// A range of 0 to 0 puts QProgressBar in its indeterminate mode, so it shows activity without a
// percentage. The label reaches assistive tools alone, as the bar has no visible text naming the
// work.
QProgressBar *busy(QWidget *parent, const QString &name, const QString &label)
{
    auto *progress = new QProgressBar(parent);
    progress->setRange(0, 0);
    progress->setMaximumSize(60, 8);
    progress->setObjectName(name);
    progress->setAccessibleName(label);
    return progress;
}

} // namespace

// The pane is not owned: it sits in a QPointer that turns null when the pane is destroyed, which
// is why the handlers and refresh test it before use.
NativeVisibleDriveSection::NativeVisibleDriveSection(AccountSettingsPane *pane, QWidget *parent)
    : QGroupBox(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("native-drive"));
    Kit::setTitle(this, QStringLiteral("Google Drive"));
    // Every part is made once; a refresh shows, hides and rewrites them, so a pressed button keeps its
    // focus while the status changes around it.
    auto *column = new QVBoxLayout(this);
    m_caption = Kit::note({}, this, QStringLiteral("native-drive-caption"));
    column->addWidget(m_caption);
    // The accessible name starts empty because refresh supplies it from the block's caption while
    // loading.
    m_loading = busy(this, QStringLiteral("native-drive-loading"), QString());
    column->addWidget(m_loading);
    m_statusRow =
        Kit::labelledValue(QStringLiteral("Status"), {}, QStringLiteral("native-drive-status"), this);
    // The helper hands back the whole row, so the value label is found by the object name passed
    // just above. The two names must stay equal: refresh writes through this pointer without a
    // null test.
    m_status = m_statusRow->findChild<QLabel *>(QStringLiteral("native-drive-status"));
    column->addWidget(m_statusRow);

    // One container for the buttons and their progress bars lets refresh hide the group with a
    // single call, while the flags of the children still decide what shows inside it.
    m_controls = new QWidget(this);
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    m_connect = Kit::button(QStringLiteral("Connect Google Drive"), QStringLiteral("native-drive-connect"),
                            m_controls);
    controls->addWidget(m_connect);
    m_disconnect = Kit::button(QStringLiteral("Disconnect Google Drive"),
                               QStringLiteral("native-drive-disconnect"), m_controls);
    controls->addWidget(m_disconnect);
    m_disconnecting = busy(m_controls, QStringLiteral("native-drive-disconnecting"),
                           QStringLiteral("Disconnecting Google Drive"));
    controls->addWidget(m_disconnecting);
    m_connecting = busy(m_controls, QStringLiteral("native-drive-connecting"),
                        QStringLiteral("Connecting to Google Drive"));
    controls->addWidget(m_connecting);
    m_cancel = Kit::button(QStringLiteral("Cancel"), QStringLiteral("native-drive-cancel"), m_controls,
                           QStringLiteral("Cancel connecting Google Drive"));
    controls->addWidget(m_cancel);
    controls->addStretch(1);
    column->addWidget(m_controls);

    m_notConfigured = Kit::note({}, this, QStringLiteral("native-drive-not-configured"));
    column->addWidget(m_notConfigured);
    m_explanation = Kit::note({}, this, QStringLiteral("native-drive-explanation"));
    column->addWidget(m_explanation);
    m_refresh = Kit::button(QStringLiteral("Refresh status"), QStringLiteral("native-drive-refresh"), this,
                            QStringLiteral("Refresh Google Drive status"));
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    m_message = Kit::note({}, this, QStringLiteral("native-drive-status-message"));
    column->addWidget(m_message);

    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->startDriveConsent();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->cancelDriveConsent();
    });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->refreshVisibleDriveStatus();
    });
    // The callback holds its own copy of the guarded pointer instead of this, so it needs nothing
    // from the section when it runs and does nothing if the pane has gone by then.
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        Kit::confirm(this, QStringLiteral("native-drive-disconnect-confirm"),
                     QStringLiteral("Disconnect Google Drive?"),
                     QStringLiteral("Ask Tarsel stops syncing to Drive for this account. Files Tarsel "
                                    "already created stay in your Drive, and Google's permission is "
                                    "not revoked; remove it in your Google Account if you want."),
                     QStringLiteral("Disconnect"), [pane = m_pane] {
                         if (pane)
                             pane->disconnectDrive();
                     });
    });
    // Connected after the widgets exist, because refresh writes to them without null tests. The
    // direct call then fills the labels that were created empty and sets the first visibility.
    connect(pane, &AccountSettingsPane::changed, this, &NativeVisibleDriveSection::refresh);
    refresh();
}

void NativeVisibleDriveSection::refresh()
{
    if (!m_pane)
        return;
    using Kind = VisibleDriveState::Kind;
    const DriveSectionBlock block = DriveSectionBlock::of(
        m_pane->visibleDriveStatus(), m_pane->driveConsentInProgress(), m_pane->driveDisconnectInProgress());
    const bool ready = block.kind == Kind::ready;
    // Signed-out and failed states show their caption as text. A loading caption goes to the
    // progress bar's accessible name instead, so it is not visible on screen.
    const bool captioned = block.kind == Kind::signedOut || block.kind == Kind::failed;
    m_caption->setVisible(captioned);
    m_caption->setText(captioned ? block.caption : QString());
    m_loading->setVisible(block.kind == Kind::loading);
    m_loading->setAccessibleName(block.kind == Kind::loading ? block.caption : QString());
    m_statusRow->setVisible(ready);
    m_status->setText(block.status);
    m_status->setAccessibleName(QStringLiteral("Status: ") + block.status);

    // When ready, either the controls or the not-configured note appears, never both: with
    // showsControls false this hides the row and the note below is shown. In the other kinds both
    // are hidden.
    m_controls->setVisible(ready && block.showsControls);
    m_connect->setText(block.connectTitle);
    m_connect->setAccessibleName(block.connectTitle);
    m_connect->setEnabled(block.connectEnabled);
    m_disconnect->setVisible(block.showsDisconnect);
    m_disconnect->setEnabled(block.disconnectEnabled);
    // Needs both flags, so the bar cannot appear without the "Disconnect Google Drive" button it
    // belongs to.
    m_disconnecting->setVisible(block.showsDisconnect && block.showsDisconnecting);
    m_connecting->setVisible(block.showsConnecting);
    // Shares its flag with the connecting bar, so "Cancel" is offered exactly while that bar is.
    m_cancel->setVisible(block.showsConnecting);
    m_notConfigured->setVisible(ready && !block.showsControls);
    m_notConfigured->setText(ready && !block.showsControls ? block.notConfigured : QString());
    m_explanation->setVisible(ready);
    m_explanation->setText(ready ? Platform::PlatformWords::local(block.explanation) : QString());

    m_refresh->setVisible(block.showsRefresh);
    // The message does not depend on the block's kind, so it can accompany any state. Without one
    // the label is hidden and its old text cleared.
    const std::optional<QString> &message = m_pane->driveConsentMessage();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
}

} // namespace TarselMac

#include "moc_NativeVisibleDriveSection.cpp"
