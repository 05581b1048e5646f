#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir::Rfc3339 {

// Strict internet date-time (RFC 3339 section 5.6), the one date parser the records use.
// QDateTime::fromString(Qt::ISODate) accepts too much (missing seconds, a missing zone, a space for "T").
//
// Accepted, and nothing else: "YYYY-MM-DDTHH:MM:SS", an optional "." with one or more digits, then "Z" or
// "+HH:MM" / "-HH:MM". Digits are ASCII; "T" and "Z" upper-case; the date must exist in the calendar,
// hours 00-23, minutes and seconds 00-59 (no leap second), offsets up to 23:59. Fractions are honoured to
// the millisecond and further digits are ignored. The instant is returned in UTC, and only when its UTC
// year is 0001-9999, so that every instant read can be written again (and read back).
std::optional<QDateTime> parse(QStringView text);
bool isValid(QStringView text);

enum class Fraction {
    milliseconds, // 2024-08-07T03:06:40.000Z (what JavaScript's toISOString() writes)
    none,         // 2024-08-07T03:06:40Z (milliseconds dropped)
};

// The instant in UTC with a "Z", four-digit year. An invalid QDateTime gives the empty text.
QString toString(const QDateTime &instant, Fraction fraction = Fraction::milliseconds);

} // namespace ZuzodozizOrir::Rfc3339
