#include "ZuzodozizOrir/Speech/SpeechText.h"

#include "ZuzodozizOrir/Markdown/Markdown.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>

namespace ZuzodozizOrir::SpeechText {

std::optional<QString> spoken(const QString &text)
{
    QStringList parts;
    for (const MarkdownBlock &block : Markdown::blocks(text)) {
        std::visit(
            [&parts](const auto &value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (!std::is_same_v<T, MarkdownBlock::Code> &&
                              !std::is_same_v<T, MarkdownBlock::Rule>)
                    parts << value.text;
            },
            block.value);
    }
    // Sentences are joined with a full stop whether or not a block already ends with one: a voice reads the
    // doubled stop as one pause.
    static const QRegularExpression whitespace(u"\\s+"_qs);
    const QString joined = parts.join(u". "_qs).split(whitespace, Qt::SkipEmptyParts).join(u' ');
    if (joined.isEmpty())
        return std::nullopt;
    if (UnicodeText::graphemeCount(joined) <= maximumLength)
        return joined;
    const QString prefix = UnicodeText::graphemePrefix(joined, maximumLength);
    const qsizetype space = prefix.lastIndexOf(u' ');
    return space >= 0 ? prefix.left(space) : prefix;
}

} // namespace ZuzodozizOrir::SpeechText
