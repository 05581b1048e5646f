#include "TarselMac/Settings/Account/NativeZindaDevicesSection.h"
#include "Platform/PlatformWords.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

NativeZindaDevicesSection::NativeZindaDevicesSection(AccountSettingsPane *pane, QWidget *parent)
    : QGroupBox(QStringLiteral("Tarsel Zinda"), parent)
    , m_pane(pane)
    , m_content(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("native-zinda-devices"));
    setAccessibleName(title());
    connect(pane, &AccountSettingsPane::changed, this, &NativeZindaDevicesSection::refresh);
    refresh();
}

void NativeZindaDevicesSection::refresh()
{
    Kit::clear(m_content);
    if (!m_pane)
        return;
    const ZindaDevicesState &state = m_pane->zindaDevicesState();
    const bool revoking = m_pane->zindaRevokingDeviceID().has_value();
    const auto refreshButton = [this, revoking](const QString &title) {
        QPushButton *button = Kit::button(title, QStringLiteral("native-zinda-devices-refresh"), this);
        button->setEnabled(!revoking);
        connect(button, &QPushButton::clicked, this, [pane = m_pane] {
            if (pane)
                pane->refreshZindaDevices();
        });
        m_content->addWidget(button, 0, Qt::AlignLeft);
    };
    switch (state.kind) {
    case ZindaDevicesState::Kind::signedOut:
        m_content->addWidget(
            Kit::note(QStringLiteral("Sign in to view Zinda devices enrolled to this account."), this,
                      QStringLiteral("native-zinda-devices-signed-out")));
        break;
    case ZindaDevicesState::Kind::loading: {
        auto *progress = new QProgressBar(this);
        progress->setRange(0, 0);
        progress->setMaximumHeight(8);
        progress->setObjectName(QStringLiteral("native-zinda-devices-loading"));
        progress->setAccessibleName(QStringLiteral("Loading enrolled Zinda devices…"));
        m_content->addWidget(progress);
        break;
    }
    case ZindaDevicesState::Kind::failed:
        m_content->addWidget(Kit::note(QStringLiteral("Zinda devices are unavailable right now."), this,
                                       QStringLiteral("native-zinda-devices-failed")));
        refreshButton(QStringLiteral("Try again"));
        break;
    case ZindaDevicesState::Kind::ready:
        if (state.devices.isEmpty())
            m_content->addWidget(Kit::note(QStringLiteral("No Zinda devices are enrolled on this account."),
                                           this, QStringLiteral("native-zinda-devices-empty")));
        for (const ZindaDevice &device : state.devices) {
            const QString id = device.id.toString(QUuid::WithoutBraces).toLower();
            auto *row = new QWidget(this);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 3, 0, 3);
            line->setSpacing(12);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(4);
            auto *nameLine = new QHBoxLayout;
            nameLine->setSpacing(8);
            QLabel *name = ViewInk::styledLabel(device.name, TextStyle::body, row,
                                                QStringLiteral("native-zinda-device-name-") + id);
            QFont medium = name->font();
            medium.setWeight(QFont::Medium);
            name->setFont(medium);
            nameLine->addWidget(name);
            QLabel *status = ViewInk::styledLabel(ZindaDeviceTexts::status(device), TextStyle::caption, row,
                                                  QStringLiteral("native-zinda-device-status-") + id);
            ViewInk::setInk(status, ViewInk::hierarchical(row, device.revokedAt ? ViewInk::Level::tertiary
                                                                                : ViewInk::Level::secondary));
            nameLine->addWidget(status);
            nameLine->addStretch(1);
            texts->addLayout(nameLine);
            texts->addWidget(Kit::note(ZindaDeviceTexts::hostLine(device), row));
            texts->addWidget(Kit::note(ZindaDeviceTexts::capabilitySummary(device.capabilities), row));
            line->addLayout(texts, 1);
            if (!device.revokedAt) {
                const bool thisOne = m_pane->zindaRevokingDeviceID() == device.id;
                QPushButton *revoke =
                    Kit::button(thisOne ? QStringLiteral("Revoking…") : QStringLiteral("Revoke"),
                                QStringLiteral("native-zinda-revoke-") + id, row,
                                QStringLiteral("Revoke ") + device.name);
                revoke->setEnabled(!revoking);
                connect(revoke, &QPushButton::clicked, this, [pane = m_pane, device] {
                    if (pane)
                        pane->requestZindaRevocation(device);
                });
                line->addWidget(revoke, 0, Qt::AlignTop);
            }
            m_content->addWidget(row);
        }
        refreshButton(QStringLiteral("Refresh devices"));
        break;
    }
    m_content->addWidget(Kit::note(Platform::PlatformWords::local(QStringLiteral(
                                       "This Mac can review and revoke devices already enrolled to this "
                                       "account. Pairing, Bluetooth scanning, and live hardware status "
                                       "are unavailable in this build.")),
                                   this));
    if (const std::optional<QString> &message = m_pane->zindaDevicesMessage()) {
        QLabel *shown = message->startsWith(u"Could not") ? Kit::alert(*message, ViewInk::systemRed, this)
                                                          : Kit::note(*message, this);
        shown->setObjectName(QStringLiteral("native-zinda-devices-message"));
        m_content->addWidget(shown);
    }
}

} // namespace TarselMac
