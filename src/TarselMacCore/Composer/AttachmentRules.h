#pragma once

#include "TarselMacCore/Composer/ComposerAttachment.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore::AttachmentRules {

inline constexpr qint64 maxImageBytes = 10'485'760;
inline constexpr qint64 maxInlineTextBytes = 524'288;
inline constexpr int maxAttachments = 10;

// What to do with one file the user attaches.
struct Plan {
    enum class Kind { uploadImage, reject, inlineText, path };
    Kind kind = Kind::reject;
    QString text; // uploadImage: the MIME type; reject: the sentence for the user

    static Plan uploadImage(QString mime) { return {Kind::uploadImage, std::move(mime)}; }
    static Plan reject(QString sentence) { return {Kind::reject, std::move(sentence)}; }
    static Plan inlineText() { return {Kind::inlineText, {}}; }
    static Plan path() { return {Kind::path, {}}; }
    bool operator==(const Plan &) const = default;
};

// The MIME type of an image extension (lower case), or nothing.
std::optional<QString> imageMime(const QString &extension);
// Whether the MIME type is one that `imageMime` gives.
bool isImageMime(const QString &mime);
// Images are uploaded, small text files go inline, anything else travels as a path only to a server on
// this computer, which can read the user's disk.
Plan plan(const QString &name, qint64 size, bool serverIsOnThisComputer);
// The fixed text extensions, then the system's MIME database: a type that inherits plain text or JSON.
bool isText(const QString &extension);
// The origin's host is a loopback name.
bool serverIsOnThisComputer(const QString &origin);
// "512 B", "1.5 KB", "10.0 MB".
QString size(qint64 bytes);
// The chip label of an attachment.
QString label(const ComposerAttachment &attachment);

// Text safe inside a double-quoted attribute: & " < > tab CR LF become entities ("&" first, so the
// entities added later are not escaped again).
QString escapeAttribute(const QString &text);

// The message text for a draft and its attachments: the trimmed draft, then one element per attachment
// in order (paths escaped, pasted text as held), empty pieces dropped, joined by a blank line.
QString compose(const QString &draft, const QList<ComposerAttachment> &attachments);

} // namespace TarselMacCore::AttachmentRules
