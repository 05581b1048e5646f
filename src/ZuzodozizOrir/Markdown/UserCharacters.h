#pragma once

#include <QList>
#include <QStringView>

namespace ZuzodozizOrir {

// A text seen as its user-perceived characters (extended grapheme clusters). The line rules of the
// Markdown readers and the reader text match marks character by character, the way a reader sees them:
// a backtick that carries a combining accent is another character, not a fence mark.
// Holds a view: the text must outlive it.
class UserCharacters {
public:
    explicit UserCharacters(QStringView text);

    qsizetype size() const { return m_bounds.size() - 1; }
    bool isEmpty() const { return size() == 0; }
    // The character at `index` (0 <= index < size()).
    QStringView at(qsizetype index) const;
    // True when the character at `index` is exactly the single code unit `c`.
    bool is(qsizetype index, QChar c) const;
    // True when the text starts with the characters of `marks`, each code unit one whole character.
    bool startsWith(QStringView marks) const;
    // The code-unit offset where character `index` starts; size() gives the text's length.
    qsizetype offset(qsizetype index) const { return m_bounds.at(index); }
    // The text from character `index` to the end, and the first `count` characters.
    QStringView from(qsizetype index) const;
    QStringView first(qsizetype count) const;

private:
    QStringView m_text;
    QList<qsizetype> m_bounds; // every boundary, 0 and the text's length included
};

} // namespace ZuzodozizOrir
