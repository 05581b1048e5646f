/*
 * Keeps the seen flag in a QSettings store and accepts a null store: reading then gives false and
 * writing does nothing.
 */
#include "GlassIntroKit/API/GlassIntroStorage.h"

#include <QSettings>

namespace GlassIntroKit {

GlassIntroStorage::GlassIntroStorage(std::shared_ptr<QSettings> defaults, QString key)
    : defaults(std::move(defaults))
    , key(std::move(key))
{
}

GlassIntroStorage GlassIntroStorage::standard()
{
    // One store, made on first use, serves every storage that standard() returns.
    static const std::shared_ptr<QSettings> store = std::make_shared<QSettings>();
    return GlassIntroStorage(store, QStringLiteral("GlassIntro.hasSeenWelcome"));
}

bool GlassIntroStorage::hasSeenWelcome() const
{
    return defaults && defaults->value(key, false).toBool();
}

void GlassIntroStorage::setHasSeenWelcome(bool seen) const
{
    if (defaults)
        defaults->setValue(key, seen);
}

} // namespace GlassIntroKit
