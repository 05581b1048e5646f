#pragma once

// Writing records to nlohmann::json: the mirror of JsonReaders.h.
//
//     nlohmann::json Message::toJson() const
//     {
//         nlohmann::json object = nlohmann::json::object();
//         Json::put(object, "id", id);                // required: always written
//         Json::putIfPresent(object, "text", text);   // optional: written only when present
//         return object;
//     }
//
// Nothing here ever writes null: an absent optional leaves its key out. Json::write<T> converts the same
// types that Json::Decode<T> reads (QString, bool, double, qint64, int, QByteArray as base64, QUrl,
// QUuid without braces in lower case, QDateTime as RFC 3339 with milliseconds in UTC, QList<T>, TextEnum
// names, and any record with `nlohmann::json toJson() const`).

#include "ZuzodozizOrir/Json/EnumText.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace ZuzodozizOrir::Json {

template <typename T>
concept HasToJson = requires(const T &value)
{
    {
        value.toJson()
        } -> std::same_as<nlohmann::json>;
};

nlohmann::json write(const QString &value);
nlohmann::json write(bool value);
// Integral values up to 2^53 are written as integer tokens (1723000000000, not 1723000000000.0); other
// values as the shortest round-tripping decimal. A non-finite number has no JSON form: it is a programming
// error, asserted in debug builds and written as 0.
nlohmann::json write(double value);
nlohmann::json write(qint64 value);
nlohmann::json write(int value);
nlohmann::json write(const QByteArray &value);
nlohmann::json write(const QUrl &value);
nlohmann::json write(const QUuid &value);
nlohmann::json write(const QDateTime &value);

template <TextEnum E> nlohmann::json write(E value)
{
    return write(enumToString(value));
}

template <HasToJson T> nlohmann::json write(const T &value)
{
    return value.toJson();
}

template <typename T> nlohmann::json write(const QList<T> &values)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto &value : values)
        array.push_back(write(value));
    return array;
}

template <typename T> void put(nlohmann::json &object, std::string_view key, const T &value)
{
    object[std::string(key)] = write(value);
}

template <typename T>
void putIfPresent(nlohmann::json &object, std::string_view key, const std::optional<T> &value)
{
    if (value)
        object[std::string(key)] = write(*value);
}

} // namespace ZuzodozizOrir::Json
