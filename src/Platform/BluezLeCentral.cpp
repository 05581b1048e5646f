/*
 * Drives Bluetooth LE boards through BlueZ's objects on D-Bus and reports to one listener. The
 * first load and later signals fill three tables: devices by path, paths by identifier, and
 * services and characteristics by path; methods take an identifier and find the path through them.
 * Requests are sent without waiting, and their outcome reaches the listener from the event loop.
 * The expected order is scan, connect, discoverServices, discoverCharacteristics, then subscribe
 * and write, since the later steps find their objects only once BlueZ has published them.
 */
#include "Platform/BluezLeCentral.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMap>
#include <QTimer>

#include <algorithm>

namespace Platform {

namespace {

const QString bluez = QStringLiteral("org.bluez");
const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString serviceInterface = QStringLiteral("org.bluez.GattService1");
const QString characteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The namespace of peripheral identifiers: fixed, so that a board keeps its identifier across runs.
const QUuid peripheralNamespace = QUuid(QStringLiteral("{5e0c6a4f-2d3b-5b8e-9c61-7a1f0b2d4e93}"));

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// Applied to configured and received UUIDs alike, because they are compared as plain strings.
QString normalisedUuid(const QString &uuid)
{
    return uuid.toLower();
}

// BlueZ keeps manufacturer data by company (a{qv}) without the company identifier; the reader of an
// advertisement wants the field as it was sent, the identifier first (little-endian).
std::optional<QByteArray> manufacturerData(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    std::optional<QByteArray> first;
    argument.beginMap();
    // Runs on after the first company is found, so that the argument is read to its end and the
    // map can be closed.
    while (!argument.atEnd()) {
        quint16 company = 0;
        QDBusVariant data;
        argument.beginMapEntry();
        argument >> company >> data;
        argument.endMapEntry();
        // Only the first company in the map is kept. Company 0x1234 with data 01 02 becomes 34 12
        // 01 02.
        if (!first) {
            QByteArray field;
            field.append(char(company & 0xFF));
            field.append(char(company >> 8));
            field.append(data.variant().toByteArray());
            first = field;
        }
    }
    argument.endMap();
    return first;
}

} // namespace

// Sorts by the last part of the error name, so org.bluez.Error.AuthenticationFailed is compared as
// AuthenticationFailed. Names it does not know end as Domain::other with code 0. The description
// is BlueZ's message, or the error name when that is empty.
BluetoothLinkError BluetoothLinkError::fromBluez(const QString &errorName, const QString &message)
{
    using Domain = BluetoothLinkError::Domain;
    const QString description = message.isEmpty() ? errorName : message;
    const QString kind = errorName.section(u'.', -1);
    if (errorName.startsWith(u"org.bluez.Error."_qs)) {
        if (kind == u"AuthenticationTimeout"_qs)
            return {Domain::bluetooth, encryptionTimedOut, description};
        // The code was wrong, refused or never entered (also when no agent runs to ask for it).
        if (kind == u"AuthenticationFailed"_qs || kind == u"AuthenticationRejected"_qs ||
            kind == u"AuthenticationCanceled"_qs)
            return {Domain::attribute, insufficientAuthentication, description};
        if (kind == u"NotAuthorized"_qs)
            return {Domain::attribute, insufficientEncryption, description};
        // BlueZ gives up on a board that never answered the connection request this way.
        if (message == u"le-connection-abort-by-local"_qs)
            return {Domain::bluetooth, connectionTimeout, description};
    }
    // This name comes from D-Bus itself when a call went unanswered, so it is tested outside the
    // org.bluez block. It applies to any request passed through whenAnswered, not only Connect.
    if (errorName == u"org.freedesktop.DBus.Error.NoReply"_qs)
        return {Domain::bluetooth, connectionTimeout, description};
    return {Domain::other, 0, description};
}

// Null when the bus is closed or nobody owns the org.bluez name. Whether there is an adapter is
// learned later, through radioStateChanged.
std::unique_ptr<BluezLeCentral> BluezLeCentral::make(QDBusConnection bus, Service service,
                                                     BluezLeCentralListener &listener)
{
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(bluez).value())
        return nullptr;
    return std::unique_ptr<BluezLeCentral>(new BluezLeCentral(std::move(bus), std::move(service), listener));
}

BluezLeCentral::BluezLeCentral(QDBusConnection bus, Service service, BluezLeCentralListener &listener)
    : m_bus(std::move(bus))
    , m_service{normalisedUuid(service.service), normalisedUuid(service.notifyCharacteristic),
                normalisedUuid(service.writeCharacteristic)}
    , m_listener(listener)
{
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<ManagedObjects>();
    // Signals are connected before the objects are loaded, so that one added in between is not
    // missed; an object seen both ways only overwrites its own entry.
    m_bus.connect(bluez, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(interfacesAdded(QDBusMessage)));
    m_bus.connect(bluez, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(interfacesRemoved(QDBusMessage)));
    // Every object of BlueZ: the adapter, the devices and their attributes.
    m_bus.connect(bluez, QString(), properties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QDBusMessage)));
    m_watcher = new QDBusServiceWatcher(bluez, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &BluezLeCentral::bluezGone);
    loadObjects();
}

BluezLeCentral::~BluezLeCentral()
{
    if (m_scanning && !m_adapter.isEmpty())
        m_bus.asyncCall(call(m_adapter, adapterInterface, QStringLiteral("StopDiscovery")));
}

// A version 5 UUID is a hash of namespace and name, so the same address gives the same identifier
// in every run. It is put in upper case first, since aa and AA would hash differently.
QUuid BluezLeCentral::peripheralId(const QString &address)
{
    return QUuid::createUuidV5(peripheralNamespace, address.toUpper());
}

QDBusMessage BluezLeCentral::call(const QString &path, const QString &interface, const QString &method) const
{
    return QDBusMessage::createMethodCall(bluez, path, interface, method);
}

// Turns a pending call into one run of done from the event loop: with the error, or with an empty
// optional on success; what else the reply carries is dropped. The watcher belongs to this object,
// so after the central is destroyed, done, which captures it, no longer runs.
template <typename Done> void BluezLeCentral::whenAnswered(const QDBusPendingCall &pending, Done done)
{
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         if (reply.type() == QDBusMessage::ErrorMessage)
                             done(BluetoothLinkError::fromBluez(reply.errorName(), reply.errorMessage()));
                         else
                             done(std::optional<BluetoothLinkError>());
                     });
}

// Feeds the objects BlueZ has now through addInterfaces, as later signals do. The map is sorted by
// path, so an adapter comes before the devices below it and, of hci0 and hci1, hci0 is the one
// taken.
void BluezLeCentral::loadObjects()
{
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(call(QStringLiteral("/"), objectManager, QStringLiteral("GetManagedObjects"))), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<ManagedObjects> reply = *watcher;
        if (reply.isError()) {
            setState(BluetoothRadioState::unsupported);
            return;
        }
        const ManagedObjects objects = reply.value();
        for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
            QHash<QString, QVariantMap> interfaces;
            for (auto entry = object->cbegin(); entry != object->cend(); ++entry)
                interfaces.insert(entry.key(), entry.value());
            addInterfaces(object.key().path(), interfaces);
        }
        // A loaded adapter has set the state already; without one, this tells the listener that
        // there is no radio.
        if (m_adapter.isEmpty())
            setState(BluetoothRadioState::unsupported);
    });
}

// The state is stored before the listener is told, because radioStateChanged carries no value.
// Anything but poweredOn also clears m_scanning, so after power returns the caller has to call
// scan() again.
void BluezLeCentral::setState(BluetoothRadioState state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state != BluetoothRadioState::poweredOn)
        m_scanning = false;
    m_listener.radioStateChanged();
}

// Takes in one object from the first load or from a signal. The first adapter seen is kept, and
// another is ignored until that one is removed.
void BluezLeCentral::addInterfaces(const QString &path, const QHash<QString, QVariantMap> &interfaces)
{
    if (interfaces.contains(adapterInterface) && m_adapter.isEmpty()) {
        m_adapter = path;
        updateAdapter(interfaces.value(adapterInterface));
    }
    if (interfaces.contains(deviceInterface)) {
        const QVariantMap device = interfaces.value(deviceInterface);
        const QString address = device.value(QStringLiteral("Address")).toString();
        // The slash matters: without it, adapter hci1 would also claim the devices of hci10. While
        // no adapter is known, devices are accepted from any.
        if (address.isEmpty() || (!m_adapter.isEmpty() && !path.startsWith(m_adapter + u'/')))
            return;
        Device &entry = m_devices[path];
        entry.path = path;
        entry.id = peripheralId(address);
        m_paths.insert(entry.id, path);
        // A device BlueZ remembers from before is reported once a scan sees it again.
        updateDevice(entry, device, m_scanning && device.contains(QStringLiteral("RSSI")));
    }
    if (interfaces.contains(serviceInterface)) {
        const QVariantMap service = interfaces.value(serviceInterface);
        // The parent is the device's path here and the service's path for a characteristic below;
        // the two links lead from a characteristic up to its device.
        m_gatt.insert(path, {true, normalisedUuid(service.value(QStringLiteral("UUID")).toString()),
                             service.value(QStringLiteral("Device")).value<QDBusObjectPath>().path(),
                             std::nullopt});
    }
    if (interfaces.contains(characteristicInterface)) {
        const QVariantMap characteristic = interfaces.value(characteristicInterface);
        GattObject object{false, normalisedUuid(characteristic.value(QStringLiteral("UUID")).toString()),
                          characteristic.value(QStringLiteral("Service")).value<QDBusObjectPath>().path(),
                          std::nullopt};
        if (characteristic.contains(QStringLiteral("MTU")))
            object.mtu = characteristic.value(QStringLiteral("MTU")).toInt();
        m_gatt.insert(path, object);
    }
}

void BluezLeCentral::updateAdapter(const QVariantMap &changed)
{
    if (changed.contains(QStringLiteral("Powered")))
        setState(changed.value(QStringLiteral("Powered")).toBool() ? BluetoothRadioState::poweredOn
                                                                   : BluetoothRadioState::poweredOff);
}

// Applies only the properties present in changed, as signals carry just those that differ. The
// listener may be called up to three times, and what it does could make the entry go; id and path
// are therefore copied first, and the entry is looked up again before more is read from it.
void BluezLeCentral::updateDevice(Device &device, const QVariantMap &changed, bool fromScan)
{
    if (changed.contains(QStringLiteral("Name")))
        device.name = changed.value(QStringLiteral("Name")).toString();
    if (changed.contains(QStringLiteral("RSSI")))
        device.rssi = qint16(changed.value(QStringLiteral("RSSI")).toInt());
    if (changed.contains(QStringLiteral("ManufacturerData")))
        device.manufacturerData = manufacturerData(changed.value(QStringLiteral("ManufacturerData")));
    if (changed.contains(QStringLiteral("UUIDs"))) {
        device.uuids.clear();
        for (const QString &uuid : changed.value(QStringLiteral("UUIDs")).toStringList())
            device.uuids << normalisedUuid(uuid);
    }
    const QUuid id = device.id;
    const QString path = device.path;
    if (changed.contains(QStringLiteral("Connected"))) {
        const bool connected = changed.value(QStringLiteral("Connected")).toBool();
        const bool was = device.connected;
        device.connected = connected;
        // Only a change from true to false is reported, so a repeated false is silent. A change to
        // true is just stored: the listener learns of it from the answer to connect().
        if (was && !connected) {
            // The mark is used up by this disconnection, so that the next one, if nobody asked for
            // it, carries an error.
            const bool asked = device.disconnectAsked;
            device.disconnectAsked = false;
            device.servicesResolved = false;
            device.waitingForServices = false;
            // Ended from this side: no error; ended by the board or the radio: an error.
            std::optional<BluetoothLinkError> error;
            if (!asked)
                error = BluetoothLinkError{BluetoothLinkError::Domain::bluetooth,
                                           BluetoothLinkError::peripheralDisconnected,
                                           QStringLiteral("The peripheral disconnected.")};
            m_listener.disconnected(id, error);
            if (!deviceAt(path))
                return;
        }
    }
    if (changed.contains(QStringLiteral("ServicesResolved"))) {
        device.servicesResolved = changed.value(QStringLiteral("ServicesResolved")).toBool();
        // Completes a discoverServices call that was made before BlueZ had finished.
        if (device.servicesResolved && device.waitingForServices) {
            reportServices(device);
            if (!deviceAt(path))
                return;
        }
    }
    // A sighting: a scan is on, the device advertises the service, and the report carries a signal strength.
    if (fromScan && m_scanning && device.rssi && device.uuids.contains(m_service.service) &&
        changed.contains(QStringLiteral("RSSI"))) {
        m_listener.discovered(id, device.name, device.manufacturerData, *device.rssi);
    }
}

void BluezLeCentral::interfacesAdded(const QDBusMessage &message)
{
    if (message.arguments().size() < 2)
        return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    const Interfaces interfaces = qdbus_cast<Interfaces>(message.arguments().at(1));
    QHash<QString, QVariantMap> added;
    for (auto entry = interfaces.cbegin(); entry != interfaces.cend(); ++entry)
        added.insert(entry.key(), entry.value());
    addInterfaces(path, added);
}

void BluezLeCentral::interfacesRemoved(const QDBusMessage &message)
{
    if (message.arguments().size() < 2)
        return;
    const QString path = message.arguments().at(0).value<QDBusObjectPath>().path();
    const QStringList interfaces = message.arguments().at(1).toStringList();
    if (interfaces.contains(adapterInterface) && path == m_adapter) {
        m_adapter.clear();
        setState(BluetoothRadioState::unsupported);
    }
    if (interfaces.contains(deviceInterface)) {
        if (const Device *gone = deviceAt(path)) {
            // Copied before the entry is removed, since gone points into it. The listener is told
            // last, so a lookup from its callback no longer finds the device.
            const QUuid id = gone->id;
            const bool wasConnected = gone->connected;
            m_paths.remove(id);
            m_devices.remove(path);
            if (wasConnected)
                m_listener.disconnected(id, BluetoothLinkError{BluetoothLinkError::Domain::bluetooth,
                                                               BluetoothLinkError::peripheralDisconnected,
                                                               QStringLiteral("The peripheral went away.")});
        }
    }
    if (interfaces.contains(serviceInterface) || interfaces.contains(characteristicInterface))
        m_gatt.remove(path);
}

void BluezLeCentral::propertiesChanged(const QDBusMessage &message)
{
    if (message.arguments().size() < 2)
        return;
    const QString interface = message.arguments().at(0).toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    const QString path = message.path();
    if (interface == adapterInterface && path == m_adapter) {
        updateAdapter(changed);
    } else if (interface == deviceInterface) {
        if (Device *entry = deviceAt(path))
            updateDevice(*entry, changed, true);
    } else if (interface == characteristicInterface) {
        auto object = m_gatt.find(path);
        if (object == m_gatt.end())
            return;
        // The MTU is noted for any known characteristic, because maximumWrite needs that of the
        // write one; values are passed on only from the notify characteristic.
        if (changed.contains(QStringLiteral("MTU")))
            object->mtu = changed.value(QStringLiteral("MTU")).toInt();
        if (!changed.contains(QStringLiteral("Value")) || object->uuid != m_service.notifyCharacteristic)
            return;
        // The signal names only the characteristic, so the owner is found by going up from it to
        // the service and then the device.
        const auto service = m_gatt.constFind(object->parent);
        if (service == m_gatt.cend())
            return;
        if (const Device *owner = deviceAt(service->parent))
            m_listener.valueUpdated(owner->id, changed.value(QStringLiteral("Value")).toByteArray());
    }
}

// The tables are emptied first and the disconnections reported from a copy, so that a listener
// calling back finds no stale devices. The new radio state is reported before the disconnections.
void BluezLeCentral::bluezGone()
{
    m_adapter.clear();
    const QList<Device> devices = m_devices.values();
    m_devices.clear();
    m_paths.clear();
    m_gatt.clear();
    setState(BluetoothRadioState::unsupported);
    for (const Device &gone : devices)
        if (gone.connected)
            m_listener.disconnected(gone.id, BluetoothLinkError{BluetoothLinkError::Domain::other, 0,
                                                                QStringLiteral("Bluetooth stopped.")});
}

// The pointer leads into m_devices and is good only while the entry stays there; asynchronous code
// keeps the id or path and looks it up again.
BluezLeCentral::Device *BluezLeCentral::device(const QUuid &id)
{
    const auto path = m_paths.constFind(id);
    return path == m_paths.cend() ? nullptr : deviceAt(*path);
}

const BluezLeCentral::Device *BluezLeCentral::device(const QUuid &id) const
{
    const auto path = m_paths.constFind(id);
    if (path == m_paths.cend())
        return nullptr;
    const auto found = m_devices.constFind(*path);
    return found == m_devices.cend() ? nullptr : &*found;
}

BluezLeCentral::Device *BluezLeCentral::deviceAt(const QString &path)
{
    const auto found = m_devices.find(path);
    return found == m_devices.end() ? nullptr : &*found;
}

// Does nothing, and says nothing, unless the radio is on, so call it once the state is poweredOn.
// The filter goes out before StartDiscovery, and D-Bus keeps the order of messages on a
// connection. m_scanning is set at once, without waiting for either reply.
void BluezLeCentral::scan(bool allowDuplicates)
{
    if (m_adapter.isEmpty() || m_state != BluetoothRadioState::poweredOn)
        return;
    QDBusMessage filter = call(m_adapter, adapterInterface, QStringLiteral("SetDiscoveryFilter"));
    filter << QVariantMap{{QStringLiteral("UUIDs"), QStringList{m_service.service}},
                          {QStringLiteral("Transport"), QStringLiteral("le")},
                          {QStringLiteral("DuplicateData"), allowDuplicates}};
    m_bus.asyncCall(filter);
    m_scanning = true;
    // Discovery that is already on keeps running under the new filter.
    m_bus.asyncCall(call(m_adapter, adapterInterface, QStringLiteral("StartDiscovery")));
}

void BluezLeCentral::stopScan()
{
    if (!m_scanning)
        return;
    // Cleared first, so that sightings still on their way are no longer passed to the listener.
    m_scanning = false;
    if (!m_adapter.isEmpty())
        m_bus.asyncCall(call(m_adapter, adapterInterface, QStringLiteral("StopDiscovery")));
}

void BluezLeCentral::connect(const QUuid &id)
{
    const Device *entry = device(id);
    if (!entry)
        return;
    const QString path = entry->path;
    whenAnswered(m_bus.asyncCall(call(path, deviceInterface, QStringLiteral("Connect"))),
                 [this, id, path](const std::optional<BluetoothLinkError> &error) {
                     Device *entry = deviceAt(path);
                     if (error) {
                         m_listener.failedToConnect(id, *error);
                         return;
                     }
                     // The reply may come before the Connected property change. With the mark set
                     // here, a loss soon after is still seen as a change from true to false. The
                     // entry may have been removed meanwhile, hence the test.
                     if (entry)
                         entry->connected = true;
                     m_listener.connected(id);
                 });
}

void BluezLeCentral::cancelConnection(const QUuid &id)
{
    Device *entry = device(id);
    if (!entry)
        return;
    // Set before the request, so that updateDevice reports the coming disconnection without an
    // error.
    entry->disconnectAsked = true;
    m_bus.asyncCall(call(entry->path, deviceInterface, QStringLiteral("Disconnect")));
}

// Searches m_gatt for the configured service directly below this device; nothing means that no
// such service is known at present.
std::optional<QString> BluezLeCentral::servicePath(const Device &owner) const
{
    for (auto object = m_gatt.cbegin(); object != m_gatt.cend(); ++object)
        if (object->isService && object->parent == owner.path && object->uuid == m_service.service)
            return object.key();
    return std::nullopt;
}

// Looks only below the configured service, so a characteristic with the same UUID in another
// service is not taken.
std::optional<QString> BluezLeCentral::characteristicPath(const Device &owner, const QString &uuid) const
{
    const std::optional<QString> service = servicePath(owner);
    if (!service)
        return std::nullopt;
    for (auto object = m_gatt.cbegin(); object != m_gatt.cend(); ++object)
        if (!object->isService && object->parent == *service && object->uuid == uuid)
            return object.key();
    return std::nullopt;
}

void BluezLeCentral::reportServices(Device &owner)
{
    // Cleared before the listener runs, so that a discoverServices made from inside the callback
    // is not lost.
    owner.waitingForServices = false;
    m_listener.servicesDiscovered(owner.id, servicePath(owner).has_value());
}

void BluezLeCentral::discoverServices(const QUuid &id)
{
    Device *entry = device(id);
    if (!entry)
        return;
    // BlueZ resolves the services itself after connecting; they are reported once it has.
    entry->waitingForServices = true;
    // Services that are already resolved bring no further property change to set off the report.
    // The timer gives it from the event loop rather than inside this call, and the conditions are
    // tested again then: the board may have disconnected, or the report been made, in between.
    if (entry->servicesResolved) {
        const QString path = entry->path;
        QTimer::singleShot(0, this, [this, path] {
            Device *entry = deviceAt(path);
            if (entry && entry->waitingForServices && entry->servicesResolved)
                reportServices(*entry);
        });
    }
}

// Asks nothing of the board: the answer comes from m_gatt as it stands when the timer fires, so
// call it after servicesDiscovered. An unknown identifier gives an empty path and no answer.
void BluezLeCentral::discoverCharacteristics(const QUuid &id)
{
    const QString path = m_paths.value(id);
    QTimer::singleShot(0, this, [this, id, path] {
        const Device *entry = deviceAt(path);
        if (!entry)
            return;
        m_listener.characteristicsDiscovered(
            id, characteristicPath(*entry, m_service.notifyCharacteristic).has_value(),
            characteristicPath(*entry, m_service.writeCharacteristic).has_value());
    });
}

void BluezLeCentral::subscribe(const QUuid &id)
{
    const Device *entry = device(id);
    const std::optional<QString> path =
        entry ? characteristicPath(*entry, m_service.notifyCharacteristic) : std::nullopt;
    // Nothing is sent and the listener hears nothing in this case, unlike write(), which reports
    // it.
    if (!path)
        return;
    whenAnswered(m_bus.asyncCall(call(*path, characteristicInterface, QStringLiteral("StartNotify"))),
                 [this, id](const std::optional<BluetoothLinkError> &error) {
                     m_listener.notificationStateUpdated(id, error);
                 });
}

void BluezLeCentral::write(const QUuid &id, const QByteArray &value)
{
    const Device *entry = device(id);
    const std::optional<QString> path =
        entry ? characteristicPath(*entry, m_service.writeCharacteristic) : std::nullopt;
    if (!path) {
        const BluetoothLinkError gone{BluetoothLinkError::Domain::other, 0,
                                      QStringLiteral("The board's command characteristic is gone.")};
        // Goes through the timer so that valueWritten comes after this call has returned, as it
        // does for a write that was sent.
        QTimer::singleShot(0, this, [this, id, gone] { m_listener.valueWritten(id, gone); });
        return;
    }
    QDBusMessage message = call(*path, characteristicInterface, QStringLiteral("WriteValue"));
    // The request type is a write with response, so the reply, and with it valueWritten, tells
    // whether the board took the value.
    message << value << QVariantMap{{QStringLiteral("type"), QStringLiteral("request")}};
    whenAnswered(m_bus.asyncCall(message), [this, id](const std::optional<BluetoothLinkError> &error) {
        m_listener.valueWritten(id, error);
    });
}

bool BluezLeCentral::isConnected(const QUuid &id) const
{
    const Device *entry = device(id);
    return entry && entry->connected;
}

std::optional<QString> BluezLeCentral::name(const QUuid &id) const
{
    const Device *entry = device(id);
    return entry ? entry->name : std::nullopt;
}

qsizetype BluezLeCentral::maximumWrite(const QUuid &id) const
{
    const Device *entry = device(id);
    const std::optional<QString> path =
        entry ? characteristicPath(*entry, m_service.writeCharacteristic) : std::nullopt;
    if (path) {
        const std::optional<int> mtu = m_gatt.value(*path).mtu;
        // A write spends 3 bytes of the MTU on its header: 247 leaves 244. An MTU of 3 or less
        // would leave no room and is passed over.
        if (mtu && *mtu > 3)
            return *mtu - 3;
    }
    // The smallest MTU of a Bluetooth LE link is 23, which leaves 20, so this size fits when no
    // MTU is known.
    return 20;
}

} // namespace Platform

#include "moc_BluezLeCentral.cpp"
