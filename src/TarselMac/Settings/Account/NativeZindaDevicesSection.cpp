/*
 * Lists the Zinda devices that an AccountSettingsPane reports and passes refresh and revoke
 * requests back to it. The constructor builds the fixed parts, then refresh runs once and again on
 * each changed signal of the pane. Refresh picks the visible parts by the state's kind, turns
 * device ids into string keys and has KeyedRows match row widgets to those keys. It then writes
 * the current device data into the rows. A press on "Revoke" finds its device again by key in the
 * pane's present state and asks the pane to handle the revocation.
 */
#include "TarselMac/Settings/Account/NativeZindaDevicesSection.h"
#include "Platform/PlatformWords.h"

#include "TarselMac/Appearance/TarselAppearance.h"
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

namespace {

// One enrolled device: its name and status, where it runs, what it may do, and "Revoke" while enrolled.
class ZindaRow : public QWidget {
public:
    // Builds the layout with empty labels; the device's texts arrive through set. The id becomes
    // part of several object names, which keeps those names distinct between rows.
    ZindaRow(const QString &id, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("native-zinda-device-") + id);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 3, 0, 3);
        line->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *nameLine = new QHBoxLayout;
        nameLine->setSpacing(8);
        m_name =
            ViewInk::styledLabel({}, TextStyle::body, this, QStringLiteral("native-zinda-device-name-") + id);
        QFont medium = m_name->font();
        medium.setWeight(QFont::Medium);
        m_name->setFont(medium);
        nameLine->addWidget(m_name);
        m_status = ViewInk::styledLabel({}, TextStyle::caption, this,
                                        QStringLiteral("native-zinda-device-status-") + id);
        nameLine->addWidget(m_status);
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        m_host = Kit::note({}, this);
        texts->addWidget(m_host);
        m_capabilities = Kit::note({}, this);
        texts->addWidget(m_capabilities);
        line->addLayout(texts, 1);
        m_revoke = Kit::button(QStringLiteral("Revoke"), QStringLiteral("native-zinda-revoke-") + id, this);
        line->addWidget(m_revoke, 0, Qt::AlignTop);
    }

    // Exposed so that the section can connect the click; the row itself knows nothing of the pane.
    QPushButton *revoke() const { return m_revoke; }

    // Rewrites the row from the device as it is now. With devices A and B listed and A being
    // revoked, A's button reads "Revoking…", B's still reads "Revoke", and both are disabled, so a
    // second revocation cannot be started from here meanwhile.
    void set(const ZindaDevice &device, bool revokingThis, bool revokingAny)
    {
        m_name->setText(device.name);
        m_status->setText(ZindaDeviceTexts::status(device));
        // A revoked device stays listed, with a fainter status and no button.
        ViewInk::setInk(m_status, ViewInk::hierarchical(this, device.revokedAt ? ViewInk::Level::tertiary
                                                                               : ViewInk::Level::secondary));
        m_host->setText(ZindaDeviceTexts::hostLine(device));
        m_capabilities->setText(ZindaDeviceTexts::capabilitySummary(device.capabilities));
        m_revoke->setVisible(!device.revokedAt);
        m_revoke->setText(revokingThis ? QStringLiteral("Revoking…") : QStringLiteral("Revoke"));
        // The visible text is the same in each row, so the accessible name adds the device's name
        // to tell the buttons apart. It stays "Revoke" plus the name even while the text reads
        // "Revoking…".
        m_revoke->setAccessibleName(QStringLiteral("Revoke ") + device.name);
        m_revoke->setEnabled(!revokingAny);
    }

private:
    QLabel *m_name;
    QLabel *m_status;
    QLabel *m_host;
    QLabel *m_capabilities;
    QPushButton *m_revoke;
};

// The string form of a device id, lower case and without braces. Rows are created under it and
// clicks look devices up by it, so both sides must go through this function or a press would find
// no match.
QString key(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

} // namespace

NativeZindaDevicesSection::NativeZindaDevicesSection(AccountSettingsPane *pane, QWidget *parent)
    : QGroupBox(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("native-zinda-devices"));
    Kit::setTitle(this, QStringLiteral("Tarsel Zinda"));
    // Every part is made once; a refresh shows, hides and rewrites them and keeps one row per device.
    auto *column = new QVBoxLayout(this);
    m_signedOut = Kit::note(QStringLiteral("Sign in to view Zinda devices enrolled to this account."), this,
                            QStringLiteral("native-zinda-devices-signed-out"));
    column->addWidget(m_signedOut);
    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setMaximumHeight(8);
    progress->setObjectName(QStringLiteral("native-zinda-devices-loading"));
    progress->setAccessibleName(QStringLiteral("Loading enrolled Zinda devices…"));
    m_loading = progress;
    column->addWidget(progress);
    m_failed = Kit::note(QStringLiteral("Zinda devices are unavailable right now."), this,
                         QStringLiteral("native-zinda-devices-failed"));
    column->addWidget(m_failed);
    m_empty = Kit::note(QStringLiteral("No Zinda devices are enrolled on this account."), this,
                        QStringLiteral("native-zinda-devices-empty"));
    column->addWidget(m_empty);
    m_rowsHolder = new QWidget(this);
    m_rowsHolder->setObjectName(QStringLiteral("native-zinda-devices-rows"));
    auto *rowsColumn = new QVBoxLayout(m_rowsHolder);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rows = std::make_unique<Kit::KeyedRows>(rowsColumn);
    column->addWidget(m_rowsHolder);
    m_refresh =
        Kit::button(QStringLiteral("Refresh devices"), QStringLiteral("native-zinda-devices-refresh"), this);
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    column->addWidget(Kit::note(Platform::PlatformWords::local(QStringLiteral(
                                    "This Mac can review and revoke devices already enrolled to this "
                                    "account. Pairing, Bluetooth scanning, and live hardware status "
                                    "are unavailable in this build.")),
                                this));
    m_message = Kit::note({}, this, QStringLiteral("native-zinda-devices-message"));
    column->addWidget(m_message);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_pane)
            m_pane->refreshZindaDevices();
    });
    connect(pane, &AccountSettingsPane::changed, this, &NativeZindaDevicesSection::refresh);
    refresh();
}

// Defined here because the header only forward-declares KeyedRows, and unique_ptr needs the
// complete type to delete it.
NativeZindaDevicesSection::~NativeZindaDevicesSection() = default;

void NativeZindaDevicesSection::refresh()
{
    if (!m_pane)
        return;
    using Kind = ZindaDevicesState::Kind;
    const ZindaDevicesState &state = m_pane->zindaDevicesState();
    const bool ready = state.kind == Kind::ready;
    // True while any device is being revoked, whichever it is; the row concerned is singled out
    // further down.
    const bool revoking = m_pane->zindaRevokingDeviceID().has_value();
    m_signedOut->setVisible(state.kind == Kind::signedOut);
    m_loading->setVisible(state.kind == Kind::loading);
    m_failed->setVisible(state.kind == Kind::failed);
    // While a reload runs, the devices of the previous answer stay listed (their buttons off).
    const bool listed = ready || state.kind == Kind::loading;
    // In the signed-out and failed states the list is empty, so reconcile gets no ids. The
    // conditional yields a list by value, which the const reference keeps alive until the method
    // ends.
    const QList<ZindaDevice> &devices = listed ? state.devices : QList<ZindaDevice>();
    // Requires a finished answer: a first load with nothing listed yet must not claim that no
    // devices are enrolled.
    m_empty->setVisible(ready && devices.isEmpty());

    QStringList ids;
    for (const ZindaDevice &device : devices)
        ids << key(device.id);
    // The row factory also makes the connection, so a row that is kept across refreshes is not
    // connected a second time. The ids go in device order, since the loop below pairs rows and
    // devices by index.
    const QList<QWidget *> rows = m_rows->reconcile(ids, [this](const QString &id) {
        auto *row = new ZindaRow(id, m_rowsHolder);
        connect(row->revoke(), &QPushButton::clicked, this, [this, id] {
            // The handler captures the id, not the device, and reads the pane's state at the
            // moment of the click. If the state is no longer ready, or the device has left the
            // list, the press does nothing.
            if (!m_pane || m_pane->zindaDevicesState().kind != ZindaDevicesState::Kind::ready)
                return;
            for (const ZindaDevice &device : m_pane->zindaDevicesState().devices) {
                if (key(device.id) == id) {
                    m_pane->requestZindaRevocation(device);
                    return;
                }
            }
        });
        return row;
    });
    m_rowsHolder->setVisible(!rows.isEmpty());
    // The cast relies on the factory above creating nothing but ZindaRow. With no revocation
    // running, the empty optional equals no id, so no row is marked as being revoked. Passing
    // !ready as well switches the buttons off during a reload.
    for (qsizetype index = 0; index < rows.size(); ++index)
        static_cast<ZindaRow *>(rows[index])
            ->set(devices[index], m_pane->zindaRevokingDeviceID() == devices[index].id, revoking || !ready);

    // A reload with two rows listed keeps the button visible, while a first load with none hides
    // it, as does the signed-out state. After a failure it stays and becomes "Try again".
    m_refresh->setVisible(ready || state.kind == Kind::failed || !rows.isEmpty());
    const QString refreshTitle =
        state.kind == Kind::failed ? QStringLiteral("Try again") : QStringLiteral("Refresh devices");
    m_refresh->setText(refreshTitle);
    m_refresh->setAccessibleName(refreshTitle);
    m_refresh->setEnabled(!revoking);

    const std::optional<QString> &message = m_pane->zindaDevicesMessage();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    // The colour is chosen by the message's opening words: a text beginning "Could not" is drawn
    // red, any other in the secondary ink. Rewording a failure message in the pane therefore
    // changes its colour here.
    if (message)
        ViewInk::setInk(m_message, message->startsWith(u"Could not")
                                       ? QColor(ViewInk::systemRed)
                                       : TarselAppearance::secondaryInk().resolve(this));
}

} // namespace TarselMac

#include "moc_NativeZindaDevicesSection.cpp"
