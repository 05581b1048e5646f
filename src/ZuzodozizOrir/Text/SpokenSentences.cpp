#include "ZuzodozizOrir/Text/SpokenSentences.h"

namespace ZuzodozizOrir::SpokenSentences {

namespace {

bool endsSentence(QStringView text)
{
    // Closing quotes and brackets after the mark still end the sentence ("…said “yes.”").
    while (!text.isEmpty() && QStringView(u"\"'”’)]»").contains(text.back()))
        text.chop(1);
    return !text.isEmpty() && QStringView(u".?!…:;").contains(text.back());
}

} // namespace

QString join(const QStringList &parts)
{
    QString spoken;
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!spoken.isEmpty())
            spoken += endsSentence(spoken) ? u" " : u". ";
        spoken += trimmed;
    }
    return spoken;
}

} // namespace ZuzodozizOrir::SpokenSentences
