/*
 * Cuts a text into user-perceived characters once, at construction, and answers later questions
 * from the stored boundaries. Character i runs from boundary i to boundary i + 1.
 */
#include "ZuzodozizOrir/Markdown/UserCharacters.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

UserCharacters::UserCharacters(QStringView text)
    : m_text(text)
    , m_bounds(UnicodeText::graphemeBoundaries(text))
{
}

QStringView UserCharacters::at(qsizetype index) const
{
    return m_text.sliced(m_bounds.at(index), m_bounds.at(index + 1) - m_bounds.at(index));
}

bool UserCharacters::is(qsizetype index, QChar c) const
{
    // The range check comes first, so an index outside the text gives false. A mark with a
    // combining accent spans more than one code unit and fails the length test.
    return index >= 0 && index < size() && m_bounds.at(index + 1) - m_bounds.at(index) == 1 &&
           m_text.at(m_bounds.at(index)) == c;
}

bool UserCharacters::startsWith(QStringView marks) const
{
    if (marks.size() > size())
        return false;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        if (!is(i, marks.at(i)))
            return false;
    }
    return true;
}

QStringView UserCharacters::from(qsizetype index) const
{
    // An index past the end gives an empty view; it must not be negative.
    const qsizetype start = m_bounds.at(qMin(index, size()));
    return m_text.sliced(start);
}

QStringView UserCharacters::first(qsizetype count) const
{
    return m_text.first(m_bounds.at(qBound<qsizetype>(0, count, size())));
}

} // namespace ZuzodozizOrir
