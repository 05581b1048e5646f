/*
 * Reads a board's state from the first four bytes of its manufacturer data and gives nothing when
 * they don't fit.
 */
#include "ZuzodozizOrir/Kavri/KavriAdvertisement.h"

namespace ZuzodozizOrir::KavriAdvertisement {

std::optional<State> state(const std::optional<QByteArray> &manufacturerData)
{
    if (!manufacturerData || manufacturerData->size() < 4)
        return std::nullopt;
    const QByteArray &data = *manufacturerData;
    // These reads rely on the size check above; bytes after the fourth are ignored.
    if (std::uint8_t(data[0]) != 0xFF || std::uint8_t(data[1]) != 0xFF ||
        std::uint8_t(data[2]) != formatVersion)
        return std::nullopt;
    switch (std::uint8_t(data[3])) {
    case 0:
        return State::pairing;
    case 1:
        return State::bonded;
    default:
        return std::nullopt;
    }
}

} // namespace ZuzodozizOrir::KavriAdvertisement
