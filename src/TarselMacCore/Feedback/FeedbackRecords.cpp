/*
 * Turns feedback enums into wire words and display labels, and JSON objects into feedback records.
 * The record readers take ids through FlexibleString, which brings strings and numbers to one text
 * form, and dates through feedbackInstant, which builds on the same type. Required fields throw
 * when they cannot be read, while the lenient ones fall back to a default, so one odd optional
 * field does not cost the whole record.
 */
#include "TarselMacCore/Feedback/FeedbackRecords.h"

#include "TarselMacCore/Transport/RecordObject.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;
using ZuzodozizOrir::DecodingError;

namespace {

// Beyond this an epoch-millisecond figure is no date at all.
constexpr double latestMs = 8.64e15;

} // namespace

QString toString(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("bug") : QStringLiteral("request");
}

QString label(FeedbackKind kind)
{
    return kind == FeedbackKind::bug ? QStringLiteral("Bug report") : QStringLiteral("Feature request");
}

std::optional<FeedbackKind> feedbackKindFromString(const QString &text)
{
    if (text == u"request")
        return FeedbackKind::request;
    if (text == u"bug")
        return FeedbackKind::bug;
    return std::nullopt;
}

QString toString(FeedbackStatus status)
{
    switch (status) {
    case FeedbackStatus::open:
        return QStringLiteral("open");
    case FeedbackStatus::planned:
        return QStringLiteral("planned");
    case FeedbackStatus::inProgress:
        return QStringLiteral("in-progress");
    case FeedbackStatus::done:
        return QStringLiteral("done");
    case FeedbackStatus::declined:
        return QStringLiteral("declined");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new status is not handled.
    return {};
}

QString label(FeedbackStatus status)
{
    switch (status) {
    case FeedbackStatus::open:
        return QStringLiteral("Open");
    case FeedbackStatus::planned:
        return QStringLiteral("Planned");
    case FeedbackStatus::inProgress:
        return QStringLiteral("In progress");
    case FeedbackStatus::done:
        return QStringLiteral("Done");
    case FeedbackStatus::declined:
        return QStringLiteral("Declined");
    }
    return {};
}

// Searches by the words toString gives, so both directions stay in step. The match is exact:
// "in-progress" is found, "In progress" is not. A new status must be added to this list too, or
// its word reads as unknown.
std::optional<FeedbackStatus> feedbackStatusFromString(const QString &text)
{
    for (FeedbackStatus status : {FeedbackStatus::open, FeedbackStatus::planned, FeedbackStatus::inProgress,
                                  FeedbackStatus::done, FeedbackStatus::declined}) {
        if (toString(status) == text)
            return status;
    }
    return std::nullopt;
}

// The wire word for newest is "new", not the enumerator's name.
QString toString(FeedbackSort sort)
{
    return sort == FeedbackSort::top ? QStringLiteral("top") : QStringLiteral("new");
}

FlexibleString FlexibleString::fromJson(const nlohmann::json &json)
{
    if (json.is_string())
        return {Json::readString(json)};
    if (json.is_number_integer()) {
        // The library counts unsigned values as integers as well. Without this test
        // 9223372036854775808 would turn negative in the conversion to qint64 and yield a wrong
        // id.
        if (json.is_number_unsigned() && json.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw DecodingError::dataCorrupted(QStringLiteral("The id is past the 64-bit range."));
        return {QString::number(json.get<qint64>())};
    }
    if (json.is_number_float()) {
        const double value = json.get<double>();
        if (!std::isfinite(value))
            throw DecodingError::dataCorrupted(QStringLiteral("The id is not a finite number."));
        // A whole number is written without a fraction, so 42.0 gives the same id as 42. The range
        // test must come before the cast, as converting a double outside the range of qint64 is
        // undefined.
        if (value == std::trunc(value)) {
            // -2^63 is exact; +2^63 is past the range.
            if (value < -9223372036854775808.0 || value >= 9223372036854775808.0)
                throw DecodingError::dataCorrupted(QStringLiteral("The id is past the 64-bit range."));
            return {QString::number(qint64(value))};
        }
        // The shortest form of a double fits well within 64 characters. to_chars writes no
        // terminator, so the length is taken from the returned pointer.
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        return {QString::fromLatin1(buffer, written.ptr - buffer)};
    }
    throw DecodingError::typeMismatch(QStringLiteral("a string or a number"), Json::describeType(json));
}

// A number and a string of its digits take the same path, since both arrive here as text. A
// missing or unreadable value ends as nullopt.
std::optional<QDateTime> feedbackInstant(const nlohmann::json &object, std::string_view key)
{
    const auto read = Json::attempt<FlexibleString>(object, key);
    if (!read.value)
        return std::nullopt;
    const QString &text = read.value->value;
    const QByteArray latin = text.toLatin1();
    double milliseconds = 0;
    const auto parsed = std::from_chars(latin.constData(), latin.constData() + latin.size(), milliseconds);
    // The number must use up the whole text. A date such as 2024-05-01T10:00:00Z also starts with
    // digits, but parsing stops at the first hyphen after 2024, so it goes on to the date-time
    // parser.
    if (!latin.isEmpty() && parsed.ec == std::errc() && parsed.ptr == latin.constData() + latin.size() &&
        text.size() == latin.size()) {
        // from_chars accepts words such as "inf" and "nan", so a finite check is needed before the
        // range test and the cast.
        if (!std::isfinite(milliseconds) || std::abs(milliseconds) > latestMs)
            return std::nullopt;
        // Fractions round down, before 1970 too: 1500.7 becomes 1500 and -0.5 becomes -1.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(milliseconds)), QTimeZone::utc());
    }
    return ZuzodozizOrir::Rfc3339::parse(text);
}

FeedbackRequest FeedbackRequest::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    FeedbackRequest request;
    request.id = Json::required<FlexibleString>(json, "id").value;
    request.title = Json::required<QString>(json, "title");
    request.body = Json::lenient<QString>(json, "body").value_or(QString());
    // A missing status keeps the member's default and an unknown word becomes open, so a status
    // added on the server later still gives a readable request.
    if (const auto status = Json::lenient<QString>(json, "status"))
        request.status = feedbackStatusFromString(*status).value_or(FeedbackStatus::open);
    // Negative counts are raised to 0, which keeps the rule stated for the field.
    request.votes = std::max<qint64>(0, Json::lenient<qint64>(json, "votes").value_or(0));
    request.votedByMe = Json::lenient<bool>(json, "votedByMe").value_or(false);
    request.author = Json::lenient<QString>(json, "author").value_or(QString());
    request.createdAt = feedbackInstant(json, "createdAt");
    return request;
}

FeedbackMineItem FeedbackMineItem::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    FeedbackMineItem item;
    item.id = Json::required<FlexibleString>(json, "id").value;
    // An absent or unknown kind ends as a request, in the same way as the status below ends as
    // open.
    if (const auto kind = Json::lenient<QString>(json, "kind"))
        item.kind = feedbackKindFromString(*kind).value_or(FeedbackKind::request);
    item.title = Json::required<QString>(json, "title");
    if (const auto status = Json::lenient<QString>(json, "status"))
        item.status = feedbackStatusFromString(*status).value_or(FeedbackStatus::open);
    item.createdAt = feedbackInstant(json, "createdAt");
    return item;
}

FeedbackVote FeedbackVote::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    // Nothing falls back here: the answer overwrites the count already on screen, so a default
    // would show a made-up figure.
    return {Json::required<qint64>(json, "votes"), Json::required<bool>(json, "votedByMe")};
}

} // namespace TarselMacCore
