#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace GlassIntroKit {

// Where the kit remembers that the welcome has been seen: one Boolean under one key of a shared store.
// Two storages with the same store and key address the same flag.
struct GlassIntroStorage {
    std::shared_ptr<QSettings> defaults;
    QString key;

    GlassIntroStorage(std::shared_ptr<QSettings> defaults, QString key);

    // The host's default QSettings() with the key "GlassIntro.hasSeenWelcome".
    static GlassIntroStorage standard();

    // False when nothing is stored under the key.
    bool hasSeenWelcome() const;
    // Writes through the shared store, so a const storage can write.
    void setHasSeenWelcome(bool seen) const;
};

} // namespace GlassIntroKit
