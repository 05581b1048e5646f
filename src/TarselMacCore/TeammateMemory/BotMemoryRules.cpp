/*
 * Judges a memory text, a topic file name or a version id from the value alone, and words the
 * refusals that go with a failed check. The checks keep no state and answer with a plain bool, so
 * raising a BotMemoryError is left to the caller. An error carries just its kind, from which it
 * derives both the user's sentence and the short word that what() returns.
 */
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

namespace TarselMacCore {

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

bool BotMemoryRules::fitsFile(QStringView text)
{
    // Quick answers before counting: every UTF-16 unit is at most 3 bytes and at least 1.
    if (text.size() * 3 <= maxFileBytes)
        return true;
    if (text.size() > maxFileBytes)
        return false;
    // Lengths from 87,382 to 262,144 units need the real count: 100,000 ASCII letters fit, 100,000
    // three-byte characters do not.
    return ZuzodozizOrir::UnicodeText::utf8Length(text) <= maxFileBytes;
}

bool BotMemoryRules::isTopicName(QStringView name)
{
    if (!name.endsWith(u".md"))
        return false;
    // Only ASCII passes the checks below, so a name they accept has one UTF-16 unit per character; a
    // longer name in units fails either here or there.
    if (name.size() > 203 || name.size() < 4)
        return false;
    const QChar first = name.front();
    if (!(isAsciiLetterOrDigit(first) || first == u'_'))
        return false;
    // Leaves out the first character, checked above, and the ending: "ab.md" gives mid(1, 1), just
    // "b", and "a.md" gives nothing to check.
    for (QChar c : name.mid(1, name.size() - 4)) {
        if (!(isAsciiLetterOrDigit(c) || c == u' ' || c == u'-' || c == u'.' || c == u'_'))
            return false;
    }
    return true;
}

bool BotMemoryRules::isVersionId(QStringView id)
{
    // The origin "user-edit" holds the separator itself, so an id with it falls into four pieces
    // and the others into three.
    const QList<QStringView> pieces = id.split(u'-');
    QStringView stamp, origin, tail;
    if (pieces.size() == 3) {
        stamp = pieces[0];
        origin = pieces[1];
        tail = pieces[2];
    } else if (pieces.size() == 4 && pieces[1] == u"user" && pieces[2] == u"edit") {
        stamp = pieces[0];
        origin = u"user-edit";
        tail = pieces[3];
    } else {
        return false;
    }
    if (stamp.size() != 18)
        return false;
    for (qsizetype i = 0; i < stamp.size(); ++i) {
        if (i == 8 ? stamp[i] != u'T' : !isDigit(stamp[i]))
            return false;
    }
    if (tail.size() != 7 || !tail.endsWith(u".md"))
        return false;
    for (QChar c : tail.first(4)) {
        if (!(isDigit(c) || (c >= u'a' && c <= u'f')))
            return false;
    }
    return origin == u"user-edit" || origin == u"agent" || origin == u"rollback";
}

QString BotMemoryError::sentence() const
{
    switch (m_kind) {
    case Kind::invalidName:
        return QStringLiteral("That memory note can\u2019t be opened.");
    case Kind::tooLarge:
        return QStringLiteral("Memory is capped at 256 KB. Move longer notes into topic files.");
    }
    return {};
}

const char *BotMemoryError::what() const noexcept
{
    return m_kind == Kind::invalidName ? "invalidName" : "tooLarge";
}

} // namespace TarselMacCore
