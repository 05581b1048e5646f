/*
 * Holds the fixed texts, symbol and shortcut digit of each mode and turns stored text back into a
 * mode, leniently in fromStored and strictly in fromRawValue.
 */
#include "TarselMacCore/Shell/AppMode.h"

namespace TarselMacCore::AppModes {

QString rawValue(AppMode mode)
{
    // This and the next four functions test for tarselBot alone, so a third mode would silently
    // get the teammates' value until the tests are extended.
    return mode == AppMode::tarselBot ? QStringLiteral("tarsel-bot") : QStringLiteral("teammates");
}

QString title(AppMode mode)
{
    return mode == AppMode::tarselBot ? QStringLiteral("Tarsel Bot") : QStringLiteral("Teammates");
}

QString tagline(AppMode mode)
{
    return mode == AppMode::tarselBot ? QStringLiteral("Hand over work. Tasks get done.")
                                      : QStringLiteral("Your crew, each with a role and a computer.");
}

QString symbol(AppMode mode)
{
    return mode == AppMode::tarselBot ? QStringLiteral("sparkles") : QStringLiteral("person.2");
}

QChar shortcutDigit(AppMode mode)
{
    return mode == AppMode::tarselBot ? u'1' : u'2';
}

AppMode fromStored(const std::optional<QString> &stored)
{
    return stored && *stored == u"tarsel-bot" ? AppMode::tarselBot : AppMode::teammates;
}

std::optional<AppMode> fromRawValue(const QString &text)
{
    // A mode is found only if it is listed in all; "Teammates" with a capital gives nothing.
    for (const AppMode mode : all) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

AppMode toggled(AppMode mode)
{
    return mode == AppMode::tarselBot ? AppMode::teammates : AppMode::tarselBot;
}

} // namespace TarselMacCore::AppModes
