/*
 * Copies one file to a chosen place in chunks, resolving both paths first so that choosing the
 * same file ends early, and commits only after the whole source has been read and written.
 */
#include "TarselMacCore/Deliverables/DeliverableCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace TarselMacCore::DeliverableCopy {

bool saveCopy(const QString &source, const QString &destination)
{
    const QString from = QFileInfo(source).canonicalFilePath();
    if (from.isEmpty())
        return false;
    // A destination that does not exist yet gives an empty path, which counts as a different file.
    const QString to = QFileInfo(destination).canonicalFilePath();
    if (!to.isEmpty() && to == from)
        return true; // the file itself: nothing to do, and nothing may be lost
    QFile input(from);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = input.read(1 << 20)).isEmpty()) {
        if (output.write(chunk) != chunk.size()) {
            output.cancelWriting();
            return false;
        }
    }
    // An empty read means the end or an error; without this check a partly read file would be
    // committed.
    if (input.error() != QFileDevice::NoError) {
        output.cancelWriting();
        return false;
    }
    return output.commit();
}

} // namespace TarselMacCore::DeliverableCopy
