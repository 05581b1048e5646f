#pragma once

#include "TarselMacCore/ModelProviders/ModelProviderRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMacCore {

// A model server running on this computer that answers in the OpenAI format.
struct LocalModelServer {
    enum class Kind { ollama, lmStudio, osaurus };

    Kind kind = Kind::ollama;
    QString baseURL;    // its identity
    QStringList models; // at most 64 ids

    static QString providerName(Kind kind);
    static QString rawValue(Kind kind);
    bool operator==(const LocalModelServer &) const = default;
};

// Finds model servers on this computer with one short probe of "<base URL>/models" per candidate, all at
// once, over loopback only: direct connections (no proxy), no cookies, no cache, redirects refused, a
// bounded time and a bounded body. It never fails: a candidate that does not answer 200 is left out.
class LocalModelServerDetector {
public:
    struct Candidate {
        LocalModelServer::Kind kind;
        QString baseURL;
        bool operator==(const Candidate &) const = default;
    };

    static constexpr qint64 maximumBodyBytes = 262'144;

    // Keeps only plain-http candidates to a loopback host without user or password; the time-out is
    // clamped to 0.1 to 3 seconds.
    LocalModelServerDetector(const QList<Candidate> &candidates, double timeoutSeconds);

    // Ollama, LM Studio and Osaurus on their usual ports, in that order.
    static QList<Candidate> defaultCandidates();

    const QList<Candidate> &candidates() const { return m_candidates; }
    double timeout() const { return m_timeout; }

    // The servers that answered, in the order of the candidates.
    QCoro::Task<QList<LocalModelServer>> detect() const;

    // "localhost", "::1" (brackets allowed) or a dotted address of four decimal parts 0-255 starting 127.
    static bool isLoopbackHost(const QString &host);
    // Whether the account's server runs on this computer, so it can reach these servers.
    static bool canOffer(const QString &serverOrigin);
    // Whether a custom provider already points at the server (addresses compared after trimming,
    // lower-casing, dropping trailing "/" and reading "://localhost:" as "://127.0.0.1:").
    static bool isAdded(const LocalModelServer &server, const QList<NativeCustomModelProvider> &providers);
    // The model ids of a "/models" reply: string "id"s of 1 to 120 bytes of the "data" objects, each once,
    // at most 64; none when the body is not that shape.
    static QStringList modelIds(const QByteArray &body);

private:
    static QCoro::Task<QList<LocalModelServer>> detectIn(QList<Candidate> candidates, double timeout);

    QList<Candidate> m_candidates;
    double m_timeout;
};

} // namespace TarselMacCore
