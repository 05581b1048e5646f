// The detector of MemoryFacts: text that looks like a secret or an identity number is never written into a
// teammate's memory or its forgotten archive.

#include "TarselMacCore/TeammateMemory/MemoryFacts.h"

#include "TarselMacCore/TeammateMemory/MemoryFactsText.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cmath>

namespace TarselMacCore {

using namespace MemoryFactsText;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

namespace {

// A word matches when it starts with `prefix`, in exact case, and at least `minimumRest` token
// characters follow, with nothing else after them. `phrase` completes the refusal sentence.
struct PrefixRule {
    QStringView prefix;
    qsizetype minimumRest;
    QStringView phrase;
};

// The vendors' published prefixes, tried in this order.
constexpr std::array<PrefixRule, 15> prefixRules{{
    {u"AKIA", 16, u"an AWS access key"},
    {u"ASIA", 16, u"an AWS access key"},
    {u"sk-", 20, u"an API key"},
    {u"sk_live_", 16, u"a Stripe key"},
    {u"rk_live_", 16, u"a Stripe key"},
    {u"ghp_", 30, u"a GitHub token"},
    {u"gho_", 30, u"a GitHub token"},
    {u"ghs_", 30, u"a GitHub token"},
    {u"github_pat_", 30, u"a GitHub token"},
    {u"glpat-", 20, u"a GitLab token"},
    {u"xoxb-", 20, u"a Slack token"},
    {u"xoxp-", 20, u"a Slack token"},
    {u"AIza", 35, u"a Google API key"},
    {u"hf_", 30, u"a Hugging Face token"},
    {u"npm_", 30, u"an npm token"},
}};

// Searched for in lowered text, so entries must be lower case. "pin is" and "pin:" carry their own
// separator, which hasCredentialAssignment() handles apart.
constexpr std::array<QStringView, 12> credentialKeywords{
    u"password", u"passwd",     u"passcode",     u"pwd",      u"api key", u"api_key",
    u"apikey",   u"secret key", u"access token", u"pin code", u"pin is",  u"pin:"};

// Words that, right after a keyword, show a sentence about a credential and not its value, as in
// "password is stored in the vault". Entries must be lower case too.
const QSet<QString> &fillerWords()
{
    static const QSet<QString> words{
        QStringLiteral("a"),       QStringLiteral("an"),      QStringLiteral("the"),
        QStringLiteral("managed"), QStringLiteral("stored"),  QStringLiteral("kept"),
        QStringLiteral("in"),      QStringLiteral("saved"),   QStringLiteral("required"),
        QStringLiteral("not"),     QStringLiteral("never"),   QStringLiteral("always"),
        QStringLiteral("set"),     QStringLiteral("rotated"), QStringLiteral("changed")};
    return words;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isTokenChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_';
}

// True for an empty view, so callers check the length as well.
bool tokenChars(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isTokenChar);
}

// Quotes, brackets, commas and semicolons end a word as white space does, so a quoted token is
// tested without its quotes. The first branch answers for ASCII without a Unicode lookup.
bool isWordBreak(char32_t scalar)
{
    if (scalar < 0x80)
        return scalar == u' ' || (scalar >= 0x09 && scalar <= 0x0D) || scalar == u'"' || scalar == u'\'' ||
               scalar == u'`' || scalar == u'(' || scalar == u')' || scalar == u',' || scalar == u';';
    return UnicodeText::isWhiteSpace(scalar) || scalar == u'"' || scalar == u'\'' || scalar == u'`' ||
           scalar == u'(' || scalar == u')' || scalar == u',' || scalar == u';';
}

std::optional<QStringView> prefixPhrase(QStringView word)
{
    // Every prefix is at least three characters and starts with one of these letters.
    if (word.size() < 3 || !QStringView(u"Asrgxhn").contains(word.front()))
        return std::nullopt;
    for (const PrefixRule &rule : prefixRules) {
        if (!word.startsWith(rule.prefix))
            continue;
        const QStringView rest = word.mid(rule.prefix.size());
        // After "AKIA", 16 token characters match and 15 do not; a miss goes on to the remaining
        // rules.
        if (rest.size() >= rule.minimumRest && tokenChars(rest))
            return rule.phrase;
    }
    return std::nullopt;
}

bool isJwt(QStringView word)
{
    // "eyJ" is the Base64url form of the header's opening brace and quote.
    if (word.size() < 26 || word.front() != u'e' || !word.startsWith(u"eyJ"))
        return false;
    const QList<QStringView> parts = word.split(u'.');
    if (parts.size() != 3)
        return false;
    return std::all_of(parts.begin(), parts.end(),
                       [](QStringView part) { return part.size() >= 8 && tokenChars(part); });
}

bool looksRandom(QStringView word)
{
    // Only ASCII passes the character test, so code units are the characters, and a word of fewer than 32
    // units has fewer than 32 characters.
    if (word.size() < 32 || word.contains(u"://"))
        return false;
    bool lower = false, upper = false, digit = false;
    for (QChar c : word) {
        if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else if (isAsciiDigit(c))
            digit = true;
        else if (c != u'+' && c != u'/' && c != u'=' && c != u'_' && c != u'-')
            return false;
    }
    // At least two of lower case, upper case and digits must occur, so a long run of plain
    // lower-case letters is passed over.
    if (int(lower) + int(upper) + int(digit) < 2)
        return false;
    QHash<char16_t, int> counts;
    for (QChar c : word)
        ++counts[c.unicode()];
    // Shannon entropy in bits per character. Sixteen different characters used twice each give
    // exactly 4.0 and are not reported, so a single-case hexadecimal string cannot exceed the
    // limit; 32 different characters give 5.0.
    double entropy = 0;
    const double length = double(word.size());
    for (int count : std::as_const(counts)) {
        const double p = count / length;
        entropy -= p * std::log2(p);
    }
    return entropy > 4.0;
}

// Goes from the specific to the general, so a known key is named by its kind even when it would
// also count as high-entropy.
std::optional<QString> wordReason(QStringView word)
{
    // Punctuation at the end of a sentence would otherwise spoil the match: a final dot gives a
    // JWT a fourth part.
    while (word.endsWith(u'.') || word.endsWith(u':'))
        word.chop(1);
    if (word.isEmpty())
        return std::nullopt;
    if (std::optional<QStringView> phrase = prefixPhrase(word))
        return phrase->toString();
    if (isJwt(word))
        return QStringLiteral("a JWT");
    if (looksRandom(word))
        return QStringLiteral("a high-entropy token");
    return std::nullopt;
}

// The Luhn checksum over the first `count` digits. From the right, every second digit is doubled,
// less 9 when above 9, and the sum must be a multiple of 10: for 18, 8 + 2 = 10 passes.
bool luhn(const std::array<int, 19> &digits, int count)
{
    int total = 0;
    bool doubled = false;
    for (int i = count - 1; i >= 0; --i) {
        int d = digits[i];
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        total += d;
        doubled = !doubled;
    }
    return total % 10 == 0;
}

bool hasCardNumber(QStringView text)
{
    // Without thirteen ASCII digits there is no candidate.
    qsizetype digitCount = 0;
    for (QChar c : text)
        digitCount += isAsciiDigit(c);
    if (digitCount < 13)
        return false;
    // Over user-perceived characters: a digit with a combining mark on it is no ASCII digit. In ASCII text
    // every code unit is one (CR LF aside, which is neither a digit nor a separator either way).
    const bool ascii = isAscii(text);
    const QList<qsizetype> bounds = ascii ? QList<qsizetype>() : characterBoundaries(text);
    const qsizetype count = ascii ? text.size() : bounds.size() - 1;
    // Gives the k-th character, or U+FFFF for one of several code units, which is neither digit,
    // letter nor separator. `bounds` also holds the end offset, hence k + 1 is valid and the count
    // is one less than its size.
    auto single = [&](qsizetype k) -> QChar {
        if (ascii)
            return text[k];
        return bounds[k + 1] - bounds[k] == 1 ? text[bounds[k]] : QChar(0xFFFF);
    };
    qsizetype k = 0;
    while (k < count) {
        const QChar c = single(k);
        // A candidate may not begin inside a longer word or number, so digits right after a letter
        // are skipped.
        const bool starts =
            isAsciiDigit(c) && (k == 0 || !(isAsciiLetter(single(k - 1)) || isAsciiDigit(single(k - 1))));
        if (!starts) {
            ++k;
            continue;
        }
        std::array<int, 19> digits{};
        int held = 0;
        // Takes up to 19 digits, the size of the array, with single spaces or hyphens between
        // them; two separators in a row end the run. Each candidate consumes at least one digit,
        // so the outer loop moves on.
        while (k < count && held < 19) {
            const QChar here = single(k);
            if (isAsciiDigit(here)) {
                digits[held++] = here.unicode() - u'0';
                ++k;
            } else if ((here == u' ' || here == u'-') && k + 1 < count && isAsciiDigit(single(k + 1))) {
                ++k;
            } else {
                break;
            }
        }
        if (held >= 13 && luhn(digits, held))
            return true;
    }
    return false;
}

// Finds "123-45-6789" but not "123-45-67890", since no ASCII letter or digit may touch either end.
// With Unicode properties on, \d also takes digits of other scripts.
bool hasIdentityNumber(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((^|[^A-Za-z0-9])\d{3}-\d{2}-\d{4}(?![A-Za-z0-9]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

QStringView skippingSpaces(QStringView text)
{
    while (text.startsWith(u' '))
        text = text.mid(1);
    return text;
}

// The full mapping can change the length, so offsets into the result must not be used on the
// original text.
QString lowered(QStringView text)
{
    // ASCII text lowers letter by letter; anything else takes the full Unicode mapping.
    if (!isAscii(text))
        return text.toString().toLower();
    QString lower(text.size(), Qt::Uninitialized);
    QChar *out = lower.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return lower;
}

// Needs a keyword, a separator (":", "=" or "is") and a value that is no filler word. "Wifi
// password: hunter2" is reported; "the password policy" has no separator and is passed over.
bool hasCredentialAssignment(QStringView original)
{
    const QString text = lowered(original);
    for (QStringView keyword : credentialKeywords) {
        // The search goes on after a harmless mention, so a later assignment in the same text is
        // still found.
        for (qsizetype at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + keyword.size())) {
            QStringView after = skippingSpaces(QStringView(text).mid(at + keyword.size()));
            QStringView value;
            if (after.startsWith(u':') || after.startsWith(u'='))
                value = skippingSpaces(after.mid(1));
            else if (after.startsWith(u"is "))
                value = skippingSpaces(after.mid(3));
            else if (keyword.endsWith(u"is") || keyword.endsWith(u':'))
                value = after;
            else
                continue;
            qsizetype end = 0;
            // Steps over a surrogate pair as a whole, so the value is not cut in the middle of a
            // character.
            while (end < value.size() && !UnicodeText::isWhiteSpace(scalarAt(value, end)))
                end += value[end].isHighSurrogate() && end + 1 < value.size() ? 2 : 1;
            QStringView token = value.first(end);
            // Lets "stored." match the filler word "stored". A value of punctuation alone becomes
            // empty and is ignored.
            while (token.endsWith(u'.') || token.endsWith(u',') || token.endsWith(u';'))
                token.chop(1);
            if (token.isEmpty() || fillerWords().contains(token.toString()))
                continue;
            return true;
        }
    }
    return false;
}

} // namespace

// Returns the first finding as a phrase for the user, never the matched text. edit() and forget()
// of the model also use it to keep such a fact out of the archive.
std::optional<QString> MemoryFacts::secretReason(QStringView text)
{
    // Tested on the whole text, because the marker contains spaces and would be split into words
    // below.
    if (text.contains(u"-----BEGIN") && text.contains(u"PRIVATE KEY"))
        return QStringLiteral("a private key");
    qsizetype start = -1;
    // Runs one step past the last character so that a word at the very end is closed and tested
    // too. `start` is -1 between words.
    for (qsizetype i = 0; i <= text.size();) {
        const bool end = i == text.size();
        const char32_t scalar = end ? 0 : text[i].isSurrogate() ? scalarAt(text, i) : text[i].unicode();
        const qsizetype width = scalar > 0xFFFF ? 2 : 1;
        if (end || isWordBreak(scalar)) {
            if (start >= 0) {
                if (std::optional<QString> reason = wordReason(text.mid(start, i - start)))
                    return reason;
                start = -1;
            }
            if (end)
                break;
        } else if (start < 0) {
            start = i;
        }
        i += width;
    }
    // These checks take the whole text because a card number or an assignment can span several
    // words.
    if (hasCardNumber(text))
        return QStringLiteral("a payment card number");
    if (hasIdentityNumber(text))
        return QStringLiteral("a social security number");
    if (hasCredentialAssignment(text))
        return QStringLiteral("a password or credential");
    return std::nullopt;
}

std::optional<QString> MemoryFacts::refusal(QStringView text)
{
    const std::optional<QString> reason = secretReason(text);
    if (!reason)
        return std::nullopt;
    return u"Not saved: this looks like a secret or ID number (" + *reason + u").";
}

} // namespace TarselMacCore
