/*
 * Checks JSON values and converts them to C++ and Qt types, looks up keys in objects, and parses
 * and prints whole documents. The typed readers test the JSON type first and report a wrong one
 * through mismatch; the text-based ones, such as readUrl and readUuid, build on readString and
 * then judge the content. Errors start here without a path, since a value alone does not tell its
 * place.
 */
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Logging.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>
#include <limits>
#include <mutex>

namespace ZuzodozizOrir::Json {

namespace {

// 2 to the power 63, one more than the largest qint64. A double holds this power of two exactly,
// which it cannot do for the largest qint64 itself.
constexpr double twoToThe63 = 9223372036854775808.0;

[[noreturn]] void mismatch(QStringView expected, const Value &value)
{
    if (value.is_null())
        throw DecodingError::valueNotFound(expected);
    throw DecodingError::typeMismatch(expected, describeType(value));
}

std::string keyString(std::string_view key)
{
    return std::string(key);
}

} // namespace

// The index is prepended before the key, so an error at "name" in element 2 of "bots" is logged at
// "bots[2].name".
void logDroppedElement(std::string_view key, qsizetype index, const DecodingError &error)
{
    // Records are read on any thread; one limit serves them all.
    static std::mutex guard;
    static LogRateLimit limit(droppedElementLinesPerMinute, 60'000);
    qint64 held = 0;
    {
        // The lock covers only the call on the shared limit; building and writing the line happen
        // after it is released, so a slow log does not hold up other threads here.
        const std::lock_guard<std::mutex> lock(guard);
        if (!limit.allow(held))
            return;
    }
    // The path names keys and places only, and descriptions never quote a received value.
    const QString reason = loggable(error.prependingIndex(index).prependingKey(key).message());
    if (held == 0)
        qCWarning(lcJson, "left out an element of a list it could not read: %s", qUtf8Printable(reason));
    else
        qCWarning(lcJson, "left out an element of a list it could not read: %s (and %lld more not logged)",
                  qUtf8Printable(reason), static_cast<long long>(held));
}

QString describeType(const Value &value)
{
    switch (value.type()) {
    case Value::value_t::null:
        return QStringLiteral("null");
    case Value::value_t::boolean:
        return QStringLiteral("a boolean");
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
        return QStringLiteral("a whole number");
    case Value::value_t::number_float:
        return QStringLiteral("a fractional number");
    case Value::value_t::string:
        return QStringLiteral("a string");
    case Value::value_t::array:
        return QStringLiteral("an array");
    case Value::value_t::object:
        return QStringLiteral("an object");
    case Value::value_t::binary:
    case Value::value_t::discarded:
        break;
    }
    return QStringLiteral("an unsupported value");
}

const Value &expectObject(const Value &value)
{
    if (!value.is_object())
        mismatch(u"an object", value);
    return value;
}

const Value &expectArray(const Value &value)
{
    if (!value.is_array())
        mismatch(u"an array", value);
    return value;
}

QString readString(const Value &value)
{
    if (!value.is_string())
        mismatch(u"a string", value);
    const std::string &text = value.get_ref<const std::string &>();
    // QString::fromUtf8 takes a leading U+FEFF for a byte order mark and drops it; here it is a character of
    // the string, kept so that the rules refusing format characters see it ("\ufeffuser-1" is not "user-1").
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool readBool(const Value &value)
{
    if (!value.is_boolean())
        mismatch(u"a boolean", value);
    return value.get<bool>();
}

double readNumber(const Value &value)
{
    if (!value.is_number())
        mismatch(u"a number", value);
    return value.get<double>();
}

qint64 readInteger(const Value &value, IntegerForm form)
{
    // is_number_integer() is also true for unsigned values, so those are kept out here and get
    // their range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw DecodingError::typeMismatch(u"a whole number that fits in 64 bits", u"a larger number");
        return qint64(unsignedValue);
    }
    if (value.is_number_float() && form == IntegerForm::integralValue) {
        const double number = value.get<double>();
        // 3.0 is accepted as 3 and 3.5 is refused. Infinity needs the isfinite test: trunc leaves
        // it unchanged, so the comparison alone would let it through.
        if (!std::isfinite(number) || std::trunc(number) != number)
            throw DecodingError::typeMismatch(u"a whole number", u"a fractional number");
        // The lower bound is itself a valid qint64 and the upper one is not, hence < on one side
        // and >= on the other. Casting a double outside this range is undefined behaviour.
        if (number < -twoToThe63 || number >= twoToThe63)
            throw DecodingError::typeMismatch(u"a whole number that fits in 64 bits", u"a larger number");
        return qint64(number);
    }
    mismatch(u"a whole number", value);
}

int readInt(const Value &value, IntegerForm form)
{
    const qint64 wide = readInteger(value, form);
    // 2147483648 passes the wide read and is refused here instead of being cut down to a negative
    // int.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        throw DecodingError::typeMismatch(u"a whole number that fits in 32 bits", u"a larger number");
    return int(wide);
}

QByteArray readBase64(const Value &value)
{
    const QString text = readString(value);
    if (auto bytes = Base64::decode(text))
        return *bytes;
    throw DecodingError::dataCorrupted(QStringLiteral("Expected standard base64 text."));
}

QUrl readUrl(const Value &value)
{
    const QString text = readString(value);
    // Strict mode leaves a malformed URL invalid instead of repairing it. Only the syntax is
    // judged here, not the scheme.
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw DecodingError::dataCorrupted(QStringLiteral("Invalid URL string."));
    return url;
}

QUuid readUuid(const Value &value)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const QString text = readString(value);
    // QUuid::fromString also takes text in braces and answers bad text with a null id instead of
    // an error, so the pattern first admits only the plain 8-4-4-4-12 form.
    if (!pattern.match(text).hasMatch())
        throw DecodingError::dataCorrupted(QStringLiteral("Attempted to decode a UUID from invalid text."));
    return QUuid::fromString(text);
}

QDateTime readRfc3339(const Value &value)
{
    const QString text = readString(value);
    if (auto instant = Rfc3339::parse(text))
        return *instant;
    throw DecodingError::dataCorrupted(QStringLiteral("Expected an RFC 3339 date-time."));
}

DecodingError unrecognisedEnumValue(std::string_view typeName)
{
    return DecodingError::dataCorrupted(QStringLiteral("Cannot initialize ") +
                                        QString::fromLatin1(typeName.data(), qsizetype(typeName.size())) +
                                        QStringLiteral(" from an unrecognised text."));
}

// A missing key gives nullptr, while a key set to null gives a pointer to a null value. The
// pointer refers into the object and must not be used once the object is gone or that entry is
// removed.
const Value *find(const Value &object, std::string_view key)
{
    expectObject(object);
    const auto it = object.find(keyString(key));
    if (it == object.end())
        return nullptr;
    return &*it;
}

Presence presence(const Value &object, std::string_view key)
{
    // Unlike find(), a value that is not an object does not throw here; it counts as having no
    // keys.
    if (!object.is_object())
        return Presence::missing;
    const Value *value = find(object, key);
    if (!value)
        return Presence::missing;
    return value->is_null() ? Presence::null : Presence::present;
}

bool contains(const Value &object, std::string_view key)
{
    return object.is_object() && object.contains(keyString(key));
}

std::optional<std::string> firstUnknownKey(const Value &object,
                                           std::initializer_list<std::string_view> allowed)
{
    expectObject(object);
    for (const auto &item : object.items()) {
        const std::string &key = item.key();
        bool known = false;
        for (const auto &candidate : allowed) {
            if (candidate == key) {
                known = true;
                break;
            }
        }
        if (!known)
            return key;
    }
    return std::nullopt;
}

// The offending key is not named: the caller's description is the whole message.
void rejectUnknownKeys(const Value &object, std::initializer_list<std::string_view> allowed,
                       const QString &description)
{
    if (firstUnknownKey(object, allowed))
        throw DecodingError::dataCorrupted(description);
}

std::optional<Value> parse(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const char *begin = bytes.data();
    // With exceptions off, bad input comes back as a discarded value. The text null is valid JSON,
    // so it yields an optional that holds a null value, not an empty optional.
    Value value = Value::parse(begin, begin + bytes.size(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Value parseOrThrow(QByteArrayView bytes)
{
    if (auto value = parse(bytes))
        return std::move(*value);
    throw DecodingError::dataCorrupted(QStringLiteral("The given data was not valid JSON."));
}

QByteArray serialize(const Value &value)
{
    // Compact output with non-ASCII text left as UTF-8. The replace handler writes U+FFFD for
    // invalid UTF-8, where the default handler would throw.
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace ZuzodozizOrir::Json
