#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace Platform {

// How much of a QR code may be damaged and still read: about 7, 15, 25 and 30 percent.
enum class QrErrorCorrection { low, medium, quartile, high };

// A QR code of `message` (byte mode, error correction level M unless given), each module `scale` pixels
// square, black on white, without a quiet zone (the caller frames it). A null image when the message does
// not fit.
QImage qrCodeImage(const QByteArray &message, int scale = 8,
                   QrErrorCorrection correction = QrErrorCorrection::medium);

// The name people know this computer by: PRETTY_HOSTNAME of `machineInfoPath` (systemd's
// /etc/machine-info) when it is set, else the host name; none when neither is known.
std::optional<QString> computerName(const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));

} // namespace Platform
