#pragma once

#include "ZuzodozizOrir/Assistant/AssistantDriveRecords.h"

#include <QByteArray>
#include <QString>

namespace ZuzodozizOrir::AssistantDriveChecks {

// The forms of the assistant store's identifiers and blobs, tested before anything is sent and after
// anything is received. Pure; each answers true or false.

// 22 base64url characters that are the canonical text of exactly 16 bytes (event, thread, segment and
// key ids).
bool validAssistantEventID(const QString &text);
// 64 lower-case hexadecimal digits.
bool validDigest(const QString &text);
// 43 base64url characters: a Drive view or grant revision.
bool validRevisionToken(const QString &text);
// The canonical decimal text of an unsigned 64-bit number above 0.
bool validSegmentRevision(const QString &text);
// A version-1 key-wrap blob: 81 bytes beginning with the key-wrap magic and version.
bool validAssistantTTRK(const QByteArray &blob);
// A version-1 segment blob of 49 bytes to 5 MiB, beginning with the segment magic and version, that
// names `keyID` at 5..20.
bool validAssistantTTRS(const QByteArray &blob, const QString &keyID);
bool validAssistantSegmentRef(const NativeAssistantSegmentObject &segment);

// The base64url text (unpadded) of bytes; the lower-case hexadecimal SHA-256 of bytes.
QString base64Url(const QByteArray &bytes);
QString sha256Hex(const QByteArray &bytes);

} // namespace ZuzodozizOrir::AssistantDriveChecks
