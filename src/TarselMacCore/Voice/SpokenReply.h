#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// What the desktop's voice reads of a reply: its speakable text with links reduced to their text and
// emphasis and code marks removed. Nothing when nothing speakable is left.
namespace SpokenReply {

std::optional<QString> text(const QString &markdown);

} // namespace SpokenReply

} // namespace TarselMacCore
