/*
 * Draws the account's device list from a shared model and lets a device be removed after a
 * confirmation. The constructor builds the widgets once and connects the model's change signal to
 * the redraw, which then decides visibility, texts and rows from the model's current state. A
 * click on a row's button looks the device up again by id, asks for confirmation, and starts a
 * coroutine that waits for the model's answer. If that answer says this computer's own session
 * ended, the caller's callback runs. The model is held weakly, so handlers test it before use.
 */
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
#include <algorithm>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

namespace {

// The parameters are taken by value because they must live in the coroutine's frame across the
// wait, when the dialog that started it is already gone. After the wait only the callback is used,
// so it does not matter whether the model still exists by then.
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
    : QGroupBox(parent)
    , m_model(model)
    , m_onSignedOutHere(std::move(onSignedOutHere))
{
    setObjectName(QStringLiteral("native-account-devices"));
    Kit::setTitle(this, QStringLiteral("Your devices"));
    // Every part is made once; a refresh shows, hides and rewrites them and keeps one row per device.
    auto *column = new QVBoxLayout(this);
    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setObjectName(QStringLiteral("native-account-devices-loading"));
    progress->setAccessibleName(QStringLiteral("Loading your devices…"));
    progress->setMaximumHeight(8);
    m_loading = progress;
    column->addWidget(progress);
    m_failure = Kit::alert({}, ViewInk::systemOrange, this, QStringLiteral("native-account-devices-failure"));
    column->addWidget(m_failure);
    m_retry = Kit::button(QStringLiteral("Try again"), QStringLiteral("native-account-devices-retry"), this);
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    m_empty = Kit::note(QStringLiteral("No devices were returned."), this,
                        QStringLiteral("native-account-devices-empty"));
    column->addWidget(m_empty);
    m_rowsHolder = new QWidget(this);
    m_rowsHolder->setObjectName(QStringLiteral("native-account-devices-rows"));
    auto *rowsColumn = new QVBoxLayout(m_rowsHolder);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rows = std::make_unique<Kit::KeyedRows>(rowsColumn);
    column->addWidget(m_rowsHolder);
    m_footer = Kit::note(QStringLiteral("Removing a device signs it out and ends its access to your "
                                        "computers. It can join again by signing in."),
                         this);
    column->addWidget(m_footer);
    m_message = Kit::alert({}, ViewInk::systemOrange, this, QStringLiteral("native-account-devices-message"));
    column->addWidget(m_message);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->load();
    });
    connect(model, &AccountDevicesModel::changed, this, &AccountDevicesSection::refresh);
    refresh();
}

// Defaulted here rather than in the header, where KeyedRows is only declared and the unique_ptr
// could not delete it.
AccountDevicesSection::~AccountDevicesSection() = default;

void AccountDevicesSection::confirmRemoval(const QString &id)
{
    if (!m_model)
        return;
    // The list is searched at click time, so a device that has left it since the row was drawn
    // ends the request without a dialog.
    const QList<AccountDevice> &devices = m_model->devices();
    const auto found = std::find_if(devices.cbegin(), devices.cend(),
                                    [&id](const AccountDevice &one) { return one.id == id; });
    if (found == devices.cend())
        return;
    // A copy, because the dialog does not block and the model's list may have changed by the time
    // it is answered.
    const AccountDevice device = *found;
    // The callback captures the model, the device and the follow-up but not this section: the
    // dialog belongs to the window, so it can outlive the section.
    Kit::confirm(
        this, QStringLiteral("native-account-device-confirm"), QStringLiteral("Remove ") + device.name + u'?',
        QStringLiteral("It is signed out straight away."), QStringLiteral("Remove"),
        [model = m_model, device, follow = m_onSignedOutHere] { removeAndFollow(model, device, follow); });
}

void AccountDevicesSection::refresh()
{
    if (!m_model)
        return;
    using Kind = AccountDevicesModel::State::Kind;
    const AccountDevicesModel::State &state = m_model->state();
    const bool ready = state.kind == Kind::ready;
    m_loading->setVisible(state.kind == Kind::loading);
    m_failure->setVisible(state.kind == Kind::failed);
    m_failure->setText(state.kind == Kind::failed ? state.text : QString());
    m_retry->setVisible(state.kind == Kind::failed);
    // Outside the ready state the list is empty, so the reconcile below drops all rows and a later
    // ready state builds them anew. The conditional yields a temporary list, which the reference
    // keeps alive until the method returns.
    const QList<AccountDevice> &devices = ready ? m_model->devices() : QList<AccountDevice>();
    m_empty->setVisible(ready && devices.isEmpty());
    m_footer->setVisible(ready);

    QStringList ids;
    for (const AccountDevice &device : devices)
        ids << device.id;
    const QList<QWidget *> rows = m_rows->reconcile(ids, [this](const QString &id) {
        auto *row = new Kit::DeviceRow({QStringLiteral("native-account-device-") + id,
                                        {},
                                        QStringLiteral("native-account-device-this"),
                                        QStringLiteral("native-account-device-remove-") + id},
                                       m_rowsHolder);
        // Connected once, when the row is made. The id is captured by value because the key passed
        // in is only borrowed for the call.
        connect(row->action(), &QPushButton::clicked, this, [this, id] { confirmRemoval(id); });
        return row;
    });
    m_rowsHolder->setVisible(!rows.isEmpty());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // Rows and devices are paired by index, which relies on the ids being distinct, since
        // reconcile returns a single row for a repeated key.
        const AccountDevice &device = devices[index];
        auto *row = static_cast<Kit::DeviceRow *>(rows[index]);
        const std::optional<QString> seen = AccountSettingsRules::dateTimeText(device.lastSeenAt);
        row->setTexts(device.name, AccountDeviceRules::isThisInstall(device, m_model->installID()),
                      seen ? QStringLiteral("Last seen ") + *seen : QStringLiteral("Not seen yet"));
        const bool install = device.identity == u"install";
        if (install && AccountDeviceRules::canRemove(device, m_model->installID())) {
            // One removal runs at a time. With devices a and b and a removal of a under way, a
            // reads "Removing…", b keeps "Remove…", and both buttons are disabled until removingID
            // is empty again.
            const bool removing = m_model->removingID() == device.id;
            row->setAction(removing ? QStringLiteral("Removing…") : QStringLiteral("Remove…"),
                           QStringLiteral("Remove ") + device.name, !m_model->removingID());
        } else {
            // An empty title hides the button, which also covers a row that offered removal at an
            // earlier refresh.
            row->setAction({}, {}, false);
        }
        row->setTrailingNote(install ? QString() : QStringLiteral("Sessions only"));
    }
    m_message->setVisible(m_model->message().has_value());
    m_message->setText(m_model->message().value_or(QString()));
}

} // namespace TarselMac

#include "moc_AccountDevicesSection.cpp"
