/*
 * Turns the bytes of a RIFF/WAVE file into bare PCM samples, or into a sentence for the user when
 * it cannot. The chunks are walked in file order: the format chunk must match the one accepted
 * form, and the first data chunk after it ends the walk.
 */
#include "ZuzodozizOrir/Voice/WavAudio.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

std::variant<WavAudio, QString> WavAudio::read(const QByteArray &file)
{
    const QString wrongForm =
        QStringLiteral("Memory reads WAV files of 16 kHz mono 16-bit PCM. Convert it first, for example: "
                       "sox IN.wav -r 16000 -c 1 -b 16 OUT.wav");
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return QStringLiteral("That is not a WAV file.");
    bool formatSeen = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = qsizetype(u32(file, at + 4));
        const qsizetype body = at + 8;
        // Subtracting from the file size, where the loop has ensured that body lies within it,
        // avoids adding an unchecked size from the file.
        if (size > file.size() - body && id != "data")
            return QStringLiteral("The WAV file is cut short.");
        if (id == "fmt ") {
            if (size < 16)
                return QStringLiteral("The WAV file is damaged.");
            // The last field read ends at byte 16 of the chunk, hence the minimum size tested
            // above.
            const quint16 format = u16(file, body);
            const quint16 channels = u16(file, body + 2);
            const quint32 rate = u32(file, body + 4);
            const quint16 bits = u16(file, body + 14);
            if (format != 1 || channels != 1 || rate != quint32(sampleRate) || bits != 16)
                return wrongForm;
            formatSeen = true;
        } else if (id == "data") {
            if (!formatSeen)
                return QStringLiteral("The WAV file is damaged.");
            // A writer that streamed the file may leave the size too large; take what is there.
            const qsizetype available = std::min(size, file.size() - body);
            WavAudio audio;
            // A sample is two bytes, so a trailing odd byte is dropped: 7 available bytes give 6.
            audio.samples = file.mid(body, available - available % 2);
            return audio;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: body 20 with
        // size 5 leads to 26.
        at = body + size + (size % 2);
    }
    return QStringLiteral("The WAV file holds no audio.");
}

std::variant<WavAudio, QString> WavAudio::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not open ") + path + u'.';
    return read(file.readAll());
}

} // namespace ZuzodozizOrir
