#pragma once

#include <QString>
#include <QStringList>

namespace ZuzodozizOrir::SpokenSentences {

// Joins texts into what a screen reader speaks as one: each part trimmed, empty parts left out, and a
// full stop put after a part only when it does not already end a sentence (".", "?", "!", "…", ":"), so
// that a question followed by a hint never reads "…help with?. Pick…".
QString join(const QStringList &parts);

} // namespace ZuzodozizOrir::SpokenSentences
