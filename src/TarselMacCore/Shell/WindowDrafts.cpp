/*
 * Joins prepared text to a thread's draft through text() and keep(), trimming both parts first, so
 * a draft of spaces alone is replaced, not extended.
 */
#include "TarselMacCore/Shell/WindowDrafts.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

bool WindowDrafts::prepare(const QString &threadId, const QString &text)
{
    const QString addition = ZuzodozizOrir::UnicodeText::trimmed(text);
    if (addition.isEmpty())
        return false;
    const QString current = ZuzodozizOrir::UnicodeText::trimmed(this->text(threadId));
    keep(threadId, current.isEmpty() ? addition : current + QStringLiteral("\n\n") + addition);
    return true;
}

} // namespace TarselMacCore
