#include "TarselMac/Settings/Account/AccountDevicesSection.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

namespace {

QCoro::Task<> removeAndFollow(QPointer<AccountDevicesModel> model, AccountDevice device,
                              std::function<void()> onSignedOutHere)
{
    if (!model)
        co_return;
    auto removing = model->remove(std::move(device));
    const bool signedOutHere = co_await std::move(removing);
    if (signedOutHere && onSignedOutHere)
        onSignedOutHere();
}

} // namespace

AccountDevicesSection::AccountDevicesSection(AccountDevicesModel *model,
                                             std::function<void()> onSignedOutHere, QWidget *parent)
    : QGroupBox(QStringLiteral("Your devices"), parent)
    , m_model(model)
    , m_onSignedOutHere(std::move(onSignedOutHere))
    , m_content(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("native-account-devices"));
    setAccessibleName(title());
    connect(model, &AccountDevicesModel::changed, this, &AccountDevicesSection::refresh);
    refresh();
}

void AccountDevicesSection::refresh()
{
    Kit::clear(m_content);
    if (!m_model)
        return;
    const AccountDevicesModel::State &state = m_model->state();
    switch (state.kind) {
    case AccountDevicesModel::State::Kind::loading: {
        auto *progress = new QProgressBar(this);
        progress->setRange(0, 0);
        progress->setObjectName(QStringLiteral("native-account-devices-loading"));
        progress->setAccessibleName(QStringLiteral("Loading your devices…"));
        progress->setMaximumHeight(8);
        m_content->addWidget(progress);
        break;
    }
    case AccountDevicesModel::State::Kind::failed: {
        m_content->addWidget(Kit::alert(state.text, ViewInk::systemOrange, this,
                                        QStringLiteral("native-account-devices-failure")));
        QPushButton *retry =
            Kit::button(QStringLiteral("Try again"), QStringLiteral("native-account-devices-retry"), this);
        connect(retry, &QPushButton::clicked, this, [model = m_model] {
            if (model)
                model->load();
        });
        m_content->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case AccountDevicesModel::State::Kind::ready: {
        if (m_model->devices().isEmpty())
            m_content->addWidget(Kit::note(QStringLiteral("No devices were returned."), this,
                                           QStringLiteral("native-account-devices-empty")));
        for (const AccountDevice &device : m_model->devices()) {
            auto *row = new QWidget(this);
            row->setObjectName(QStringLiteral("native-account-device-") + device.id);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 3, 0, 3);
            line->setSpacing(12);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto *nameLine = new QHBoxLayout;
            nameLine->setSpacing(6);
            QLabel *name = ViewInk::styledLabel(device.name, TextStyle::body, row);
            QFont medium = name->font();
            medium.setWeight(QFont::Medium);
            name->setFont(medium);
            nameLine->addWidget(name);
            if (AccountDeviceRules::isThisInstall(device, m_model->installID()))
                nameLine->addWidget(
                    Kit::note(Platform::PlatformWords::local(QStringLiteral("This Mac")), row));
            nameLine->addStretch(1);
            texts->addLayout(nameLine);
            const std::optional<QString> seen = AccountSettingsRules::dateTimeText(device.lastSeenAt);
            texts->addWidget(
                Kit::note(seen ? QStringLiteral("Last seen ") + *seen : QStringLiteral("Not seen yet"), row));
            line->addLayout(texts, 1);
            if (device.identity == u"install") {
                if (AccountDeviceRules::canRemove(device, m_model->installID())) {
                    const bool removing = m_model->removingID() == device.id;
                    QPushButton *remove =
                        Kit::button(removing ? QStringLiteral("Removing…") : QStringLiteral("Remove…"),
                                    QStringLiteral("native-account-device-remove-") + device.id, row,
                                    QStringLiteral("Remove ") + device.name);
                    remove->setEnabled(!m_model->removingID());
                    connect(remove, &QPushButton::clicked, this, [this, device] {
                        Kit::confirm(this, QStringLiteral("native-account-device-confirm"),
                                     QStringLiteral("Remove ") + device.name + u'?',
                                     QStringLiteral("It is signed out straight away."),
                                     QStringLiteral("Remove"),
                                     [model = m_model, device, follow = m_onSignedOutHere] {
                                         removeAndFollow(model, device, follow);
                                     });
                    });
                    line->addWidget(remove);
                }
            } else {
                line->addWidget(Kit::note(QStringLiteral("Sessions only"), row));
            }
            m_content->addWidget(row);
        }
        m_content->addWidget(
            Kit::note(QStringLiteral("Removing a device signs it out and ends its access to your "
                                     "computers. It can join again by signing in."),
                      this));
        break;
    }
    }
    if (m_model->message())
        m_content->addWidget(Kit::alert(*m_model->message(), ViewInk::systemOrange, this,
                                        QStringLiteral("native-account-devices-message")));
}

} // namespace TarselMac
