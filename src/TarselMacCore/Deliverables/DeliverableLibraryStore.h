#pragma once

#include "TarselMacCore/Deliverables/DeliverableLibrary.h"

#include <QString>

#include <optional>

namespace TarselMacCore {

// Where an account's deliverables library is kept: "<base>/Deliverables/<key>.json", the key with every
// character that is not a letter, mark or digit as "_" and cut to 80 characters. Only computes the place;
// touches no file until asked.
struct DeliverableLibraryStore {
    QString filePath;

    bool operator==(const DeliverableLibraryStore &) const = default;

    // Without a base, the application's data folder ("~/.local/share/Tarsel").
    static DeliverableLibraryStore forAccount(const QString &accountKey,
                                              const std::optional<QString> &base = std::nullopt);

    struct Loaded {
        DeliverableLibrary library;
        // The file was there and readable but could not be decoded.
        bool unreadable = false;
    };
    // A missing or unreadable file gives an empty library, and so does one that does not decode (then
    // `unreadable` is set).
    Loaded load() const;
    // Writes atomically, the folder private to the user (0700) and the file too (0600). Throws
    // std::runtime_error with the file system's reason.
    void save(const DeliverableLibrary &library) const;
    // Keeps an undecodable file as "<name>.unreadable.json" beside it, replacing an older one.
    void moveAside() const;
    QString asidePath() const;
};

} // namespace TarselMacCore
