#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>

// The plain equality of records: every field in declaration order, text compared as canonically
// equivalent Unicode ("Café" with a precomposed "é" equals "Cafe" + U+0301), and a hash that agrees.
//
// A record lists its fields once with ZUZODOZIZORIR_CANONICAL_FIELDS(a, b, c): the names are bound to
// the record's members by position, so a field added to the record and not to the list is a compile error.
// ZUZODOZIZORIR_CANONICAL_EQUALITY(Type) then gives `operator==` and `qHash` over those fields. A record
// that extends a base (the versioned cards) writes `canonicalFields()` itself as the base's fields
// followed by its own.
#define ZUZODOZIZORIR_CANONICAL_FIELDS(...)                                                                  \
    auto canonicalFields() const                                                                             \
    {                                                                                                        \
        const auto &[__VA_ARGS__] = *this;                                                                   \
        return std::tie(__VA_ARGS__);                                                                        \
    }

#define ZUZODOZIZORIR_CANONICAL_EQUALITY(Type)                                                               \
    bool operator==(const Type &other) const                                                                 \
    {                                                                                                        \
        return ::ZuzodozizOrir::CanonicalEquality::equal(*this, other);                                      \
    }                                                                                                        \
    friend size_t qHash(const Type &record, size_t seed = 0)                                                 \
    {                                                                                                        \
        return ::ZuzodozizOrir::CanonicalEquality::hash(record, seed);                                       \
    }

namespace ZuzodozizOrir::CanonicalEquality {

bool equalText(const QString &a, const QString &b);
// The hash of a text's canonical (NFD) form: canonically equivalent texts hash alike.
size_t hashText(const QString &text, size_t seed);

template <typename T>
concept Record = requires(const T &record)
{
    record.canonicalFields();
};

template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};
template <typename T> struct IsList : std::false_type {
};
template <typename T> struct IsList<QList<T>> : std::true_type {
};
template <typename T> struct IsVariant : std::false_type {
};
template <typename... Ts> struct IsVariant<std::variant<Ts...>> : std::true_type {
};

template <typename T> bool equal(const T &a, const T &b);
template <typename T> size_t hash(const T &value, size_t seed);

template <typename Tuple, std::size_t... I>
bool equalFields(const Tuple &a, const Tuple &b, std::index_sequence<I...>)
{
    return (equal(std::get<I>(a), std::get<I>(b)) && ...);
}

template <typename T> bool equal(const T &a, const T &b)
{
    if constexpr (std::is_same_v<T, QString>) {
        return equalText(a, b);
    } else if constexpr (Record<T>) {
        using Fields = std::remove_cvref_t<decltype(a.canonicalFields())>;
        return equalFields(a.canonicalFields(), b.canonicalFields(),
                           std::make_index_sequence<std::tuple_size_v<Fields>>());
    } else if constexpr (IsOptional<T>::value) {
        return a.has_value() == b.has_value() && (!a || equal(*a, *b));
    } else if constexpr (IsList<T>::value) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!equal(a[i], b[i]))
                return false;
        }
        return true;
    } else if constexpr (IsVariant<T>::value) {
        return a.index() == b.index() &&
               std::visit([&b](const auto &x) { return equal(x, std::get<std::decay_t<decltype(x)>>(b)); },
                          a);
    } else {
        return a == b;
    }
}

template <typename T> size_t hash(const T &value, size_t seed)
{
    using ::qHash; // Qt's overloads; a record's own qHash is still found through its namespace
    if constexpr (std::is_same_v<T, QString>) {
        return hashText(value, seed);
    } else if constexpr (Record<T>) {
        size_t result = seed;
        std::apply([&result](const auto &...field) { ((result = hash(field, result)), ...); },
                   value.canonicalFields());
        return result;
    } else if constexpr (IsOptional<T>::value) {
        return value ? hash(*value, qHash(1, seed)) : qHash(0, seed);
    } else if constexpr (IsList<T>::value) {
        size_t result = qHash(value.size(), seed);
        for (const auto &element : value)
            result = hash(element, result);
        return result;
    } else if constexpr (IsVariant<T>::value) {
        return std::visit([&value, seed](const auto &x) { return hash(x, qHash(value.index(), seed)); },
                          value);
    } else if constexpr (std::is_enum_v<T>) {
        return qHash(qint64(value), seed);
    } else if constexpr (std::is_same_v<T, bool>) {
        return qHash(int(value), seed);
    } else {
        return qHash(value, seed);
    }
}

} // namespace ZuzodozizOrir::CanonicalEquality
