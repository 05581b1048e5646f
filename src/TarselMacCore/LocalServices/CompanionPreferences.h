#pragma once

#include <QByteArray>
#include <QString>

namespace TarselMacCore {

// Whether the companion is wanted and whether the computer stays awake while it serves, kept in
// "companion-settings.json" of the user-data folder. The earlier desktop application's import writes the
// same file with the same two keys.
struct CompanionPreferences {
    static constexpr auto fileName = "companion-settings.json";

    bool enabled = false;
    bool keepAwake = false;

    bool operator==(const CompanionPreferences &) const = default;

    // {"enabled":…,"keepAwake":…}, compact.
    QByteArray encode() const;
    // Both keys are required Booleans; a missing, unreadable or malformed file reads as both false.
    static CompanionPreferences read(const QString &path);

    // Writes `data` to `path` so that a reader sees either the old file or the whole new one, with
    // permission bits 0600: a temporary file beside it (created exclusively, not following a link), flushed,
    // then renamed over the destination. Creates missing parent folders. Throws std::system_error; a failed
    // write leaves no temporary file behind.
    static void writePrivate(const QByteArray &data, const QString &path);
};

} // namespace TarselMacCore
