#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMacCore {

// Runs one outside program to ask a short question (a version, the login shell's view of PATH) without ever
// hanging or flooding memory: started by absolute path with exactly the environment given (nothing
// inherited), input and error on the null device, output kept up to a cap, and stopped at its time limit
// (SIGTERM, then SIGKILL half a second later). Blocks the calling thread.
namespace BoundedCommand {

// PATH (the folder, when absolute, before "/usr/bin:/bin:/usr/sbin:/sbin"), HOME, LANG and NO_COLOR.
QMap<QString, QString> minimalEnvironment(const std::optional<QString> &prepending, const QString &home);

// The program's standard output, when it exits with status 0 within `timeoutSeconds` and what was kept is
// valid UTF-8; none otherwise (a relative path starts nothing). Bytes past `maximumBytes` are dropped.
std::optional<QString> run(const QString &executable, const QStringList &arguments,
                           const QMap<QString, QString> &environment, double timeoutSeconds,
                           qsizetype maximumBytes);

// Adds `chunk` to `storage` as far as the cap leaves room.
void appendCapped(QByteArray &storage, const QByteArray &chunk, qsizetype limit);

} // namespace BoundedCommand

} // namespace TarselMacCore
