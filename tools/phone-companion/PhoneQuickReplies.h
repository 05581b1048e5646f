#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// `phone-companion quick`: the quick-reply chips kept in this phone's user defaults
// ($XDG_DATA_HOME/tarsel-phone/defaults.json).
namespace PhoneQuickReplies {

// Lists the chips; `--add TITLE PROMPT [--icon NAME]`, `--remove ID` and `--reset` change them first.
// Returns the exit code; every line goes to `out`.
int run(QStringList args, const std::function<void(const QString &)> &out);

QString defaultsPath();

} // namespace PhoneQuickReplies
