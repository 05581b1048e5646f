#include "TarselMac/Settings/Account/NativeRecoveryStatusSection.h"

#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

NativeRecoveryStatusSection::NativeRecoveryStatusSection(AccountSettingsPane *pane, QWidget *parent)
    : QGroupBox(QStringLiteral("Data & recovery"), parent)
    , m_pane(pane)
    , m_content(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("native-recovery-status"));
    setAccessibleName(title());
    connect(pane, &AccountSettingsPane::changed, this, &NativeRecoveryStatusSection::refresh);
    refresh();
}

void NativeRecoveryStatusSection::refresh()
{
    Kit::clear(m_content);
    if (!m_pane)
        return;
    const RecoveryStatusState &state = m_pane->recoveryStatus();
    const auto refreshButton = [this](const QString &title) {
        QPushButton *button = Kit::button(title, QStringLiteral("native-recovery-refresh"), this);
        connect(button, &QPushButton::clicked, this, [pane = m_pane] {
            if (pane)
                pane->refreshRecoveryStatus();
        });
        m_content->addWidget(button, 0, Qt::AlignLeft);
    };
    switch (state.kind) {
    case RecoveryStatusState::Kind::signedOut:
        m_content->addWidget(Kit::note(QStringLiteral("Sign in to view Google Drive and recovery status."),
                                       this, QStringLiteral("native-recovery-signed-out")));
        return;
    case RecoveryStatusState::Kind::loading: {
        auto *progress = new QProgressBar(this);
        progress->setRange(0, 0);
        progress->setMaximumHeight(8);
        progress->setObjectName(QStringLiteral("native-recovery-loading"));
        progress->setAccessibleName(QStringLiteral("Loading Drive and recovery status…"));
        m_content->addWidget(progress);
        return;
    }
    case RecoveryStatusState::Kind::failed:
        m_content->addWidget(Kit::note(state.message, this, QStringLiteral("native-recovery-failed")));
        refreshButton(QStringLiteral("Try again"));
        return;
    case RecoveryStatusState::Kind::ready:
        break;
    }
    int index = 0;
    for (const RecoveryStatusTexts::Line &line :
         RecoveryStatusTexts::readyLines(state.google.value_or(WorkspaceGoogleStatus{}), state.snapshot)) {
        const QString name = QStringLiteral("native-recovery-row-") + QString::number(index++);
        if (line.label.isEmpty())
            m_content->addWidget(Kit::note(line.value, this, name));
        else
            m_content->addWidget(Kit::labelledValue(line.label, line.value, name, this));
    }
    refreshButton(QStringLiteral("Refresh status"));
}

} // namespace TarselMac
