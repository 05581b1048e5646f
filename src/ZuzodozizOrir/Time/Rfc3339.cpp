/*
 * Converts between RFC 3339 timestamps and QDateTime values in UTC. Parsing reads the
 * fixed-position fields first, then an optional fraction and a required zone, and gives no value
 * at the first rule that fails. Precision stops at milliseconds, and writing emits the UTC form
 * with "Z", so an original offset is not kept.
 */
#include "ZuzodozizOrir/Time/Rfc3339.h"

namespace ZuzodozizOrir::Rfc3339 {

namespace {

// Accepts ASCII digits only; QChar::isDigit would also let in digits of other scripts, which the
// arithmetic in digits() cannot convert.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads `count` ASCII digits at `pos`; -1 when any is not a digit or the text is too short.
int digits(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool at(QStringView text, qsizetype pos, char16_t expected)
{
    return pos < text.size() && text[pos] == expected;
}

QString padded(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    // YYYY-MM-DDTHH:MM:SS
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !at(text, 4, u'-') ||
        !at(text, 7, u'-') || !at(text, 10, u'T') || !at(text, 13, u':') || !at(text, 16, u':'))
        return std::nullopt;

    qsizetype pos = 19;
    int millisecond = 0;
    if (at(text, pos, u'.')) {
        ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        if (pos == start)
            return std::nullopt;
        // Uses exactly three places: missing ones count as zero and further ones are cut, not
        // rounded. ".5" gives 500 and ".1239" gives 123.
        for (qsizetype i = start; i < start + 3; ++i)
            millisecond = millisecond * 10 + (i < pos ? text[i].unicode() - u'0' : 0);
    }

    int offsetSeconds = 0;
    if (at(text, pos, u'Z')) {
        ++pos;
    } else if (at(text, pos, u'+') || at(text, pos, u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        const int offsetHours = digits(text, pos + 1, 2);
        const int offsetMinutes = digits(text, pos + 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || !at(text, pos + 3, u':') || offsetHours > 23 ||
            offsetMinutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" becomes -(18000 + 1800) = -19800
        // seconds.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    // QDate refuses dates such as 30 February and year 0. A leap second written as 60 is refused
    // as well.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time(hour, minute, second, millisecond);
    // The wall-clock time read as UTC, moved back by the offset: 10:00+02:00 is 08:00Z.
    const QDateTime instant = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!instant.isValid())
        return std::nullopt;
    // An offset can carry 0001-01-01T00:00:00+01:00 into year 0 and 9999-12-31T23:59:59-01:00 into
    // year 10000; neither instant has a four-digit text of its own, so neither is read.
    if (const int utcYear = instant.date().year(); utcYear < 1 || utcYear > 9999)
        return std::nullopt;
    return instant;
}

bool isValid(QStringView text)
{
    return parse(text).has_value();
}

// Converts to UTC before taking the fields apart, so the closing "Z" holds for any input zone. An
// invalid instant gives an empty string.
QString toString(const QDateTime &instant, Fraction fraction)
{
    if (!instant.isValid())
        return {};
    const QDateTime utc = instant.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    QString text = padded(date.year(), 4) + u'-' + padded(date.month(), 2) + u'-' + padded(date.day(), 2) +
                   u'T' + padded(time.hour(), 2) + u':' + padded(time.minute(), 2) + u':' +
                   padded(time.second(), 2);
    // The fraction is written with three digits even when it is zero: 7 ms becomes ".007".
    if (fraction == Fraction::milliseconds)
        text += u'.' + padded(time.msec(), 3);
    return text + u'Z';
}

} // namespace ZuzodozizOrir::Rfc3339
