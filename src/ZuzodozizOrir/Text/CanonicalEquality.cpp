#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir::CanonicalEquality {

namespace {

// Below U+00C0 no character decomposes and none combines, so such a text is its own canonical form.
bool isOwnCanonicalForm(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x00C0)
            return false;
    }
    return true;
}

} // namespace

bool equalText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (isOwnCanonicalForm(a) && isOwnCanonicalForm(b))
        return false;
    return UnicodeText::canonicallyEqual(a, b);
}

size_t hashText(const QString &text, size_t seed)
{
    if (isOwnCanonicalForm(text))
        return qHash(text, seed);
    return qHash(text.normalized(QString::NormalizationForm_D), seed);
}

} // namespace ZuzodozizOrir::CanonicalEquality
