#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir::CardV0Timestamp {

// Card times are RFC 3339 texts kept as received; an instant is computed only to judge or on request.

// "2024-08-07T03:06:40.000Z": UTC, always three digits of milliseconds.
QString string(const QDateTime &instant);
// The instant of a card time ("Z" or a "+HH:MM" offset, with or without a fraction); nothing otherwise.
std::optional<QDateTime> date(QStringView text);
// Whether the reader accepts the text as a card time: the strict internet date-time form (upper-case
// "T" and "Z", seconds required, offsets with a colon) that also names a real instant.
bool isValid(QStringView text);

} // namespace ZuzodozizOrir::CardV0Timestamp
