#include "TarselMacCore/Markdown/InlineMarkdown.h"

#include <QRegularExpression>

#include <deque>
#include <list>
#include <map>
#include <memory_resource>
#include <set>
#include <vector>

namespace TarselMacCore::InlineMarkdown {

namespace {

// Styles nested deeper than this are no message anyone writes; such text is shown as written.
constexpr int maximumDepth = 64;
// Parentheses nested deeper than this end a link destination (as in CommonMark readers).
constexpr int maximumParenthesisDepth = 32;

enum class Kind { Text, Code, Emphasis, Strong, Strike, Link, Image };

struct Node {
    Kind kind = Kind::Text;
    // Text, Code: a part of the text being read, a literal, or a decoded reference the reader keeps.
    // Views rather than copies: a long text splits into as many pieces as it has marks.
    QStringView text;
    QString destination; // Link, Image
    int depth = 0;
    std::pmr::list<Node> children;

    // Every node and list of one reading draws on the reader's memory, so that nodes move between
    // lists (splice) without a copy and are allocated without the general heap.
    static Node make(std::pmr::memory_resource *memory, Kind kind, QStringView text = {})
    {
        return Node{kind, text, QString(), 0, std::pmr::list<Node>(memory)};
    }
};
using Nodes = std::pmr::list<Node>;
using NodeIt = Nodes::iterator;

// A run of "*", "_" or "~" that may still open or close a style.
struct Delimiter {
    NodeIt node;
    char16_t mark = 0;
    int count = 0;    // marks not yet used
    int original = 0; // length of the run as written
    bool canOpen = false;
    bool canClose = false;
    int sequence = 0; // source order; survives removals from the stack
};

// A "[" or "![" that may still open a link or an image.
struct Bracket {
    NodeIt node;
    bool image = false;
    int delimiterBottom = 0; // the sequence of the first delimiter after it
    bool active = true;
};

bool isAsciiPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool isWhitespace(char32_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' ||
           QChar::category(c) == QChar::Separator_Space;
}

bool isPunctuation(char32_t c)
{
    if (c < 0x80)
        return isAsciiPunctuation(c);
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

bool hasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

const std::map<QString, char32_t> &namedReferences()
{
    // The references people actually type; any other name stays as written.
    static const std::map<QString, char32_t> names = {
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},
        {QStringLiteral("gt"), U'>'},      {QStringLiteral("quot"), U'"'},
        {QStringLiteral("apos"), U'\''},   {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},    {QStringLiteral("reg"), 0xAE},
        {QStringLiteral("trade"), 0x2122}, {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("mdash"), 0x2014}, {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("ldquo"), 0x201C}, {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("laquo"), 0xAB},   {QStringLiteral("raquo"), 0xBB},
        {QStringLiteral("bull"), 0x2022},  {QStringLiteral("middot"), 0xB7},
        {QStringLiteral("times"), 0xD7},   {QStringLiteral("divide"), 0xF7},
        {QStringLiteral("plusmn"), 0xB1},  {QStringLiteral("deg"), 0xB0},
        {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("pound"), 0xA3},
        {QStringLiteral("yen"), 0xA5},     {QStringLiteral("cent"), 0xA2},
        {QStringLiteral("sect"), 0xA7},    {QStringLiteral("para"), 0xB6},
        {QStringLiteral("larr"), 0x2190},  {QStringLiteral("rarr"), 0x2192},
        {QStringLiteral("uarr"), 0x2191},  {QStringLiteral("darr"), 0x2193},
        {QStringLiteral("harr"), 0x2194},  {QStringLiteral("le"), 0x2264},
        {QStringLiteral("ge"), 0x2265},    {QStringLiteral("ne"), 0x2260},
        {QStringLiteral("shy"), 0xAD},     {QStringLiteral("zwj"), 0x200D},
        {QStringLiteral("zwnj"), 0x200C},
    };
    return names;
}

// A character reference at `pos` ("&amp;", "&#35;", "&#x1F600;"): its text and its length.
std::optional<std::pair<QString, qsizetype>> referenceAt(QStringView text, qsizetype pos)
{
    // The longest reference is 34 characters after its "&": looking further is wasted (and made every
    // "&" of a long text without ";" cost the rest of the text).
    const qsizetype semicolon = text.first(qMin(text.size(), pos + 35)).indexOf(u';', pos + 1);
    if (semicolon < 0)
        return std::nullopt;
    const QStringView name = text.sliced(pos + 1, semicolon - pos - 1);
    const qsizetype length = semicolon - pos + 1;
    if (name.startsWith(u'#')) {
        const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
        const QStringView digits = name.sliced(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > (hex ? 6 : 7))
            return std::nullopt;
        for (const QChar c : digits) {
            if (!(c.isDigit() && c.unicode() < 0x80) &&
                !(hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))))
                return std::nullopt;
        }
        bool ok = false;
        char32_t value = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        return std::pair{QString::fromUcs4(&value, 1), length};
    }
    const auto found = namedReferences().find(name.toString());
    if (found == namedReferences().end())
        return std::nullopt;
    return std::pair{QString::fromUcs4(&found->second, 1), length};
}

// Backslash escapes and character references of a link destination.
QString decoded(QStringView raw)
{
    QString result;
    for (qsizetype i = 0; i < raw.size();) {
        const QChar c = raw.at(i);
        if (c == u'\\' && i + 1 < raw.size() && isAsciiPunctuation(raw.at(i + 1).unicode())) {
            result += raw.at(i + 1);
            i += 2;
        } else if (c == u'&') {
            if (const auto reference = referenceAt(raw, i)) {
                result += reference->first;
                i += reference->second;
            } else {
                result += c;
                ++i;
            }
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

bool isSpecial(QChar c)
{
    switch (c.unicode()) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'~':
    case u'[':
    case u']':
    case u'!':
    case u'<':
    case u'&':
        return true;
    default:
        return false;
    }
}

// InlineText::append for a run that is still a view: the text is copied once, into the run it joins.
void appendRun(InlineText &out, const InlineRun &style, QStringView text)
{
    if (text.isEmpty())
        return;
    if (!out.runs.isEmpty() && out.runs.last().sameStyle(style)) {
        out.runs.last().text += text;
        return;
    }
    InlineRun run = style;
    run.text = text.toString();
    out.runs.append(std::move(run));
}

class Reader {
public:
    explicit Reader(QStringView text)
        : m_text(text)
        , m_nodes(&m_memory)
        , m_delimiters(&m_memory)
        , m_brackets(&m_memory)
        , m_unclosedRuns(&m_memory)
    {
    }

    std::optional<InlineText> read();

private:
    char32_t codePointBefore(qsizetype pos) const;
    char32_t codePointAt(qsizetype pos) const;
    NodeIt appendText(QStringView text);
    void readBackslash();
    void readBackticks();
    void readDelimiterRun();
    void readOpenBracket(bool image);
    void readCloseBracket();
    bool readAutolink();
    bool readReference();
    void readText();
    void skipLinkSpace(qsizetype &pos) const;
    std::optional<QString> readLinkTail(qsizetype &pos) const;
    void processEmphasis(int bottom);
    Node wrap(Kind kind, NodeIt first, NodeIt last);
    static void flatten(const Nodes &nodes, const InlineRun &style, InlineText &out);

    QStringView m_text;
    qsizetype m_pos = 0;
    // A reading allocates one small node per piece and mark and frees them all at its end.
    // The first part of it is here, on the stack: a message's paragraph needs no more.
    alignas(std::max_align_t) std::byte m_firstMemory[8192];
    std::pmr::monotonic_buffer_resource m_memory{m_firstMemory, sizeof m_firstMemory};
    Nodes m_nodes;
    // A list: pairing removes delimiters from the middle, which a vector would pay for with the rest.
    std::pmr::list<Delimiter> m_delimiters;
    std::pmr::vector<Bracket> m_brackets;
    int m_sequence = 0;
    qsizetype m_pieces = 0; // text and code nodes made
    bool m_tooDeep = false;
    std::pmr::set<qsizetype> m_unclosedRuns; // backtick run lengths with no closing run further on
    std::deque<QString> m_decoded;           // the text of character references; nodes view it
};

std::optional<InlineText> Reader::read()
{
    if (hasUnpairedSurrogate(m_text))
        return std::nullopt;
    while (m_pos < m_text.size() && !m_tooDeep) {
        switch (m_text.at(m_pos).unicode()) {
        case u'\\':
            readBackslash();
            break;
        case u'`':
            readBackticks();
            break;
        case u'*':
        case u'_':
        case u'~':
            readDelimiterRun();
            break;
        case u'[':
            readOpenBracket(false);
            break;
        case u'!':
            if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'[') {
                readOpenBracket(true);
            } else {
                appendText(u"!");
                ++m_pos;
            }
            break;
        case u']':
            readCloseBracket();
            break;
        case u'<':
            if (!readAutolink()) {
                appendText(u"<");
                ++m_pos;
            }
            break;
        case u'&':
            if (!readReference()) {
                appendText(u"&");
                ++m_pos;
            }
            break;
        default:
            readText();
        }
    }
    processEmphasis(0);
    if (m_tooDeep)
        return std::nullopt;
    InlineText out;
    out.runs.reserve(m_pieces); // at most one run per piece: one allocation, not a growing list
    flatten(m_nodes, InlineRun{}, out);
    return out;
}

char32_t Reader::codePointBefore(qsizetype pos) const
{
    if (pos <= 0)
        return U'\n'; // the start of the text counts as white space
    const QChar c = m_text.at(pos - 1);
    if (c.isLowSurrogate() && pos >= 2 && m_text.at(pos - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(m_text.at(pos - 2), c);
    return c.unicode();
}

char32_t Reader::codePointAt(qsizetype pos) const
{
    if (pos >= m_text.size())
        return U'\n'; // so does the end
    const QChar c = m_text.at(pos);
    if (c.isHighSurrogate() && pos + 1 < m_text.size() && m_text.at(pos + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, m_text.at(pos + 1));
    return c.unicode();
}

NodeIt Reader::appendText(QStringView text)
{
    ++m_pieces;
    m_nodes.push_back(Node::make(&m_memory, Kind::Text, text));
    return std::prev(m_nodes.end());
}

void Reader::readText()
{
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && (m_pos == start || !isSpecial(m_text.at(m_pos))))
        ++m_pos;
    appendText(m_text.sliced(start, m_pos - start));
}

void Reader::readBackslash()
{
    if (m_pos + 1 < m_text.size()) {
        const QChar next = m_text.at(m_pos + 1);
        // An escaped mark is text; a backslash at the end of a line is a line break.
        if (isAsciiPunctuation(next.unicode()) || next == u'\n') {
            appendText(m_text.sliced(m_pos + 1, 1));
            m_pos += 2;
            return;
        }
    }
    appendText(u"\\");
    ++m_pos;
}

void Reader::readBackticks()
{
    const auto runAt = [this](qsizetype pos) {
        qsizetype end = pos;
        while (end < m_text.size() && m_text.at(end) == u'`')
            ++end;
        return end - pos;
    };
    const qsizetype length = runAt(m_pos);
    // A length that found no closing run once finds none later either: its search is not repeated.
    for (qsizetype search = m_unclosedRuns.contains(length) ? -1 : m_pos + length;
         search >= 0 && (search = m_text.indexOf(u'`', search)) >= 0;) {
        const qsizetype closing = runAt(search);
        if (closing == length) {
            QStringView content = m_text.sliced(m_pos + length, search - m_pos - length);
            const bool onlySpaces =
                std::all_of(content.begin(), content.end(), [](QChar c) { return c == u' '; });
            if (content.size() >= 2 && content.startsWith(u' ') && content.endsWith(u' ') && !onlySpaces)
                content = content.sliced(1, content.size() - 2);
            ++m_pieces;
            m_nodes.push_back(Node::make(&m_memory, Kind::Code, content));
            m_pos = search + closing;
            return;
        }
        search += closing;
    }
    m_unclosedRuns.insert(length);
    appendText(m_text.sliced(m_pos, length));
    m_pos += length;
}

void Reader::readDelimiterRun()
{
    const QChar mark = m_text.at(m_pos);
    qsizetype end = m_pos;
    while (end < m_text.size() && m_text.at(end) == mark)
        ++end;
    const int length = int(qMin<qsizetype>(end - m_pos, 1 << 20));
    const char32_t before = codePointBefore(m_pos);
    const char32_t after = codePointAt(end);
    const bool leftFlanking =
        !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
    const bool rightFlanking =
        !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
    bool canOpen = leftFlanking;
    bool canClose = rightFlanking;
    if (mark == u'_') {
        canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
        canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
    } else if (mark == u'~' && length > 2) {
        canOpen = canClose = false; // strikethrough takes one or two tildes
    }

    const NodeIt node = appendText(m_text.sliced(m_pos, end - m_pos));
    m_pos = end;
    if (canOpen || canClose)
        m_delimiters.push_back(
            Delimiter{node, mark.unicode(), length, length, canOpen, canClose, m_sequence++});
}

void Reader::readOpenBracket(bool image)
{
    const qsizetype length = image ? 2 : 1;
    const NodeIt node = appendText(m_text.sliced(m_pos, length));
    m_pos += length;
    m_brackets.push_back(Bracket{node, image, m_sequence});
}

void Reader::readCloseBracket()
{
    ++m_pos;
    if (m_brackets.empty()) {
        appendText(u"]");
        return;
    }
    const Bracket opener = m_brackets.back();
    m_brackets.pop_back();
    qsizetype pos = m_pos;
    const std::optional<QString> destination = opener.active ? readLinkTail(pos) : std::nullopt;
    if (!destination) {
        appendText(u"]");
        return;
    }
    m_pos = pos;

    processEmphasis(opener.delimiterBottom);
    Node link = wrap(opener.image ? Kind::Image : Kind::Link, std::next(opener.node), m_nodes.end());
    link.destination = *destination;
    m_nodes.erase(opener.node);
    m_nodes.push_back(std::move(link));
    // Links do not contain links: every "[" before this one can no longer open one.
    if (!opener.image) {
        for (Bracket &bracket : m_brackets) {
            if (!bracket.image)
                bracket.active = false;
        }
    }
}

void Reader::skipLinkSpace(qsizetype &pos) const
{
    bool lineEnd = false;
    while (pos < m_text.size()) {
        const QChar c = m_text.at(pos);
        if (c == u' ' || c == u'\t') {
            ++pos;
        } else if (c == u'\n' && !lineEnd) {
            lineEnd = true;
            ++pos;
        } else {
            break;
        }
    }
}

// "(destination "title")" after the closing bracket; the destination with its escapes decoded.
std::optional<QString> Reader::readLinkTail(qsizetype &pos) const
{
    if (pos >= m_text.size() || m_text.at(pos) != u'(')
        return std::nullopt;
    ++pos;
    skipLinkSpace(pos);

    QString destination;
    if (pos < m_text.size() && m_text.at(pos) == u'<') {
        const qsizetype start = ++pos;
        for (;;) {
            if (pos >= m_text.size())
                return std::nullopt;
            const QChar c = m_text.at(pos);
            if (c == u'>')
                break;
            if (c == u'\n' || c == u'<')
                return std::nullopt;
            pos += (c == u'\\' && pos + 1 < m_text.size()) ? 2 : 1;
        }
        destination = decoded(m_text.sliced(start, pos - start));
        ++pos;
    } else {
        const qsizetype start = pos;
        int depth = 0;
        while (pos < m_text.size()) {
            const QChar c = m_text.at(pos);
            if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
                break;
            if (c == u'\\' && pos + 1 < m_text.size() && isAsciiPunctuation(m_text.at(pos + 1).unicode())) {
                pos += 2;
                continue;
            }
            if (c == u'(') {
                if (++depth > maximumParenthesisDepth)
                    return std::nullopt;
            } else if (c == u')') {
                if (depth == 0)
                    break;
                --depth;
            }
            ++pos;
        }
        if (depth != 0)
            return std::nullopt;
        destination = decoded(m_text.sliced(start, pos - start));
    }

    const qsizetype beforeSpace = pos;
    skipLinkSpace(pos);
    if (pos < m_text.size() && pos > beforeSpace &&
        (m_text.at(pos) == u'"' || m_text.at(pos) == u'\'' || m_text.at(pos) == u'(')) {
        const QChar open = m_text.at(pos);
        const QChar close = open == u'(' ? u')' : open;
        for (++pos;; ++pos) {
            if (pos >= m_text.size())
                return std::nullopt;
            const QChar c = m_text.at(pos);
            if (c == u'\\' && pos + 1 < m_text.size()) {
                ++pos;
                continue;
            }
            if (c == close)
                break;
            if (open == u'(' && c == u'(')
                return std::nullopt;
        }
        ++pos;
        skipLinkSpace(pos);
    }
    if (pos >= m_text.size() || m_text.at(pos) != u')')
        return std::nullopt;
    ++pos;
    return destination;
}

bool Reader::readAutolink()
{
    // One compiled copy per thread: a message may be rendered off the main thread.
    static thread_local const QRegularExpression uri(QRegularExpression::anchoredPattern(
        QStringLiteral("<([A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^<>\\x00-\\x20]*)>")));
    static thread_local const QRegularExpression email(QRegularExpression::anchoredPattern(
        QStringLiteral("<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?)*)>")));
    // Neither form holds "<", a space or a control character before its ">": the scan stops there.
    qsizetype close = m_pos + 1;
    while (close < m_text.size() && m_text.at(close) != u'>') {
        if (m_text.at(close) == u'<' || m_text.at(close).unicode() <= 0x20)
            return false;
        ++close;
    }
    if (close >= m_text.size())
        return false;
    const QString candidate = m_text.sliced(m_pos, close - m_pos + 1).toString();
    QString target;
    QString shown;
    if (const auto match = uri.match(candidate); match.hasMatch()) {
        shown = match.captured(1);
        target = shown;
    } else if (const auto match = email.match(candidate); match.hasMatch()) {
        shown = match.captured(1);
        target = QStringLiteral("mailto:") + shown;
    } else {
        return false;
    }
    Node link = Node::make(&m_memory, Kind::Link);
    link.destination = target;
    link.depth = 1;
    link.children.push_back(Node::make(&m_memory, Kind::Text, m_text.sliced(m_pos + 1, close - m_pos - 1)));
    m_nodes.push_back(std::move(link));
    m_pos = close + 1;
    return true;
}

bool Reader::readReference()
{
    const auto reference = referenceAt(m_text, m_pos);
    if (!reference)
        return false;
    m_decoded.push_back(reference->first);
    appendText(m_decoded.back());
    m_pos += reference->second;
    return true;
}

Node Reader::wrap(Kind kind, NodeIt first, NodeIt last)
{
    Node node = Node::make(&m_memory, kind);
    node.children.splice(node.children.end(), m_nodes, first, last);
    int deepest = 0;
    for (const Node &child : node.children)
        deepest = qMax(deepest, child.depth);
    node.depth = deepest + 1;
    if (node.depth > maximumDepth)
        m_tooDeep = true;
    return node;
}

// Pairs openers and closers from sequence `bottom` on into styles (CommonMark's delimiter algorithm,
// with GFM's strikethrough), then drops every delimiter from `bottom` on from the stack.
void Reader::processEmphasis(int bottom)
{
    using DelimiterIt = std::pmr::list<Delimiter>::iterator;
    // For each kind of closer, the sequence at or below which no opener will ever match it.
    std::pmr::map<int, int> openersBottom(&m_memory);
    DelimiterIt closer = m_delimiters.end();
    while (closer != m_delimiters.begin() && std::prev(closer)->sequence >= bottom)
        --closer;
    while (closer != m_delimiters.end() && !m_tooDeep) {
        Delimiter &c = *closer;
        if (!c.canClose) {
            ++closer;
            continue;
        }
        const int key = c.mark == u'~' ? -1 : c.mark * 8 + (c.canOpen ? 3 : 0) + c.original % 3;
        const auto floorIt = openersBottom.find(key);
        const int floor = floorIt == openersBottom.end() ? -1 : floorIt->second;

        std::optional<DelimiterIt> opener;
        for (DelimiterIt i = closer; i != m_delimiters.begin();) {
            --i;
            const Delimiter &o = *i;
            if (o.sequence < bottom || o.sequence <= floor)
                break;
            if (o.mark != c.mark || !o.canOpen)
                continue;
            if (c.mark == u'~') {
                if (o.count == c.count) {
                    opener = i;
                    break;
                }
                continue;
            }
            const bool oddMatch =
                (c.canOpen || o.canClose) && c.original % 3 != 0 && (o.original + c.original) % 3 == 0;
            if (!oddMatch) {
                opener = i;
                break;
            }
        }

        if (!opener) {
            openersBottom[key] = closer != m_delimiters.begin() ? std::prev(closer)->sequence : -1;
            if (!c.canOpen)
                closer = m_delimiters.erase(closer);
            else
                ++closer;
            continue;
        }

        Delimiter &o = **opener;
        Kind kind = Kind::Strike;
        int use = c.count;
        if (c.mark != u'~') {
            use = (c.count >= 2 && o.count >= 2) ? 2 : 1;
            kind = use == 2 ? Kind::Strong : Kind::Emphasis;
        }
        o.count -= use;
        c.count -= use;
        o.node->text.chop(use);
        c.node->text.chop(use);
        const NodeIt openerNode = o.node;
        const NodeIt closerNode = c.node;
        Node styled = wrap(kind, std::next(openerNode), closerNode);
        m_nodes.insert(closerNode, std::move(styled));

        m_delimiters.erase(std::next(*opener), closer);
        if (o.count == 0) {
            m_nodes.erase(openerNode);
            m_delimiters.erase(*opener);
        }
        if (c.count == 0) {
            m_nodes.erase(closerNode);
            closer = m_delimiters.erase(closer);
        }
    }
    DelimiterIt first = m_delimiters.end();
    while (first != m_delimiters.begin() && std::prev(first)->sequence >= bottom)
        --first;
    m_delimiters.erase(first, m_delimiters.end());
}

void Reader::flatten(const Nodes &nodes, const InlineRun &style, InlineText &out)
{
    for (const Node &node : nodes) {
        InlineRun inner = style;
        switch (node.kind) {
        case Kind::Text:
            appendRun(out, inner, node.text);
            break;
        case Kind::Code:
            inner.code = true;
            appendRun(out, inner, node.text);
            break;
        case Kind::Emphasis:
            inner.emphasis = true;
            flatten(node.children, inner, out);
            break;
        case Kind::Strong:
            inner.strong = true;
            flatten(node.children, inner, out);
            break;
        case Kind::Strike:
            inner.strikethrough = true;
            flatten(node.children, inner, out);
            break;
        case Kind::Link: {
            const QUrl url(node.destination, QUrl::TolerantMode);
            inner.link = url.isValid() && !url.isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
            flatten(node.children, inner, out);
            break;
        }
        case Kind::Image:
            // Messages never load images: the description stays as text.
            flatten(node.children, inner, out);
            break;
        }
    }
}

} // namespace

std::optional<InlineText> read(QStringView text)
{
    return Reader(text).read();
}

} // namespace TarselMacCore::InlineMarkdown
