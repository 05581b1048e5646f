/*
 * Draws a message as a grayscale QR image and looks up a display name for the computer. The two
 * functions share no state, and both report failure through their return value: a null image or an
 * empty optional.
 */
#include "Platform/QrCode.h"

#include <QFile>
#include <QSysInfo>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace Platform {

QImage qrCodeImage(const QByteArray &message, int scale, QrErrorCorrection correction)
{
    // Indexed by the enum's numeric value, so the order must match QrErrorCorrection: medium is 1
    // and picks QR_ECLEVEL_M.
    static constexpr QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    if (message.isEmpty() || scale < 1)
        return {};
    // Version 0 lets libqrencode choose the smallest symbol that holds the message.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(message.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                          0, levels[int(correction)]),
        &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    QImage image(width * scale, width * scale, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the lowest bit tells dark from light; the other bits describe the module's
            // role.
            if (!(code->data[y * width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar *line = image.scanLine(y * scale + dy);
                // With scale 8, module x = 2 blackens bytes 16 to 23 of the row.
                std::fill(line + x * scale, line + (x + 1) * scale, uchar(0));
            }
        }
    }
    return image;
}

std::optional<QString> computerName(const QString &machineInfoPath)
{
    QFile file(machineInfoPath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
                continue;
            QString value = line.mid(16);
            // The file is shell-like: the value may be quoted.
            if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) &&
                value.endsWith(value.at(0)))
                value = value.mid(1, value.size() - 2);
            // An empty value doesn't end the search: later lines are still read, then the host
            // name is used.
            if (!value.isEmpty())
                return value;
        }
    }
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace Platform
