#pragma once

// Reading records from nlohmann::json.
//
// Every record's `static T fromJson(const nlohmann::json &)` is written with these readers so that the
// whole system decodes by the same rules:
//
//   Json::required<T>(object, "key")   missing -> keyNotFound, null -> valueNotFound, wrong type -> throws
//   Json::optional<T>(object, "key")   missing or null -> std::nullopt, wrong type -> throws
//   Json::lenient<T>(object, "key")    any failure -> std::nullopt (never throws)
//   Json::attempt<T>(object, "key")    like lenient, but also says whether the key was missing, null or
//                                      present, for records that flag what they had to drop
//   Json::lossyList<T>(object, "key")  missing or null -> empty; not an array -> throws; elements that
//                                      fail are skipped, the rest kept in order
//   Json::rejectUnknownKeys(...)        strict records (receipts, versioned cards) refuse extra keys
//
// A value is converted by Json::Decode<T>, which knows:
//   QString      a JSON string (never a number or bool)
//   bool         JSON true/false only (never 0/1)
//   double       any JSON number (never a bool)
//   qint64, int  a JSON number with an integral value: 2 and 2.0 are read as 2, 2.5 is refused, and so is
//                a value outside the type's range (no silent wrap or rounding)
//   QByteArray   a string of strict standard base64 (see Encoding/Base64.h)
//   QUrl         a string that parses as a URL in strict mode. Rules that judge the text as typed read a
//                QString first and build the QUrl themselves.
//   QUuid        a string in the 8-4-4-4-12 form without braces (either letter case)
//   QDateTime    a strict RFC 3339 string (see Time/Rfc3339.h), returned in UTC
//   QList<T>     an array whose every element decodes (one bad element refuses the list)
//   std::optional<T>  null -> std::nullopt, else T
//   enums        any TextEnum (Json/EnumText.h), by exact name
//   records      any type with `static T fromJson(const nlohmann::json &)`
//
// Errors are DecodingError; each reader adds its key or index to the error's path on the way out.
// For a reader of your own, pass any `T(const nlohmann::json &)` callable to the *With variants.

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/EnumText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ZuzodozizOrir::Json {

using Value = nlohmann::json;

// "null", "a boolean", "a whole number", "a fractional number", "a string", "an array", "an object".
QString describeType(const Value &value);

// ---- Single values ---------------------------------------------------------------------------------

// The value itself when it is an object (or array); throws valueNotFound for null, typeMismatch otherwise.
const Value &expectObject(const Value &value);
const Value &expectArray(const Value &value);

QString readString(const Value &value);
bool readBool(const Value &value);
double readNumber(const Value &value);

enum class IntegerForm {
    integralValue, // 2 and 2.0 both read as 2 (JSON does not tell them apart for most producers)
    integerToken,  // only a number written without fraction or exponent
};
qint64 readInteger(const Value &value, IntegerForm form = IntegerForm::integralValue);
int readInt(const Value &value, IntegerForm form = IntegerForm::integralValue);

QByteArray readBase64(const Value &value);
QUrl readUrl(const Value &value);
QUuid readUuid(const Value &value);
QDateTime readRfc3339(const Value &value);

template <typename T>
concept HasFromJson = requires(const Value &value)
{
    {
        T::fromJson(value)
        } -> std::same_as<T>;
};

template <typename T> struct Decode;

template <> struct Decode<QString> {
    static QString read(const Value &v) { return readString(v); }
};
template <> struct Decode<bool> {
    static bool read(const Value &v) { return readBool(v); }
};
template <> struct Decode<double> {
    static double read(const Value &v) { return readNumber(v); }
};
template <> struct Decode<qint64> {
    static qint64 read(const Value &v) { return readInteger(v); }
};
template <> struct Decode<int> {
    static int read(const Value &v) { return readInt(v); }
};
template <> struct Decode<QByteArray> {
    static QByteArray read(const Value &v) { return readBase64(v); }
};
template <> struct Decode<QUrl> {
    static QUrl read(const Value &v) { return readUrl(v); }
};
template <> struct Decode<QUuid> {
    static QUuid read(const Value &v) { return readUuid(v); }
};
template <> struct Decode<QDateTime> {
    static QDateTime read(const Value &v) { return readRfc3339(v); }
};

template <typename T> T read(const Value &value)
{
    return Decode<T>::read(value);
}

// Reads every element with `reader`; the failing element's index is added to the error.
template <typename Reader>
auto readListWith(const Value &value, Reader &&reader) -> QList<std::invoke_result_t<Reader, const Value &>>
{
    expectArray(value);
    QList<std::invoke_result_t<Reader, const Value &>> result;
    result.reserve(qsizetype(value.size()));
    qsizetype index = 0;
    for (const auto &element : value) {
        try {
            result.append(std::invoke(reader, element));
        } catch (const DecodingError &error) {
            throw error.prependingIndex(index);
        }
        ++index;
    }
    return result;
}

template <typename T> struct Decode<QList<T>> {
    static QList<T> read(const Value &v) { return readListWith(v, &Decode<T>::read); }
};

template <typename T> struct Decode<std::optional<T>> {
    static std::optional<T> read(const Value &v)
    {
        if (v.is_null())
            return std::nullopt;
        return Decode<T>::read(v);
    }
};

DecodingError unrecognisedEnumValue(std::string_view typeName);

template <TextEnum E> struct Decode<E> {
    static E read(const Value &v)
    {
        if (auto value = enumFromString<E>(readString(v)))
            return *value;
        throw unrecognisedEnumValue(EnumText<E>::typeName);
    }
};

template <HasFromJson T> struct Decode<T> {
    static T read(const Value &v) { return T::fromJson(v); }
};

// ---- Fields of an object -----------------------------------------------------------------------------

enum class Presence { missing, null, present };

// Whether `key` is in `object` and holds null. A value that is not an object has no keys (missing).
Presence presence(const Value &object, std::string_view key);
bool contains(const Value &object, std::string_view key);

// The value under `key`, or nullptr when missing. Throws when `object` is not an object.
const Value *find(const Value &object, std::string_view key);

template <typename Reader>
auto requiredWith(const Value &object, std::string_view key, Reader &&reader)
    -> std::invoke_result_t<Reader, const Value &>
{
    const Value *value = find(object, key);
    if (!value)
        throw DecodingError::keyNotFound(key).prependingKey(key);
    try {
        return std::invoke(reader, *value);
    } catch (const DecodingError &error) {
        throw error.prependingKey(key);
    }
}

template <typename Reader>
auto optionalWith(const Value &object, std::string_view key, Reader &&reader)
    -> std::optional<std::invoke_result_t<Reader, const Value &>>
{
    const Value *value = find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    try {
        return std::invoke(reader, *value);
    } catch (const DecodingError &error) {
        throw error.prependingKey(key);
    }
}

// The outcome of a read that must not fail the record.
template <typename T> struct Attempt {
    Presence presence = Presence::missing;
    std::optional<T> value;
    std::optional<DecodingError> error; // why a present value was not read

    // The key held a non-null value that could not be read.
    bool isMalformed() const { return presence == Presence::present && !value; }
    // The key was there (null included) but gave no value.
    bool isNullOrMalformed() const { return presence != Presence::missing && !value; }
};

template <typename Reader>
auto attemptWith(const Value &object, std::string_view key, Reader &&reader)
    -> Attempt<std::invoke_result_t<Reader, const Value &>>
{
    Attempt<std::invoke_result_t<Reader, const Value &>> result;
    if (!object.is_object())
        return result;
    result.presence = presence(object, key);
    if (result.presence != Presence::present)
        return result;
    try {
        result.value = std::invoke(reader, *find(object, key));
    } catch (const DecodingError &error) {
        result.error = error.prependingKey(key);
    }
    return result;
}

template <typename T> T required(const Value &object, std::string_view key)
{
    return requiredWith(object, key, &Decode<T>::read);
}

template <typename T> std::optional<T> optional(const Value &object, std::string_view key)
{
    return optionalWith(object, key, &Decode<T>::read);
}

template <typename T> Attempt<T> attempt(const Value &object, std::string_view key)
{
    return attemptWith(object, key, &Decode<T>::read);
}

template <typename T> std::optional<T> lenient(const Value &object, std::string_view key)
{
    return attempt<T>(object, key).value;
}

// Writes one log line for an element that a lossy list left out: the list, the element's place and why it
// was refused (never its content). At most `droppedElementLinesPerMinute` such lines a minute; the lines held
// back are counted in the next one.
inline constexpr int droppedElementLinesPerMinute = 20;
void logDroppedElement(std::string_view key, qsizetype index, const DecodingError &error);

// Missing or null: empty list. Present but not an array: throws. Elements that fail are left out and
// logged (logDroppedElement), the others kept in order.
template <typename T> QList<T> lossyList(const Value &object, std::string_view key)
{
    const Value *value = find(object, key);
    if (!value || value->is_null())
        return {};
    try {
        expectArray(*value);
    } catch (const DecodingError &error) {
        throw error.prependingKey(key);
    }
    QList<T> result;
    qsizetype index = 0;
    for (const auto &element : *value) {
        try {
            result.append(Decode<T>::read(element));
        } catch (const DecodingError &error) {
            // A lossy list drops what it cannot read; the rest of the record still loads, and the log says
            // what was left out, so that a list read as empty is never a mystery.
            logDroppedElement(key, index, error);
        }
        ++index;
    }
    return result;
}

// ---- Strict keys -----------------------------------------------------------------------------------

// The first key of `object` (in the object's iteration order) that is not in `allowed`.
std::optional<std::string> firstUnknownKey(const Value &object,
                                           std::initializer_list<std::string_view> allowed);

// Throws DecodingError::dataCorrupted(description) at the object's own path when it holds a key outside
// `allowed`. Call before reading any value.
void rejectUnknownKeys(const Value &object, std::initializer_list<std::string_view> allowed,
                       const QString &description);

// ---- JSON text -------------------------------------------------------------------------------------

// Parses JSON text (UTF-8, strictly validated; a top-level scalar such as `true` or `null` is allowed).
// std::nullopt for malformed text.
std::optional<Value> parse(QByteArrayView bytes);
// As parse(), but throws DecodingError::dataCorrupted("The given data was not valid JSON.").
Value parseOrThrow(QByteArrayView bytes);

// Compact UTF-8 JSON text.
QByteArray serialize(const Value &value);

// Parses and decodes in one step: decode<Message>(body).
template <typename T> T decode(QByteArrayView bytes)
{
    return Decode<T>::read(parseOrThrow(bytes));
}

} // namespace ZuzodozizOrir::Json
