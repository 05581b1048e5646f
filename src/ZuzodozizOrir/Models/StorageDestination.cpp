/*
 * Maps each storage destination to its raw text and its label through one table, which the three
 * public functions share. Both text functions go through named(), while reading a raw text scans
 * the table itself.
 */
#include "ZuzodozizOrir/Models/StorageDestination.h"

namespace ZuzodozizOrir {

namespace {

struct DestinationName {
    StorageDestination destination;
    const char16_t *raw;
    const char16_t *display;
};

// named() falls back to index 3, so the unknown row must stay fourth; a row inserted above it
// would change the fallback.
constexpr DestinationName destinationNames[] = {
    {StorageDestination::computerOnly, u"computerOnly", u"This computer only"},
    {StorageDestination::googleDriveComputer, u"googleDriveComputer", u"Google Drive \u00B7 this computer"},
    {StorageDestination::googleDriveAccount, u"googleDriveAccount", u"Google Drive \u00B7 this account"},
    {StorageDestination::unknown, u"unknown", u"Destination not reported"},
    {StorageDestination::unavailable, u"unavailable", u"Unavailable on this computer"},
};

const DestinationName &named(StorageDestination destination)
{
    for (const DestinationName &name : destinationNames)
        if (name.destination == destination)
            return name;
    return destinationNames[3];
}

} // namespace

QString toString(StorageDestination destination)
{
    return QString::fromUtf16(named(destination).raw);
}

std::optional<StorageDestination> storageDestinationFrom(const QString &rawValue)
{
    // The comparison is exact and respects case: "unknown" yields the unknown value, whereas
    // "Unknown" yields none.
    for (const DestinationName &name : destinationNames)
        if (rawValue == QStringView(name.raw))
            return name.destination;
    return std::nullopt;
}

QString displayName(StorageDestination destination)
{
    return QString::fromUtf16(named(destination).display);
}

} // namespace ZuzodozizOrir
