#pragma once

#include "TarselMacCore/Composer/ComposerAttachment.h"

#include <QList>
#include <QString>

namespace TarselMacCore::AttachmentRules {

inline constexpr qint64 maxImageBytes = 10'485'760;
inline constexpr qint64 maxInlineTextBytes = 524'288;
inline constexpr int maxAttachments = 10;

// Text safe inside a double-quoted attribute: & " < > tab CR LF become entities ("&" first, so the
// entities added later are not escaped again).
QString escapeAttribute(const QString &text);

// The message text for a draft and its attachments: the trimmed draft, then one element per attachment
// in order (paths escaped, pasted text as held), empty pieces dropped, joined by a blank line.
QString compose(const QString &draft, const QList<ComposerAttachment> &attachments);

} // namespace TarselMacCore::AttachmentRules
