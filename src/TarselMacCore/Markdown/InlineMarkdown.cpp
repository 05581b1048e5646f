#include "TarselMacCore/Markdown/InlineMarkdown.h"

#include <QRegularExpression>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace TarselMacCore::InlineMarkdown {

namespace {

// Styles nested deeper than this are no message anyone writes; such text is shown as written.
constexpr int maximumDepth = 64;
// Parentheses nested deeper than this end a link destination (as in CommonMark readers).
constexpr int maximumParenthesisDepth = 32;

enum class Kind : std::uint8_t { Text, Reference, Code, Emphasis, Strong, Strike, Link, Image };

constexpr int none = -1;

// The nodes of one reading live in one array and link to each other by index: a long hostile text makes
// as many nodes as it has marks, and small records in one block keep that to a few bytes per character
// (a list of heap nodes cost about a hundred bytes each, and touching that memory dominated the reading;
// it still does, so a node is 16 bytes: a piece of text is a place in the text, not a view).
struct Node {
    // Text, Code: where the piece starts in the text being read; Reference: which decoded reference it is;
    // styles, links and images: their first child.
    int start = none;
    // Text, Code, Reference: the length of the piece; Link, Image: an index into the reader's destinations.
    int length = 0;
    int next = none; // the following node of the same parent
    std::int16_t depth = 0;
    Kind kind = Kind::Text;

    static Node piece(qsizetype start, qsizetype length, Kind kind = Kind::Text)
    {
        return Node{int(start), int(length), none, 0, kind};
    }
    int firstChild() const { return start; }
};
static_assert(sizeof(Node) == 16);

// A run of "*", "_" or "~" that may still open or close a style. Its index is its source order; the
// delimiters still on the stack link to each other.
struct Delimiter {
    int node = none;
    int count = 0;    // marks not yet used
    int original = 0; // length of the run as written
    int previous = none;
    int next = none;
    char16_t mark = 0;
    bool canOpen = false;
    bool canClose = false;
};

// A "[" or "![" that may still open a link or an image.
struct Bracket {
    int node = none;
    bool image = false;
    int delimiterBottom = 0; // the index of the first delimiter after it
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
    if (!raw.contains(u'\\') && !raw.contains(u'&'))
        return raw.toString(); // most destinations: nothing to decode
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

// The characters that may start markup; every other character is text.
constexpr std::array<bool, 128> specials = [] {
    std::array<bool, 128> table{};
    for (const char c : {'\\', '`', '*', '_', '~', '[', ']', '!', '<', '&'})
        table[std::size_t(c)] = true;
    return table;
}();

bool isSpecial(char16_t c)
{
    return c < specials.size() && specials[c];
}

// What one pass over the text tells before it is read.
struct Survey {
    bool unpairedSurrogate = false;
    qsizetype specials = 0;
};

Survey survey(QStringView text)
{
    Survey result;
    const char16_t *const units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            result.specials += specials[c];
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= size || !QChar::isLowSurrogate(units[i + 1])) {
                result.unpairedSurrogate = true;
                return result;
            }
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            result.unpairedSurrogate = true;
            return result;
        }
    }
    return result;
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

// The node and delimiter arrays of the last reading on this thread, kept for the next one: a streamed reply
// is read again at every change, and a transcript reads message after message. Memory new to the process
// can cost far more than the reading itself (every page is a fault, tens of microseconds on a virtual
// machine), and the arrays of a long text would otherwise be given back and taken anew each time.
// Arrays beyond this size are not kept: one huge message must not hold its memory for good.
constexpr std::size_t maximumKeptScratch = 32 << 20;

struct Scratch {
    std::vector<Node> nodes;
    std::vector<Delimiter> delimiters;
};

class Reader {
public:
    explicit Reader(QStringView text, Scratch &scratch)
        : m_text(text)
        , m_nodes(scratch.nodes)
        , m_delimiters(scratch.delimiters)
    {
        m_nodes.clear();
        m_delimiters.clear();
    }

    std::optional<InlineText> read();

private:
    char32_t codePointBefore(qsizetype pos) const;
    char32_t codePointAt(qsizetype pos) const;
    int addNode(Node node);
    int appendText(qsizetype start, qsizetype length);
    QStringView textOf(const Node &node) const;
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
    void removeDelimiter(int index);
    int wrap(Kind kind, int after, int before);
    void flatten(int first, const InlineRun &style, InlineText &out) const;

    QStringView m_text;
    qsizetype m_pos = 0;
    std::vector<Node> &m_nodes;
    int m_first = none; // the outermost nodes, in order
    int m_last = none;
    std::vector<Delimiter> &m_delimiters;
    int m_topDelimiter = none; // the last delimiter still on the stack
    std::vector<Bracket> m_brackets;
    // Every "[" below this on the stack can no longer open a link (one was closed after it).
    qsizetype m_inactiveBelow = 0;
    std::vector<QString> m_destinations;
    qsizetype m_pieces = 0; // text and code nodes made
    bool m_tooDeep = false;
    std::set<qsizetype> m_unclosedRuns; // backtick run lengths with no closing run further on
    // The text of character references, which their nodes name by index.
    std::vector<QString> m_decoded;
};

std::optional<InlineText> Reader::read()
{
    // Nodes link to each other by int index, and a text makes fewer nodes than four per character.
    if (m_text.size() > std::numeric_limits<int>::max() / 4)
        return std::nullopt;
    const Survey surveyed = survey(m_text);
    if (surveyed.unpairedSurrogate)
        return std::nullopt;
    // Pieces of text lie between marks, every other node takes a mark (an autolink two nodes) and a
    // style two: the nodes fit in one allocation that is not copied as it grows.
    m_nodes.reserve(3 * surveyed.specials + 2);
    m_delimiters.reserve(surveyed.specials);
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
                appendText(m_pos, 1);
                ++m_pos;
            }
            break;
        case u']':
            readCloseBracket();
            break;
        case u'<':
            if (!readAutolink()) {
                appendText(m_pos, 1);
                ++m_pos;
            }
            break;
        case u'&':
            if (!readReference()) {
                appendText(m_pos, 1);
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
    flatten(m_first, InlineRun{}, out);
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

int Reader::addNode(Node node)
{
    const int index = int(m_nodes.size());
    m_nodes.push_back(node);
    if (m_last == none)
        m_first = index;
    else
        m_nodes[m_last].next = index;
    m_last = index;
    return index;
}

int Reader::appendText(qsizetype start, qsizetype length)
{
    ++m_pieces;
    return addNode(Node::piece(start, length));
}

QStringView Reader::textOf(const Node &node) const
{
    if (node.kind == Kind::Reference)
        return QStringView(m_decoded[node.start]).first(node.length);
    return m_text.sliced(node.start, node.length);
}

void Reader::readText()
{
    const qsizetype start = m_pos;
    const char16_t *const units = m_text.utf16();
    ++m_pos; // the first character is text whatever it is
    while (m_pos < m_text.size() && !isSpecial(units[m_pos]))
        ++m_pos;
    appendText(start, m_pos - start);
}

void Reader::readBackslash()
{
    if (m_pos + 1 < m_text.size()) {
        const QChar next = m_text.at(m_pos + 1);
        // An escaped mark is text; a backslash at the end of a line is a line break.
        if (isAsciiPunctuation(next.unicode()) || next == u'\n') {
            appendText(m_pos + 1, 1);
            m_pos += 2;
            return;
        }
    }
    appendText(m_pos, 1);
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
            qsizetype start = m_pos + length;
            QStringView content = m_text.sliced(start, search - start);
            const bool onlySpaces =
                std::all_of(content.begin(), content.end(), [](QChar c) { return c == u' '; });
            if (content.size() >= 2 && content.startsWith(u' ') && content.endsWith(u' ') && !onlySpaces) {
                ++start;
                content = content.sliced(1, content.size() - 2);
            }
            ++m_pieces;
            addNode(Node::piece(start, content.size(), Kind::Code));
            m_pos = search + closing;
            return;
        }
        search += closing;
    }
    m_unclosedRuns.insert(length);
    appendText(m_pos, length);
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

    const int node = appendText(m_pos, end - m_pos);
    m_pos = end;
    if (canOpen || canClose) {
        const int index = int(m_delimiters.size());
        m_delimiters.push_back(
            Delimiter{node, length, length, m_topDelimiter, none, mark.unicode(), canOpen, canClose});
        if (m_topDelimiter != none)
            m_delimiters[m_topDelimiter].next = index;
        m_topDelimiter = index;
    }
}

void Reader::readOpenBracket(bool image)
{
    const qsizetype length = image ? 2 : 1;
    const int node = appendText(m_pos, length);
    m_pos += length;
    m_brackets.push_back(Bracket{node, image, int(m_delimiters.size())});
}

void Reader::readCloseBracket()
{
    ++m_pos;
    if (m_brackets.empty()) {
        appendText(m_pos - 1, 1);
        return;
    }
    const Bracket opener = m_brackets.back();
    m_brackets.pop_back();
    const bool active = opener.image || qsizetype(m_brackets.size()) >= m_inactiveBelow;
    m_inactiveBelow = qMin(m_inactiveBelow, qsizetype(m_brackets.size()));
    qsizetype pos = m_pos;
    const std::optional<QString> destination = active ? readLinkTail(pos) : std::nullopt;
    if (!destination) {
        appendText(m_pos - 1, 1);
        return;
    }
    m_pos = pos;

    processEmphasis(opener.delimiterBottom);
    // The brackets become the link; the "[" stays as an empty piece, which shows nothing.
    const int link = wrap(opener.image ? Kind::Image : Kind::Link, opener.node, none);
    m_nodes[opener.node].length = 0;
    m_nodes[link].length = int(m_destinations.size());
    m_destinations.push_back(*destination);
    // Links do not contain links: every "[" before this one can no longer open one.
    if (!opener.image)
        m_inactiveBelow = qsizetype(m_brackets.size());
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
    const int text = int(m_nodes.size());
    m_nodes.push_back(Node::piece(m_pos + 1, close - m_pos - 1));
    addNode(Node{text, int(m_destinations.size()), none, 1, Kind::Link});
    m_destinations.push_back(target);
    m_pos = close + 1;
    return true;
}

bool Reader::readReference()
{
    const auto reference = referenceAt(m_text, m_pos);
    if (!reference)
        return false;
    ++m_pieces;
    addNode(Node::piece(qsizetype(m_decoded.size()), reference->first.size(), Kind::Reference));
    m_decoded.push_back(reference->first);
    m_pos += reference->second;
    return true;
}

// Makes the nodes strictly between `after` and `before` (none: the end) the children of a new node of
// `kind`, which takes their place.
int Reader::wrap(Kind kind, int after, int before)
{
    const int first = m_nodes[after].next;
    int last = none;
    int deepest = 0;
    for (int i = first; i != before; i = m_nodes[i].next) {
        deepest = qMax<int>(deepest, m_nodes[i].depth);
        last = i;
    }
    if (last != none)
        m_nodes[last].next = none;
    const int depth = deepest + 1;
    if (depth > maximumDepth)
        m_tooDeep = true;
    const int index = int(m_nodes.size());
    m_nodes.push_back(Node{last != none ? first : none, 0, before, std::int16_t(depth), kind});
    m_nodes[after].next = index;
    if (before == none)
        m_last = index;
    return index;
}

void Reader::removeDelimiter(int index)
{
    Delimiter &d = m_delimiters[index];
    if (d.previous != none)
        m_delimiters[d.previous].next = d.next;
    if (d.next != none)
        m_delimiters[d.next].previous = d.previous;
    else
        m_topDelimiter = d.previous;
}

// Pairs openers and closers from index `bottom` on into styles (CommonMark's delimiter algorithm,
// with GFM's strikethrough), then drops every delimiter from `bottom` on from the stack.
void Reader::processEmphasis(int bottom)
{
    // For each kind of closer, the index at or below which no opener will ever match it: "*" and "_",
    // each as a closer that can or cannot also open, by its length modulo 3; and "~".
    std::array<int, 13> openersBottom;
    openersBottom.fill(none);
    int closer = m_topDelimiter;
    while (closer != none && m_delimiters[closer].previous != none && m_delimiters[closer].previous >= bottom)
        closer = m_delimiters[closer].previous;
    if (closer != none && closer < bottom)
        closer = none;
    while (closer != none && !m_tooDeep) {
        Delimiter &c = m_delimiters[closer];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        const int key = c.mark == u'~' ? 12 : (c.mark == u'*' ? 0 : 6) + (c.canOpen ? 3 : 0) + c.original % 3;
        const int floor = openersBottom[key];

        int opener = none;
        for (int i = c.previous; i != none; i = m_delimiters[i].previous) {
            const Delimiter &o = m_delimiters[i];
            if (i < bottom || i <= floor)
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

        if (opener == none) {
            openersBottom[key] = c.previous;
            const int next = c.next;
            if (!c.canOpen)
                removeDelimiter(closer);
            closer = next;
            continue;
        }

        Delimiter &o = m_delimiters[opener];
        Kind kind = Kind::Strike;
        int use = c.count;
        if (c.mark != u'~') {
            use = (c.count >= 2 && o.count >= 2) ? 2 : 1;
            kind = use == 2 ? Kind::Strong : Kind::Emphasis;
        }
        o.count -= use;
        c.count -= use;
        // A mark used up leaves an empty piece, which shows nothing.
        m_nodes[o.node].length -= use;
        m_nodes[c.node].length -= use;
        wrap(kind, o.node, c.node);

        // The delimiters between the two are inside the style now and match nothing further.
        o.next = closer;
        c.previous = opener;
        if (o.count == 0)
            removeDelimiter(opener);
        if (c.count == 0) {
            const int next = c.next;
            removeDelimiter(closer);
            closer = next;
        }
    }
    while (m_topDelimiter != none && m_topDelimiter >= bottom)
        m_topDelimiter = m_delimiters[m_topDelimiter].previous;
    if (m_topDelimiter != none)
        m_delimiters[m_topDelimiter].next = none;
}

void Reader::flatten(int first, const InlineRun &style, InlineText &out) const
{
    for (int i = first; i != none; i = m_nodes[i].next) {
        const Node &node = m_nodes[i];
        if (node.kind == Kind::Text || node.kind == Kind::Reference) {
            appendRun(out, style, textOf(node)); // most nodes: no copy of the style
            continue;
        }
        InlineRun inner = style;
        switch (node.kind) {
        case Kind::Text:
        case Kind::Reference:
            break;
        case Kind::Code:
            inner.code = true;
            appendRun(out, inner, textOf(node));
            break;
        case Kind::Emphasis:
            inner.emphasis = true;
            flatten(node.firstChild(), inner, out);
            break;
        case Kind::Strong:
            inner.strong = true;
            flatten(node.firstChild(), inner, out);
            break;
        case Kind::Strike:
            inner.strikethrough = true;
            flatten(node.firstChild(), inner, out);
            break;
        case Kind::Link: {
            const QUrl url(m_destinations[node.length], QUrl::TolerantMode);
            inner.link = url.isValid() && !url.isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
            flatten(node.firstChild(), inner, out);
            break;
        }
        case Kind::Image:
            // Messages never load images: the description stays as text.
            flatten(node.firstChild(), inner, out);
            break;
        }
    }
}

} // namespace

std::optional<InlineText> read(QStringView text)
{
    static thread_local Scratch scratch;
    std::optional<InlineText> result = Reader(text, scratch).read();
    if (scratch.nodes.capacity() * sizeof(Node) + scratch.delimiters.capacity() * sizeof(Delimiter) >
        maximumKeptScratch)
        scratch = Scratch{};
    return result;
}

} // namespace TarselMacCore::InlineMarkdown
