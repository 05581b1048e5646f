#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include "ZuzodozizOrir/Markdown/MarkdownLines.h"

#include "TarselMacCore/Markdown/InlineMarkdown.h"

#include <QStringList>

#include <algorithm>

namespace TarselMacCore::MessageMarkdown {

namespace {

using ZuzodozizOrir::MarkdownLines::fenceOf;
using ZuzodozizOrir::MarkdownLines::startsWithMarks;
using ZuzodozizOrir::MarkdownLines::trimmed;

std::optional<MarkdownBlock> heading(QStringView t)
{
    if (auto found = ZuzodozizOrir::MarkdownLines::heading(t))
        return MarkdownBlock::heading(found->level, found->text);
    return std::nullopt;
}

// Spaces between the marks are allowed here ("- - -"): the marks without them make a rule.
bool isRule(QStringView t)
{
    qsizetype marks = 0;
    QChar first;
    for (const QChar c : t) {
        if (c == u' ')
            continue;
        if (marks == 0 && c != u'-' && c != u'*' && c != u'_')
            return false;
        if (marks == 0)
            first = c;
        else if (c != first)
            return false;
        ++marks;
    }
    return marks >= 3;
}

// "- [ ] task" and "- [x] done" show their box.
std::optional<QString> bulletItem(QStringView t)
{
    if (!startsWithMarks(t, u"- ") && !startsWithMarks(t, u"* ") && !startsWithMarks(t, u"+ "))
        return std::nullopt;
    const QStringView item = t.sliced(2);
    if (startsWithMarks(item, u"[ ] "))
        return QString(QStringLiteral("☐ ") + item.sliced(4));
    if (startsWithMarks(item, u"[x] ") || startsWithMarks(item, u"[X] "))
        return QString(QStringLiteral("☑ ") + item.sliced(4));
    return item.toString();
}

struct NumberedItem {
    int number = 0;
    QString text;
};

// One to nine ASCII digits, then "." or ")" and a space, each a whole character.
std::optional<NumberedItem> numberedItem(QStringView t)
{
    qsizetype digits = 0;
    while (digits < t.size() && t.at(digits) >= u'0' && t.at(digits) <= u'9')
        ++digits;
    if (digits < 1 || digits > 9)
        return std::nullopt;
    const QStringView rest = t.sliced(digits);
    if (!startsWithMarks(rest, u". ") && !startsWithMarks(rest, u") "))
        return std::nullopt;
    return NumberedItem{t.first(digits).toInt(), rest.sliced(2).toString()};
}

// The cells of a table row: split at each pipe that no backslash escapes, the pipes at either end
// dropped, each cell trimmed and "\|" read as a pipe. None for a line without a pipe.
std::optional<QStringList> tableCells(QStringView t)
{
    if (!t.contains(u'|'))
        return std::nullopt;
    QStringList cells;
    QString cell;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == u'\\' && i + 1 < t.size() && t.at(i + 1) == u'|') {
            cell += u'|';
            ++i;
        } else if (c == u'|') {
            cells << trimmed(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells << trimmed(cell);
    if (t.startsWith(u'|'))
        cells.removeFirst();
    if (t.endsWith(u'|') && !t.endsWith(QLatin1String("\\|")) && !cells.isEmpty())
        cells.removeLast();
    return cells;
}

// A delimiter row ("| :-- | :-: | --: |"): each cell dashes with an optional colon at either end.
std::optional<QList<MarkdownBlock::Table::Alignment>> tableDelimiter(QStringView t)
{
    using Alignment = MarkdownBlock::Table::Alignment;
    const std::optional<QStringList> cells = tableCells(t);
    if (!cells || cells->isEmpty())
        return std::nullopt;
    QList<Alignment> alignments;
    for (const QString &cell : *cells) {
        const bool left = cell.startsWith(u':');
        const bool right = cell.endsWith(u':');
        const QStringView dashes =
            QStringView(cell).sliced(left ? 1 : 0).chopped(right && cell.size() > 1 ? 1 : 0);
        if (dashes.isEmpty() || std::any_of(dashes.begin(), dashes.end(), [](QChar c) { return c != u'-'; }))
            return std::nullopt;
        alignments << (left && right ? Alignment::center
                       : right       ? Alignment::right
                       : left        ? Alignment::left
                                     : Alignment::none);
    }
    return alignments;
}

// The open collections; at most one of them holds anything at a time.
class OpenBlocks {
public:
    explicit OpenBlocks(QList<MarkdownBlock> &out)
        : m_out(out)
    {
    }

    void close()
    {
        if (!m_paragraph.isEmpty())
            m_out.append(MarkdownBlock::paragraph(m_paragraph.join(u'\n')));
        if (!m_bullets.isEmpty())
            m_out.append(MarkdownBlock::bullet(m_bullets));
        if (!m_numbered.isEmpty())
            m_out.append(MarkdownBlock::numbered(m_start, m_numbered));
        if (!m_quote.isEmpty())
            m_out.append(MarkdownBlock::quote(m_quote.join(u'\n')));
        m_paragraph.clear();
        m_bullets.clear();
        m_numbered.clear();
        m_quote.clear();
    }

    void addBullet(QString item)
    {
        if (m_bullets.isEmpty())
            close();
        m_bullets.append(std::move(item));
    }

    void addNumbered(const NumberedItem &item)
    {
        if (m_numbered.isEmpty()) {
            close();
            m_start = item.number;
        }
        m_numbered.append(item.text);
    }

    void addQuote(QString line)
    {
        if (m_quote.isEmpty())
            close();
        m_quote.append(std::move(line));
    }

    // Appends " text" to the last item of the open list; false when no list is open.
    bool continueItem(QStringView text)
    {
        QStringList *list = !m_bullets.isEmpty() ? &m_bullets : !m_numbered.isEmpty() ? &m_numbered : nullptr;
        if (!list)
            return false;
        list->last() += u' ' + text.toString();
        return true;
    }

    void addParagraphLine(QString line)
    {
        if (!m_bullets.isEmpty() || !m_numbered.isEmpty() || !m_quote.isEmpty())
            close();
        m_paragraph.append(std::move(line));
    }

private:
    QList<MarkdownBlock> &m_out;
    QStringList m_paragraph;
    QStringList m_bullets;
    QStringList m_numbered;
    int m_start = 1;
    QStringList m_quote;
};

} // namespace

namespace {

QString normalisedLines(const QString &text)
{
    QString normalised = text;
    // Looking for the character first: most messages have none, and the search for the pair costs more.
    if (normalised.contains(u'\r'))
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); // a lone carriage return stays
    return normalised;
}

// Appends the blocks of `text` from `from` on (the start of a line where nothing is open) to `result`.
// Every blank line outside code closes whatever is open: the place after it is recorded in `readOns`
// (where given), and the reading stops there once `result` holds `enough` blocks (when not negative).
void readBlocks(const QString &text, qsizetype from, QList<MarkdownBlock> &result,
                QList<BlockReader::ReadOn> *readOns, qsizetype enough = -1)
{
    const QList<QStringView> lines = QStringView(text).sliced(from).split(u'\n');
    OpenBlocks open(result);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        const QStringView t = ZuzodozizOrir::MarkdownLines::trimmedView(line);

        if (const QStringView fence = fenceOf(t); !fence.isEmpty()) {
            open.close();
            const QString language = trimmed(t.sliced(3));
            QStringList code;
            for (++i; i < lines.size(); ++i) {
                if (startsWithMarks(trimmed(lines.at(i)), fence))
                    break;
                code.append(lines.at(i).toString());
            }
            result.append(MarkdownBlock::code(language, code.join(u'\n')));
            continue;
        }
        if (t.isEmpty()) {
            open.close();
            const qsizetype next = (line.data() - text.constData()) + line.size() + 1;
            if (i + 1 < lines.size()) {
                if (readOns)
                    readOns->append({next, result.size()});
                if (enough >= 0 && result.size() >= enough)
                    return;
            }
            continue;
        }
        if (auto block = heading(t)) {
            open.close();
            result.append(*block);
            continue;
        }
        // A table: a row with pipes over a delimiter row of as many cells. A row still streaming in without
        // its delimiter reads as text until the delimiter arrives.
        if (i + 1 < lines.size()) {
            const std::optional<QStringList> header = tableCells(t);
            const std::optional<QList<MarkdownBlock::Table::Alignment>> alignments =
                header ? tableDelimiter(ZuzodozizOrir::MarkdownLines::trimmedView(lines.at(i + 1)))
                       : std::nullopt;
            if (header && alignments && alignments->size() == header->size()) {
                open.close();
                QList<QStringList> rows;
                for (i += 2; i < lines.size(); ++i) {
                    const QStringView rowText = ZuzodozizOrir::MarkdownLines::trimmedView(lines.at(i));
                    std::optional<QStringList> row = rowText.isEmpty() ? std::nullopt : tableCells(rowText);
                    if (!row)
                        break;
                    while (row->size() < header->size())
                        row->append(QString());
                    rows << row->mid(0, header->size());
                }
                --i; // the line that ended the table is read again as what it is
                result.append(MarkdownBlock::table(*header, *alignments, rows));
                continue;
            }
        }
        if (isRule(t)) {
            open.close();
            result.append(MarkdownBlock::rule());
            continue;
        }
        if (auto item = bulletItem(t)) {
            open.addBullet(*item);
            continue;
        }
        if (auto item = numberedItem(t)) {
            open.addNumbered(*item);
            continue;
        }
        if (startsWithMarks(t, u">")) {
            open.addQuote(trimmed(t.sliced(1)));
            continue;
        }
        if (line.startsWith(u"  ") && open.continueItem(t))
            continue;
        open.addParagraphLine(t.toString());
    }
    open.close();
}

} // namespace

QList<MarkdownBlock> blocks(const QString &text)
{
    QList<MarkdownBlock> result;
    readBlocks(normalisedLines(text), 0, result, nullptr);
    return result;
}

QList<MarkdownBlock> leadingBlocks(const QString &text, qsizetype count)
{
    QList<MarkdownBlock> result;
    readBlocks(normalisedLines(text), 0, result, nullptr, count);
    // The blank line it stopped at may come after more blocks than asked for.
    if (result.size() > count)
        result.erase(result.begin() + std::max<qsizetype>(count, 0), result.end());
    return result;
}

const QList<MarkdownBlock> &BlockReader::read(const QString &text)
{
    const QString normalised = normalisedLines(text);
    // The longest start the new text shares with the last one, and the last place in it the blocks can be
    // read on from.
    qsizetype shared = 0;
    const qsizetype most = std::min(normalised.size(), m_text.size());
    while (shared < most && normalised.at(shared) == m_text.at(shared))
        ++shared;
    qsizetype kept = 0;
    while (kept < m_readOns.size() && m_readOns.at(kept).offset <= shared)
        ++kept;
    const ReadOn from = kept > 0 ? m_readOns.at(kept - 1) : ReadOn{};
    m_readOns.resize(kept);
    m_blocks.erase(m_blocks.begin() + std::min(from.blocks, m_blocks.size()), m_blocks.end());
    m_kept = from.blocks;
    readBlocks(normalised, from.offset, m_blocks, &m_readOns);
    m_text = normalised;
    return m_blocks;
}

qsizetype BlockReader::keptBlocks() const
{
    return m_kept;
}

InlineText inlineText(const QString &text)
{
    std::optional<InlineText> read = InlineMarkdown::read(text);
    if (!read)
        return InlineText::plain(text);
    const auto unsafe = [](const InlineRun &run) { return run.link && !isSafeLink(*run.link); };
    if (std::none_of(read->runs.cbegin(), read->runs.cend(), unsafe))
        return std::move(*read);
    InlineText safe;
    for (InlineRun run : read->runs) {
        if (run.link && !isSafeLink(*run.link))
            run.link.reset();
        safe.append(std::move(run));
    }
    return safe;
}

bool isSafeLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

} // namespace TarselMacCore::MessageMarkdown
