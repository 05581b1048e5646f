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

NativeVisibleDriveSection::NativeVisibleDriveSection(AccountSettingsPane *pane, QWidget *parent)
    : QGroupBox(QStringLiteral("Google Drive"), parent)
    , m_pane(pane)
    , m_content(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("native-drive"));
    setAccessibleName(title());
    connect(pane, &AccountSettingsPane::changed, this, &NativeVisibleDriveSection::refresh);
    refresh();
}

void NativeVisibleDriveSection::refresh()
{
    Kit::clear(m_content);
    if (!m_pane)
        return;
    const DriveSectionBlock block = DriveSectionBlock::of(
        m_pane->visibleDriveStatus(), m_pane->driveConsentInProgress(), m_pane->driveDisconnectInProgress());
    const QPointer<AccountSettingsPane> pane = m_pane;
    switch (block.kind) {
    case VisibleDriveState::Kind::signedOut:
        m_content->addWidget(Kit::note(block.caption, this, QStringLiteral("native-drive-caption")));
        break;
    case VisibleDriveState::Kind::loading:
        m_content->addWidget(busy(this, QStringLiteral("native-drive-loading"), block.caption));
        break;
    case VisibleDriveState::Kind::failed:
        m_content->addWidget(Kit::note(block.caption, this, QStringLiteral("native-drive-caption")));
        break;
    case VisibleDriveState::Kind::ready: {
        m_content->addWidget(Kit::labelledValue(QStringLiteral("Status"), block.status,
                                                QStringLiteral("native-drive-status"), this));
        if (block.showsControls) {
            auto *row = new QHBoxLayout;
            QPushButton *connectButton =
                Kit::button(block.connectTitle, QStringLiteral("native-drive-connect"), this);
            connectButton->setEnabled(block.connectEnabled);
            connect(connectButton, &QPushButton::clicked, this, [pane] {
                if (pane)
                    pane->startDriveConsent();
            });
            row->addWidget(connectButton);
            if (block.showsDisconnect) {
                QPushButton *disconnectButton = Kit::button(QStringLiteral("Disconnect Google Drive"),
                                                            QStringLiteral("native-drive-disconnect"), this);
                disconnectButton->setEnabled(block.disconnectEnabled);
                connect(disconnectButton, &QPushButton::clicked, this, [this, pane] {
                    Kit::confirm(
                        this, QStringLiteral("native-drive-disconnect-confirm"),
                        QStringLiteral("Disconnect Google Drive?"),
                        QStringLiteral("Ask Tarsel stops syncing to Drive for this account. Files Tarsel "
                                       "already created stay in your Drive, and Google's permission is "
                                       "not revoked; remove it in your Google Account if you want."),
                        QStringLiteral("Disconnect"), [pane] {
                            if (pane)
                                pane->disconnectDrive();
                        });
                });
                row->addWidget(disconnectButton);
                if (block.showsDisconnecting)
                    row->addWidget(busy(this, QStringLiteral("native-drive-disconnecting"),
                                        QStringLiteral("Disconnecting Google Drive")));
            }
            if (block.showsConnecting) {
                row->addWidget(busy(this, QStringLiteral("native-drive-connecting"),
                                    QStringLiteral("Connecting to Google Drive")));
                QPushButton *cancel =
                    Kit::button(QStringLiteral("Cancel"), QStringLiteral("native-drive-cancel"), this,
                                QStringLiteral("Cancel connecting Google Drive"));
                connect(cancel, &QPushButton::clicked, this, [pane] {
                    if (pane)
                        pane->cancelDriveConsent();
                });
                row->addWidget(cancel);
            }
            row->addStretch(1);
            m_content->addLayout(row);
        } else {
            m_content->addWidget(
                Kit::note(block.notConfigured, this, QStringLiteral("native-drive-not-configured")));
        }
        m_content->addWidget(Kit::note(Platform::PlatformWords::local(block.explanation), this,
                                       QStringLiteral("native-drive-explanation")));
        break;
    }
    }
    if (block.showsRefresh) {
        QPushButton *refreshButton =
            Kit::button(QStringLiteral("Refresh status"), QStringLiteral("native-drive-refresh"), this,
                        QStringLiteral("Refresh Google Drive status"));
        connect(refreshButton, &QPushButton::clicked, this, [pane] {
            if (pane)
                pane->refreshVisibleDriveStatus();
        });
        m_content->addWidget(refreshButton, 0, Qt::AlignLeft);
    }
    if (const std::optional<QString> &message = m_pane->driveConsentMessage())
        m_content->addWidget(Kit::note(*message, this, QStringLiteral("native-drive-status-message")));
}

} // namespace TarselMac
