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
