/*
 * Decides what this computer publishes to the account's bot index, what it removes, and which
 * teammates of other devices are listed. planSync builds the record each local teammate would have
 * with indexRecord, compares it with the indexed one through sameIndexedFields, and collects the
 * differences as puts and deletes. otherDeviceBots takes the opposite view: it removes local ids
 * from the index, then sorts and filters the rest. Both pick one record per id, and scalarLess
 * gives ids an order that does not depend on the locale.
 */
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace ZuzodozizOrir::AccountRosterRules {

namespace {

constexpr qsizetype maximumIdBytes = 128;
constexpr qsizetype maximumNameLength = 200;
constexpr qsizetype maximumAvatarLength = 64;
constexpr qsizetype maximumModelLength = 200;

// Trimmed of white space and line breaks, then cut to `length` user-perceived characters.
QString trimmedAndCut(QStringView text, qsizetype length)
{
    // Trimming comes first so that leading space does not use up the length. The cut may leave a
    // space at the new end, which is kept.
    return UnicodeText::graphemePrefix(UnicodeText::trimmed(text), length);
}

QString orFallback(const std::optional<QString> &text, qsizetype length, const QString &fallback)
{
    // The fallback is chosen after trimming, so a name of spaces only becomes "Untitled bot" just
    // as an absent one does.
    const QString kept = text ? trimmedAndCut(*text, length) : QString();
    return kept.isEmpty() ? fallback : kept;
}

// Ascending order of Unicode scalar values. UTF-16 order differs from it only where a surrogate meets a
// unit from U+E000 to U+FFFF, so those are moved past each other before comparing.
bool scalarLess(QStringView a, QStringView b)
{
    // Surrogates move above the other units: U+E000 to U+FFFF map to 0xD800 to 0xF7FF, and
    // surrogates to 0xF800 to 0xFFFF. For example, U+FFFD gets 0xF7FD and U+1F600, which starts
    // with 0xD83D, gets 0xF83D, so U+FFFD sorts first, though its raw unit is larger.
    const auto key = [](char16_t unit) -> int {
        if (unit >= 0xE000)
            return unit - 0x800;
        if (unit >= 0xD800)
            return unit + 0x2000;
        return unit;
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return key(x) < key(y);
    }
    // With no difference in the common part the shorter text comes first, and equal texts are not
    // less, as std::sort requires.
    return a.size() < b.size();
}

// The first record of each botId, as the index is read everywhere.
QHash<QString, AccountBot> firstRecordByID(const QList<AccountBot> &index)
{
    QHash<QString, AccountBot> byID;
    for (const AccountBot &record : index) {
        // QHash::insert replaces an existing value, so without this test the last record of an id
        // would win.
        if (!byID.contains(record.botId))
            byID.insert(record.botId, record);
    }
    return byID;
}

// The key under which a name is searched: canonical composition, then the locale's lower case, then the
// case folding that the lower case leaves open (final sigma).
QString searchKey(const QString &text, const QLocale &locale)
{
    return locale.toLower(text.normalized(QString::NormalizationForm_C)).toCaseFolded();
}

} // namespace

bool isIndexableID(QStringView id)
{
    // Every admitted character is ASCII, so the UTF-16 length is the UTF-8 length whenever the rule holds.
    if (id.isEmpty() || id.size() > maximumIdBytes)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
               u == '.' || u == ':' || u == '_';
    });
}

QString timestamp(const QDateTime &date)
{
    return Rfc3339::toString(date, Rfc3339::Fraction::milliseconds);
}

AccountBot indexRecord(const IndexableBot &bot, const QString &updatedAt)
{
    AccountBot record;
    record.botId = bot.id;
    record.name = orFallback(bot.name, maximumNameLength, QStringLiteral("Untitled bot"));

    // The first source that has any text decides, even when that text trims to nothing.
    std::optional<QString> avatarSource;
    // A character of two spaces with the color "red" gives no avatar: the character is not empty,
    // so it is chosen, and it then trims to nothing.
    if (bot.character && !bot.character->isEmpty())
        avatarSource = bot.character;
    else if (bot.color && !bot.color->isEmpty())
        avatarSource = bot.color;
    if (avatarSource) {
        const QString avatar = trimmedAndCut(*avatarSource, maximumAvatarLength);
        if (!avatar.isEmpty())
            record.avatar = avatar;
    }

    record.model.provider = orFallback(bot.provider, maximumModelLength, QStringLiteral("unknown"));
    record.model.id = orFallback(bot.model, maximumModelLength, QStringLiteral("default"));
    record.updatedAt = updatedAt;
    record.deleted = false;
    return record;
}

bool sameIndexedFields(const AccountBot &a, const AccountBot &b)
{
    // updatedAt must stay out of this: planSync stamps each candidate with the current time, so
    // comparing it would put unchanged teammates again on each sync.
    return a.name == b.name && a.avatar.value_or(QString()) == b.avatar.value_or(QString()) &&
           a.model.provider == b.model.provider && a.model.id == b.model.id;
}

AccountRosterSyncPlan planSync(const QList<IndexableBot> &local, const QList<AccountBot> &index,
                               const QSet<QString> &known, const QString &now)
{
    const QHash<QString, AccountBot> indexed = firstRecordByID(index);
    // Holds hidden teammates and those with an id that cannot be indexed as well, so hiding a
    // teammate does not delete its record; only leaving the fleet does.
    QSet<QString> localIDs;
    for (const IndexableBot &bot : local)
        localIDs.insert(bot.id);

    AccountRosterSyncPlan plan;
    for (const IndexableBot &bot : local) {
        if (bot.hidden || !isIndexableID(bot.id))
            continue;
        const auto existing = indexed.constFind(bot.id);
        // A put here would bring back a teammate that was deleted, perhaps from another device.
        if (existing != indexed.cend() && existing->deleted)
            continue;
        AccountBot record = indexRecord(bot, now);
        // The comparison uses the trimmed and cut texts. A local name " Ada " matches an indexed
        // "Ada" and causes no write.
        if (existing != indexed.cend() && sameIndexedFields(*existing, record))
            continue;
        plan.puts.append(std::move(record));
    }

    for (const QString &id : known) {
        if (localIDs.contains(id))
            continue;
        const auto existing = indexed.constFind(id);
        // An id that was never indexed, or is already marked deleted, needs no request.
        if (existing != indexed.cend() && !existing->deleted)
            plan.deletes.append(id);
    }
    // QSet iterates in no fixed order; sorting makes equal inputs give equal plans.
    std::sort(plan.deletes.begin(), plan.deletes.end(), scalarLess);
    return plan;
}

qsizetype unlistedCount(const QList<IndexableBot> &local, const QList<AccountBot> &index)
{
    QSet<QString> listed;
    // Deleted records count as listed too, since planSync would not publish those ids either.
    for (const AccountBot &record : index)
        listed.insert(record.botId);
    return std::count_if(local.begin(), local.end(), [&](const IndexableBot &bot) {
        return !bot.hidden && isIndexableID(bot.id) && !listed.contains(bot.id);
    });
}

QList<AccountBot> otherDeviceBots(const QList<AccountBot> &index, const QList<QString> &localBotIDs,
                                  const std::optional<QString> &matching, const QLocale &locale)
{
    const QSet<QString> local(localBotIDs.begin(), localBotIDs.end());
    QSet<QString> seen;
    QList<AccountBot> others;
    for (const AccountBot &record : index) {
        if (record.deleted || local.contains(record.botId) || seen.contains(record.botId))
            continue;
        seen.insert(record.botId);
        others.append(record);
    }

    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(others.begin(), others.end(), [&](const AccountBot &a, const AccountBot &b) {
        const int byName = collator.compare(a.name, b.name);
        if (byName != 0)
            return byName < 0;
        // Names that differ only in case compare as equal, so the id settles their order and keeps
        // it the same whatever order the index came in.
        return scalarLess(a.botId, b.botId);
    });

    if (matching && !matching->isEmpty()) {
        // Needle and names must go through the same key, or composed and decomposed forms of one
        // letter would not match. Removing after the sort leaves the order intact.
        const QString needle = searchKey(*matching, locale);
        others.removeIf(
            [&](const AccountBot &record) { return !searchKey(record.name, locale).contains(needle); });
    }
    return others;
}

bool shouldShowEmptyChatListMessage(bool localChatsEmpty, bool searchHitsEmpty,
                                    const QList<AccountBot> &matchingOtherDeviceBots)
{
    return localChatsEmpty && searchHitsEmpty && matchingOtherDeviceBots.isEmpty();
}

std::optional<QString> modelLabel(const AccountBot &bot)
{
    QStringList parts;
    // A provider of "unknown" with the model id "m1" gives just "m1", with no separator.
    if (bot.model.provider != u"unknown" && !bot.model.provider.isEmpty())
        parts.append(bot.model.provider);
    if (bot.model.id != u"default" && !bot.model.id.isEmpty())
        parts.append(bot.model.id);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace ZuzodozizOrir::AccountRosterRules
