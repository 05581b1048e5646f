#pragma once

#include <QString>
#include <QStringView>

namespace ZuzodozizOrir::CompanionTokens {

// Text forms shared by the invitation, the pairing exchange and the device credentials.

// Exactly 43 characters of A-Z a-z 0-9 "_" "-" (an unpadded base64url of 32 bytes).
bool isToken43(QStringView text);
// A UUID in the 8-4-4-4-12 hexadecimal form, either letter case, without braces.
bool isUuid(QStringView text);
// Exactly 64 characters of 0-9 a-f.
bool isLowerHex64(QStringView text);
// 1 to 200 characters: a letter or digit, then letters, digits, ".", "_", ":" or "-".
bool isDeviceId(QStringView text);
// "zuv_" + 43 characters of unpadded base64url of 32 secure random bytes.
QString newDeviceToken();
// SHA-256 of the text's UTF-8 bytes in lower-case hexadecimal.
QString sha256Hex(QStringView text);

} // namespace ZuzodozizOrir::CompanionTokens
