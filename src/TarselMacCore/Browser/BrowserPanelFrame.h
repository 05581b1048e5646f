#pragma once

#include "TarselMacCore/Browser/BrowserPanelState.h"

#include <QByteArray>

namespace TarselMacCore {

// The page the teammate's browser tool last visited.
struct BrowserAgentPage {
    QString tool;  // at most 200 UTF-8 bytes; may be empty
    QString url;   // 1 to 8000 bytes
    double at = 0; // when it was visited, as sent; finite, not below 0

    bool operator==(const BrowserAgentPage &) const = default;

    static BrowserAgentPage fromJson(const nlohmann::json &json);
};

// One poll of a hosted browser panel.
struct BrowserPanelFrame {
    BrowserPanelState state;
    std::optional<QByteArray> frame; // a small JPEG page image
    std::optional<BrowserAgentPage> agent;

    bool operator==(const BrowserPanelFrame &) const = default;

    static BrowserPanelFrame fromJson(const nlohmann::json &json);

    // Base64 text of at most 6 MiB decoding strictly to a JPEG of at most 4 MiB whose header reports
    // 1-1280 by 1-800 pixels. Only the header is read; the image is never decoded whole.
    static std::optional<QByteArray> boundedPreviewJPEG(const QString &base64);
};

} // namespace TarselMacCore
