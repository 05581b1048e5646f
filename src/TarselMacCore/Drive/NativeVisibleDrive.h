#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace TarselMacCore {

// The records of the Drive connection that backs up the assistant conversation. Every key is required.

struct NativeVisibleDriveStatus {
    bool available = false;
    bool connected = false;
    QString scope;

    bool operator==(const NativeVisibleDriveStatus &) const = default;
    static NativeVisibleDriveStatus fromJson(const nlohmann::json &json);

    // Whether the server keeps the assistant's encrypted objects in its own folder (a local server): it
    // reports them as a connected Drive of "local" scope that no Google Drive can be configured for.
    bool keptByThisServer() const { return connected && !available && scope == u"local"; }
};

// Google's consent address to open, and the consent's state token (kept for a later cancel).
struct NativeVisibleDriveConsent {
    QString authorizationUrl;
    QString state;

    bool operator==(const NativeVisibleDriveConsent &) const = default;
    static NativeVisibleDriveConsent fromJson(const nlohmann::json &json);
};

struct NativeVisibleDriveHandoff {
    bool completed = false;
    bool connected = false;
    QString result;

    bool operator==(const NativeVisibleDriveHandoff &) const = default;
    static NativeVisibleDriveHandoff fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
