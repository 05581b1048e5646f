#pragma once

#include <QString>
#include <QStringView>

namespace ZuzodozizOrir::BotFileRoutes {

// The paths of the account's bot files. The id is percent-encoded as UTF-8 with only ASCII letters,
// digits and "-", "." "_", "~" left as they are (":" becomes "%3A"); text that is not valid UTF-16 cannot
// be encoded and is inserted unchanged. Encoding does not make "." or ".." safe as a path segment: a
// sender admits only ids that pass AccountRosterRules::isIndexableID and refuses dot segments itself.

// GET: the bot-file status with the conflict list.
inline constexpr QStringView status = u"/api/account/bot-files";

// The id as it stands in the paths below.
QString encodedID(QStringView id);
// GET: one teammate as stored in the Drive.
QString bot(QStringView id);
// POST: settle a conflict of that teammate.
QString resolve(QStringView id);

} // namespace ZuzodozizOrir::BotFileRoutes
