#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TarselMacCore {

// The main window's two modes: the hosted web bot and the native workspace of teammates.
enum class AppMode { tarselBot, teammates };

namespace AppModes {

inline constexpr std::array all{AppMode::tarselBot, AppMode::teammates};
// The preferences key; the value stored is the raw text.
inline const QString storageKey = QStringLiteral("com.tarsel.TarselMac.appMode");
inline constexpr AppMode defaultMode = AppMode::teammates;

QString rawValue(AppMode mode);
QString title(AppMode mode);
QString tagline(AppMode mode);
// The system symbol's name.
QString symbol(AppMode mode);
// The digit of its shortcut (Ctrl+Meta with it).
QChar shortcutDigit(AppMode mode);
// Exactly "tarsel-bot" gives the web bot; anything else, or nothing, the teammates.
AppMode fromStored(const std::optional<QString> &stored);
// The mode whose raw value is exactly `text`.
std::optional<AppMode> fromRawValue(const QString &text);
AppMode toggled(AppMode mode);

} // namespace AppModes

} // namespace TarselMacCore
