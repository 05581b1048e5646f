#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace Platform {

// A QR code of `message` (byte mode, error correction level M), each module `scale` pixels square, black on
// white, without a quiet zone (the caller frames it). A null image when the message does not fit.
QImage qrCodeImage(const QByteArray &message, int scale = 8);

// The name people know this computer by: PRETTY_HOSTNAME of `machineInfoPath` (systemd's
// /etc/machine-info) when it is set, else the host name; none when neither is known.
std::optional<QString> computerName(const QString &machineInfoPath = QStringLiteral("/etc/machine-info"));

} // namespace Platform
