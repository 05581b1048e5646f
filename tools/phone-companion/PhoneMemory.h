#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// `phone-companion memory …`: Memory's pipeline over a recorded WAV file with this computer's
// recogniser, and the notes it keeps ($XDG_DATA_HOME/tarsel-phone/memory/ unless --dir).
namespace PhoneMemory {

// Returns the exit code; every line goes to `out`.
int run(QStringList args, const std::function<void(const QString &)> &out);

extern const char usage[];

} // namespace PhoneMemory
