#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir::Base64 {

// Standard base64 (RFC 4648 section 4: "A-Z a-z 0-9 + /", "=" padding) with no tolerance: the length must
// be a multiple of four, padding may only close the text, and any other character (a line break, a space,
// the URL-safe "-" or "_") makes the whole text invalid, and so do spare bits that are not zero (the bits
// of the last character beyond the final byte: "YR==" is refused, only "YQ==" reads as "a"), so one byte
// string has exactly one text. The empty text decodes to no bytes.
// Qt's own decoder skips what it does not know, which is why records use this one.
std::optional<QByteArray> decode(QStringView text);
std::optional<QByteArray> decode(QByteArrayView text);

// Standard base64 with padding and no line breaks.
QString encode(QByteArrayView bytes);

} // namespace ZuzodozizOrir::Base64
