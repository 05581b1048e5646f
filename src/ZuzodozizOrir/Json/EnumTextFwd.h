#pragma once

// What a record's header needs to give an enumeration its text names: the declaration of the table that
// it specialises (the table's form is in EnumText.h). The functions that read the tables stay in
// EnumText.h, which the sources that convert names include: the headers of records are included by most
// sources, and an edit of those functions should rebuild only what uses them.

#include <array>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

template <typename E> struct EnumText;

} // namespace ZuzodozizOrir
