#include "ZuzodozizOrir/Composer/ComposerText.h"

namespace ZuzodozizOrir::ComposerText {

namespace {

// Every trimmed scalar lies in the Basic Multilingual Plane, so a surrogate is never trimmed and the
// scan can run over UTF-16 units.
bool trimmed(char16_t u)
{
    return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x00A0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

} // namespace

QString normalized(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && trimmed(text[first].unicode()))
        ++first;
    if (first == text.size())
        return {};
    qsizetype last = text.size() - 1;
    while (trimmed(text[last].unicode()))
        --last;
    return text.mid(first, last - first + 1).toString();
}

} // namespace ZuzodozizOrir::ComposerText
