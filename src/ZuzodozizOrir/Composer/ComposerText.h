#pragma once

#include <QString>
#include <QStringView>

namespace ZuzodozizOrir {

// The trimming rule for every outgoing draft.
namespace ComposerText {

// The text without the composer's blank scalars at either end (tab to carriage return, space, the
// no-break and typographic spaces, the line and paragraph separators, the byte-order mark); the empty
// text when nothing else is left. Inner text is never touched.
QString normalized(QStringView text);

} // namespace ComposerText

} // namespace ZuzodozizOrir
