#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What answered on one of the local server's ports before Tarsel started its own: another copy of the
// Tarsel server, or another program whose health answer is not a Tarsel server's.
struct ExistingTarselServer {
    enum class Holder {
        // A Tarsel server that reported its process id.
        tarsel,
        // Something answered but could not be identified (a time-out, an error status, an unreadable body,
        // a Tarsel answer without a process id).
        unidentified,
        // Another program: its answer does not come from a Tarsel server.
        otherProgram,
    };

    int port = 0;
    Holder holder = Holder::unidentified;
    qint32 pid = 0;
    bool sharesDataRoot = false;

    bool isTarsel() const { return holder == Holder::tarsel; }
    // The sentence shown when this holder keeps Tarsel from starting its server.
    QString sentence() const;

    // One answer to "GET /api/health": none when it does not stand in the way (a Tarsel server that keeps
    // its data in another folder). `expectedFingerprint` is our data folder's, or empty when unknown.
    static std::optional<ExistingTarselServer> fromHealth(int port, int status, const QByteArray &body,
                                                          const QString &expectedFingerprint);
    // Something that answered at all but not over HTTP, or not in time.
    static ExistingTarselServer unidentifiedAt(int port) { return {port, Holder::unidentified, 0, false}; }
    // Whether two data-folder fingerprints name the same folder: none when either is missing or malformed.
    static std::optional<bool> dataRootMatchState(const QString &reported, const QString &expected);

    bool operator==(const ExistingTarselServer &) const = default;
};

} // namespace TarselMacCore
