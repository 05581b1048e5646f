#include "ZuzodozizOrir/ReaderText/ReaderText.h"

#include "ZuzodozizOrir/Markdown/Markdown.h"
#include "ZuzodozizOrir/Markdown/UserCharacters.h"

#include <QStringList>

namespace ZuzodozizOrir::ReaderText {

namespace {

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlank(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

QString textOf(const MarkdownBlock &block)
{
    return std::visit(
        [](const auto &b) -> QString {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, MarkdownBlock::Rule>)
                return {};
            else
                return b.text;
        },
        block.value);
}

} // namespace

QString plainText(const QString &text)
{
    QStringList texts;
    for (const MarkdownBlock &block : Markdown::blocks(text)) {
        QString blockText = textOf(block);
        if (!blockText.isEmpty())
            texts.append(std::move(blockText));
    }
    return texts.join(u' ');
}

QString preview(const QString &text, int limit)
{
    const QString plain = plainText(text);
    const UserCharacters characters(plain);
    const qsizetype fit = qMax(limit, 0);
    if (characters.size() <= fit)
        return plain;
    QStringView cut = characters.first(fit);
    if (const qsizetype space = cut.lastIndexOf(u' '); space >= 0)
        cut = trimmedBlank(cut.first(space));
    return cut.toString() + QChar(0x2026);
}

std::optional<QString> firstHeading(const QString &text)
{
    for (const MarkdownBlock &block : Markdown::blocks(text)) {
        if (const auto *heading = std::get_if<MarkdownBlock::Heading>(&block.value)) {
            const QString trimmed = heading->text.trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}

QString title(const QString &text, const QString &fallback)
{
    return firstHeading(text).value_or(fallback);
}

int wordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        // Every White_Space character is in the Basic Multilingual Plane, so code units suffice.
        const bool separator = c.isSpace();
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

bool isLongForm(const QString &text)
{
    return wordCount(text) > longFormWordThreshold;
}

} // namespace ZuzodozizOrir::ReaderText
