#include "ZuzodozizOrir/Memory/MemoryText.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QChar>

#include <utility>

namespace ZuzodozizOrir::MemoryText {

QString capitalised(QStringView text)
{
    const QString first = UnicodeText::graphemePrefix(text, 1);
    return first.toUpper() + text.mid(first.size());
}

QStringList words(QStringView text)
{
    QStringList result;
    QString current;
    for (char32_t scalar : text.toUcs4()) {
        if (UnicodeText::isWhiteSpace(scalar)) {
            if (!current.isEmpty())
                result.append(std::exchange(current, {}));
        } else {
            current.append(QString::fromUcs4(&scalar, 1));
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QString folded(QStringView text)
{
    QString widthFolded;
    widthFolded.reserve(text.size());
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0xFF01 && unit <= 0xFF5E)
            widthFolded.append(QChar(char16_t(unit - 0xFF01 + 0x21)));
        else if (unit == 0x3000)
            widthFolded.append(u' ');
        else
            widthFolded.append(c);
    }
    const QString decomposed = widthFolded.normalized(QString::NormalizationForm_D);
    QString unmarked;
    unmarked.reserve(decomposed.size());
    for (char32_t scalar : decomposed.toUcs4()) {
        if (QChar::category(scalar) != QChar::Mark_NonSpacing)
            unmarked.append(QString::fromUcs4(&scalar, 1));
    }
    return UnicodeText::caseFolded(unmarked.normalized(QString::NormalizationForm_C));
}

QString trimmedWhere(QStringView text, bool (*drop)(char32_t))
{
    return UnicodeText::trimmed(text, drop);
}

bool isSpaceOrTab(char32_t scalar)
{
    return scalar == u' ' || scalar == u'\t';
}

bool isPunctuation(char32_t scalar)
{
    return QChar::isPunct(scalar);
}

bool startsLowered(QStringView text, QStringView lowerPrefix)
{
    const QString head = UnicodeText::graphemePrefix(text, UnicodeText::graphemeCount(lowerPrefix) + 1);
    return head.toLower().startsWith(lowerPrefix);
}

QString droppingPrefixLength(QStringView text, QStringView prefix)
{
    return UnicodeText::graphemesDropped(text, UnicodeText::graphemeCount(prefix));
}

} // namespace ZuzodozizOrir::MemoryText
