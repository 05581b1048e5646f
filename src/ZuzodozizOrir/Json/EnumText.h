#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace ZuzodozizOrir {

// Text names of an `enum class`, declared once as a table so that toString/fromString, JSON reading and
// JSON writing all agree. Specialise next to the enumeration:
//
//     template <> struct EnumText<SeedAnswerStatus> {
//         static constexpr std::string_view typeName = "SeedAnswerStatus";
//         static constexpr std::array names{
//             std::pair{SeedAnswerStatus::recorded, std::string_view("recorded")}, ...};
//     };
//
// Names are ASCII and matched exactly (case-sensitive). For ASCII, code-unit equality and canonical
// equivalence agree, so no normalisation is needed here. An enumeration that is read leniently has an
// `unknown` case and maps unrecognised text to it itself; enumFromString never guesses.
//
// A record's header includes EnumTextFwd.h for the specialisation; what converts names includes this.

template <typename E>
concept TextEnum = std::is_enum_v<E> && requires
{
    EnumText<E>::names;
    EnumText<E>::typeName;
};

template <TextEnum E> QString enumToString(E value)
{
    for (const auto &[candidate, name] : EnumText<E>::names) {
        if (candidate == value)
            return QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    return {};
}

template <TextEnum E> std::optional<E> enumFromString(QStringView text)
{
    for (const auto &[candidate, name] : EnumText<E>::names) {
        if (text == QLatin1String(name.data(), qsizetype(name.size())))
            return candidate;
    }
    return std::nullopt;
}

} // namespace ZuzodozizOrir

namespace ZuzodozizOrir {

// The toString/fromString pair of every TextEnum: toString(status), fromString<SeedAnswerStatus>(text).
template <TextEnum E> QString toString(E value)
{
    return enumToString(value);
}

template <TextEnum E> std::optional<E> fromString(QStringView text)
{
    return enumFromString<E>(text);
}

} // namespace ZuzodozizOrir
