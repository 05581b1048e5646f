/*
 * Builds the command palette's entries and orders them for a typed query. `items` joins bots,
 * rooms and fixed actions into one list, and `rank` scores each title against the query, drops
 * those that do not match and sorts the rest by score. Equal scores keep the order `items` gave
 * them, so that order is part of the result. Matching works on whole user-perceived characters in
 * composed form, held as views into strings that must outlive them.
 */
#include "TarselMacCore/Palette/CommandPaletteItems.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"
#include "TarselMacCore/Sidebar/NameCollation.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <algorithm>

namespace TarselMacCore {

namespace PaletteActions {

// These texts end up in item ids, such as "action:settings", and `fromRawValue` reads them back,
// so changing one changes the id. The switch has no default, which lets the compiler warn when a
// new action is not handled.
QString rawValue(PaletteAction action)
{
    switch (action) {
    case PaletteAction::askTarsel:
        return QStringLiteral("askTarsel");
    case PaletteAction::workspace:
        return QStringLiteral("workspace");
    case PaletteAction::browserPreview:
        return QStringLiteral("browserPreview");
    case PaletteAction::routines:
        return QStringLiteral("routines");
    case PaletteAction::settings:
        return QStringLiteral("settings");
    case PaletteAction::newAgent:
        return QStringLiteral("newAgent");
    }
    return {};
}

// The title is also what `rank` searches, so rewording it changes which queries find the action.
QString title(PaletteAction action)
{
    switch (action) {
    case PaletteAction::askTarsel:
        return QStringLiteral("Ask Tarsel");
    case PaletteAction::workspace:
        return QStringLiteral("Workspace");
    case PaletteAction::browserPreview:
        return QStringLiteral("Browser preview");
    case PaletteAction::routines:
        return QStringLiteral("Routines");
    case PaletteAction::settings:
        return QStringLiteral("Settings");
    case PaletteAction::newAgent:
        return QStringLiteral("New agent");
    }
    return {};
}

namespace {

// The menu command's shortcut (Ctrl with the key), as this system writes shortcuts.
QString shortcutText(QKeyCombination key)
{
    // Adds Ctrl to whatever modifiers the key brings: Shift with N becomes Ctrl, Shift and N,
    // while a bare 1 becomes Ctrl and 1.
    return Platform::PlatformWords::shortcut(
        QKeySequence(QKeyCombination(Qt::ControlModifier | key.keyboardModifiers(), key.key())));
}

} // namespace

// Shown only; `rank` does not search it. The keys are written out here, so they have to be kept
// equal to the menu's shortcuts by hand.
QString subtitle(PaletteAction action)
{
    switch (action) {
    case PaletteAction::askTarsel:
        return QStringLiteral("Talk to your assistant · ") + shortcutText(Qt::Key_1);
    case PaletteAction::workspace:
        return QStringLiteral("Fleet and conversations · ") + shortcutText(Qt::Key_2);
    case PaletteAction::browserPreview:
        return QStringLiteral("The selected bot’s browser · ") + shortcutText(Qt::Key_3);
    case PaletteAction::routines:
        return QStringLiteral("Repeating work on a schedule · ") + shortcutText(Qt::Key_4);
    case PaletteAction::settings:
        return QStringLiteral("Account, companion, computer use · ") + shortcutText(Qt::Key_Comma);
    case PaletteAction::newAgent:
        return QStringLiteral("Another teammate with its own conversation · ") +
               shortcutText(Qt::SHIFT | Qt::Key_N);
    }
    return {};
}

// Inverse of `rawValue`, by exact and case-sensitive comparison. An action absent from `all` is
// not recognized here and gets no entry in `items` either.
std::optional<PaletteAction> fromRawValue(const QString &text)
{
    for (PaletteAction action : all) {
        if (rawValue(action) == text)
            return action;
    }
    return std::nullopt;
}

} // namespace PaletteActions

namespace CommandPaletteRanker {

QList<PaletteItem> items(const ZuzodozizOrir::Fleet &fleet, const QSet<QString> &waitingBotIds)
{
    // The palette orders digits character by character, unlike the sidebar.
    const QCollator collator = nameCollator(false);
    QList<PaletteItem> bots;
    for (const ZuzodozizOrir::Bot &bot : fleet.bots) {
        // A bot without the flag counts as shown.
        if (bot.hidden.value_or(false))
            continue;
        const bool waiting = waitingBotIds.contains(bot.id);
        // The prefix keeps ids apart when a bot and a room have the same one.
        bots.append({QStringLiteral("bot:") + bot.id, bot.name,
                     waiting ? QStringLiteral("Waiting on you") : sidebarDetail(bot),
                     PaletteItem::Bot{bot.threadId, waiting}});
    }
    // Waiting bots come first, then names in collation order: with only Zoe waiting, Adam, Bea and
    // Zoe become Zoe, Adam, Bea. `std::get` throws on another kind, so this sort must run before
    // rooms and actions join the list.
    std::stable_sort(bots.begin(), bots.end(), [&](const PaletteItem &a, const PaletteItem &b) {
        const bool aWaits = std::get<PaletteItem::Bot>(a.kind).waiting;
        const bool bWaits = std::get<PaletteItem::Bot>(b.kind).waiting;
        if (aWaits != bWaits)
            return aWaits;
        return collator.compare(a.title, b.title) < 0;
    });
    QList<PaletteItem> rooms;
    for (const ZuzodozizOrir::Room &room : fleet.groups)
        rooms.append({QStringLiteral("room:") + room.id, room.name, QStringLiteral("Room"),
                      PaletteItem::Room{room.threadId}});
    std::stable_sort(rooms.begin(), rooms.end(), [&](const PaletteItem &a, const PaletteItem &b) {
        return collator.compare(a.title, b.title) < 0;
    });
    QList<PaletteItem> result = bots + rooms;
    for (PaletteAction action : PaletteActions::all)
        result.append({QStringLiteral("action:") + PaletteActions::rawValue(action),
                       PaletteActions::title(action), PaletteActions::subtitle(action), action});
    return result;
}

namespace {

// Plain ASCII without a carriage return: already composed, and each code unit a character of its own (a
// CR LF pair is the one ASCII sequence that forms a single character).
bool isSimple(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
}

// A text as its user-perceived characters, each in canonical composed form. The palette ranks every item on
// each key press, and names are mostly plain ASCII: those skip the segmenter.
QList<QStringView> characters(const QString &composed)
{
    // The views point into `composed`, so the caller must keep that string in a variable for as
    // long as it uses the list; a temporary would leave them dangling.
    if (isSimple(composed)) {
        QList<QStringView> result;
        result.reserve(composed.size());
        for (qsizetype i = 0; i < composed.size(); ++i)
            result.append(QStringView(composed).sliced(i, 1));
        return result;
    }
    const QList<qsizetype> bounds = ZuzodozizOrir::UnicodeText::graphemeBoundaries(composed);
    QList<QStringView> result;
    result.reserve(bounds.size());
    // Each character lies between two neighbouring bounds, so n characters need n + 1 bounds.
    // Writing `i + 1 < size` instead of `size - 1` also holds for an empty list.
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i)
        result.append(QStringView(composed).sliced(bounds[i], bounds[i + 1] - bounds[i]));
    return result;
}

// Judges a character by its first code point, joining a surrogate pair first so that letters
// beyond the 16-bit range are recognized. The character must not be empty.
bool isWordCharacter(QStringView character)
{
    const char32_t first = character.size() > 1 && character[0].isHighSurrogate()
                               ? QChar::surrogateToUcs4(character[0], character[1])
                               : character[0].unicode();
    return QChar::isLetterOrNumber(first);
}

bool matchesAt(const QList<QStringView> &text, qsizetype at, const QList<QStringView> &query)
{
    // Keeps the loop inside the text: at position 2 of a 3-character text, a 2-character query
    // cannot fit.
    if (at + query.size() > text.size())
        return false;
    for (qsizetype i = 0; i < query.size(); ++i) {
        // Compares the contents of whole characters, so "e" does not match "é".
        if (text[at + i] != query[i])
            return false;
    }
    return true;
}

QString composed(const QString &text)
{
    // Gives both sides one spelling: "e" followed by a combining acute accent becomes the single
    // "é" and equals a typed "é".
    return isSimple(text) ? text : text.normalized(QString::NormalizationForm_C);
}

// The score of a text against a query already split into its characters.
std::optional<int> scoreCharacters(const QList<QStringView> &qs, const QString &text)
{
    const QString t = composed(text);
    const QList<QStringView> ts = characters(t);
    // An empty query matches everything with the top score, an empty text included.
    if (qs.isEmpty())
        return 4;
    if (matchesAt(ts, 0, qs))
        return 4;
    // A word begins with the query only when the query is made of word characters itself.
    const bool queryIsWordly = std::all_of(qs.begin(), qs.end(), isWordCharacter);
    // Looks for a word start, meaning a word character after one that is not. "pre" in "browser
    // preview" matches at 8, after the space at 7, and scores 3. Position 0 was settled above, so
    // `at - 1` is valid.
    for (qsizetype at = 1; queryIsWordly && at < ts.size(); ++at) {
        if (isWordCharacter(ts[at]) && !isWordCharacter(ts[at - 1]) && matchesAt(ts, at, qs))
            return 3;
    }
    // Any other unbroken match: "view" in "browser preview" starts at 11, inside a word, and
    // scores 2.
    for (qsizetype at = 1; at < ts.size(); ++at) {
        if (matchesAt(ts, at, qs))
            return 2;
    }
    qsizetype found = 0;
    // Last resort, the query's characters in order with gaps allowed. "bp" finds b at 0 and p at 8
    // of "browser preview" and scores 1; "pb" finds no b after the p and gives no score. Taking
    // the earliest match each time is enough, since it leaves the most text for the rest.
    for (qsizetype at = 0; at < ts.size() && found < qs.size(); ++at) {
        if (ts[at] == qs[found])
            ++found;
    }
    if (found == qs.size())
        return 1;
    return std::nullopt;
}

} // namespace

// Neither trims nor changes case, unlike `rank`: "Ask" gets no score against "ask tarsel".
std::optional<int> score(const QString &query, const QString &text)
{
    const QString q = composed(query);
    return scoreCharacters(characters(q), text);
}

QList<PaletteItem> rank(const QString &query, const QList<PaletteItem> &items)
{
    const QString q = ZuzodozizOrir::UnicodeText::trimmed(query).toLower();
    // A blank query shows the full list in its given order, with nothing scored.
    if (q.isEmpty())
        return items;
    // The query is composed and split once for all the items.
    const QString composedQuery = composed(q);
    const QList<QStringView> qs = characters(composedQuery);
    // Holds pointers into `items` to avoid copying entries while sorting; they stay valid because
    // the list is not changed before the copies are made below.
    QList<std::pair<int, const PaletteItem *>> scored;
    for (const PaletteItem &item : items) {
        // The title is lowered like the query, so case does not count. Items without a score are
        // left out.
        if (const std::optional<int> s = scoreCharacters(qs, item.title.toLower()))
            scored.append({*s, &item});
    }
    // Highest score first: for "ro", "Routines" scores 4 and precedes "Browser preview", which
    // scores 2. The sort has to be stable, or waiting bots would lose their lead among equal
    // scores.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<PaletteItem> result;
    result.reserve(scored.size());
    for (const auto &entry : scored)
        result.append(*entry.second);
    return result;
}

} // namespace CommandPaletteRanker

} // namespace TarselMacCore
