/*
 * Sets up the BlueZ central for the board and translates its radio states and errors into the
 * types of the Kavri interface. make() builds the listening object first, then the BlueZ central
 * that reports to it, and hands the object out only if both exist.
 */
#include "TarselMacCore/Nearby/BluezKavriCentral.h"

#include "ZuzodozizOrir/Kavri/KavriAdvertisement.h"

namespace TarselMacCore {

std::unique_ptr<KavriCentral> BluezKavriCentral::make(QDBusConnection bus, KavriCentralDelegate &delegate)
{
    // The constructor is private, so std::make_unique can't reach it. The object has to exist
    // before the BlueZ central, which takes it as its listener.
    std::unique_ptr<BluezKavriCentral> central(new BluezKavriCentral(delegate));
    namespace Advertisement = ZuzodozizOrir::KavriAdvertisement;
    central->m_central =
        Platform::BluezLeCentral::make(std::move(bus),
                                       {Advertisement::serviceUUID, Advertisement::audioCharacteristicUUID,
                                        Advertisement::commandCharacteristicUUID},
                                       *central);
    // Stopping here means a caller never holds an object whose m_central is null, so the
    // forwarding methods use it unchecked.
    if (!central->m_central)
        return nullptr;
    return central;
}

BluezKavriCentral::BluezKavriCentral(KavriCentralDelegate &delegate)
    : m_delegate(delegate)
{
}

KavriCentralState BluezKavriCentral::state() const
{
    switch (m_central->state()) {
    case Platform::BluetoothRadioState::unknown:
        return KavriCentralState::unknown;
    case Platform::BluetoothRadioState::unsupported:
        return KavriCentralState::unsupported;
    case Platform::BluetoothRadioState::poweredOff:
        return KavriCentralState::poweredOff;
    case Platform::BluetoothRadioState::poweredOn:
        return KavriCentralState::poweredOn;
    }
    return KavriCentralState::unknown;
}

KavriLinkError BluezKavriCentral::linkError(const Platform::BluetoothLinkError &error)
{
    using From = Platform::BluetoothLinkError::Domain;
    using To = KavriLinkError::Domain;
    // Every domain but bluetooth and attribute becomes other; code and description pass unchanged.
    const To domain = error.domain == From::bluetooth   ? To::bluetooth
                      : error.domain == From::attribute ? To::attribute
                                                        : To::other;
    return {domain, error.code, error.description};
}

std::optional<KavriLinkError>
BluezKavriCentral::linkError(const std::optional<Platform::BluetoothLinkError> &error)
{
    if (!error)
        return std::nullopt;
    return linkError(*error);
}

} // namespace TarselMacCore
