#pragma once

#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Accounts/AccountRosterSyncPlan.h"
#include "ZuzodozizOrir/Accounts/IndexableBot.h"

#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

class QDateTime;

namespace ZuzodozizOrir::AccountRosterRules {

// The rules of the account's bot index. All pure; nothing here reads or writes anything.
//
// The index knows no devices: a live record is one of this computer's teammates exactly when its botId is
// the id of a teammate in the local fleet. This computer puts only records of its own teammates and deletes
// only ids it saw leave its own fleet, so it never touches what another device published.

// 1 to 128 bytes, each an ASCII letter or digit, "-", ".", ":" or "_". The same rule guards the roster
// writes and the bot-file requests.
bool isIndexableID(QStringView id);

// ISO 8601 in UTC with milliseconds: "2026-01-02T03:04:05.678Z".
QString timestamp(const QDateTime &date);

// The record a local teammate publishes. Texts are trimmed of white space and line breaks and cut in
// user-perceived characters: name to 200 ("Untitled bot" when nothing is left), avatar to 64 (the first
// of character and color that is present and not empty before trimming; none when it trims to nothing),
// provider and model id to 200 ("unknown" and "default" when absent or empty).
AccountBot indexRecord(const IndexableBot &bot, const QString &updatedAt);

// Name, avatar (absent equals empty), provider and model id agree; nothing else is compared.
bool sameIndexedFields(const AccountBot &a, const AccountBot &b);

// The writes for `local` against `index` (first record per id wins). Puts, in the order of `local`:
// every teammate that is not hidden, passes the id rule, has no deleted record and differs from its
// record in the indexed fields, all stamped `now`. Deletes, in ascending scalar order: each id of `known`
// that is no longer local and has a live record. No time is compared.
AccountRosterSyncPlan planSync(const QList<IndexableBot> &local, const QList<AccountBot> &index,
                               const QSet<QString> &known, const QString &now);

// Local teammates the index does not list yet (not hidden, id passes the rule, no record of any kind).
qsizetype unlistedCount(const QList<IndexableBot> &local, const QList<AccountBot> &index);

// The live records of teammates that are not local, first record per id, ordered by name
// case-insensitively under `locale` and then by botId; with a non-empty `matching`, only those whose name
// contains it case-insensitively (the search text is not trimmed).
QList<AccountBot> otherDeviceBots(const QList<AccountBot> &index, const QList<QString> &localBotIDs,
                                  const std::optional<QString> &matching, const QLocale &locale = QLocale());

// "No chats" shows only when there are no local chats, no local search hits and no matching teammates on
// other devices.
bool shouldShowEmptyChatListMessage(bool localChatsEmpty, bool searchHitsEmpty,
                                    const QList<AccountBot> &matchingOtherDeviceBots);

// "provider · model", leaving out the placeholders "unknown" and "default" and empty parts; none when
// nothing is left.
std::optional<QString> modelLabel(const AccountBot &bot);

} // namespace ZuzodozizOrir::AccountRosterRules
