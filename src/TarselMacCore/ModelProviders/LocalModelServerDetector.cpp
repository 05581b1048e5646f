/*
 * Asks a list of local addresses for their models and reports those that answer. The constructor
 * filters the candidates once, so detect deals only with plain-http loopback addresses. It hands
 * copies of the list and the time-out to detectIn, which starts the requests, collects them in
 * order and passes each accepted body to modelIds. The static checks canOffer and isAdded take no
 * part in probing; they work on addresses alone. Nothing in the detector changes after
 * construction, so detections can be repeated.
 */
#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"

#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace TarselMacCore {

namespace {

QString normalisedAddress(const QString &text)
{
    QString address = ZuzodozizOrir::UnicodeText::trimmed(text).toLower();
    while (address.endsWith(u'/'))
        address.chop(1);
    static const QRegularExpression localhost(QStringLiteral("://localhost:"));
    address.replace(localhost, QStringLiteral("://127.0.0.1:"));
    return address;
}

} // namespace

QString LocalModelServer::providerName(Kind kind)
{
    switch (kind) {
    case Kind::ollama:
        return QStringLiteral("Ollama");
    case Kind::lmStudio:
        return QStringLiteral("LM Studio");
    case Kind::osaurus:
        return QStringLiteral("Osaurus");
    }
    return {};
}

// Gives the enumerator's own spelling, such as "lmStudio", where providerName gives "LM Studio";
// the two are not interchangeable.
QString LocalModelServer::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::ollama:
        return QStringLiteral("ollama");
    case Kind::lmStudio:
        return QStringLiteral("lmStudio");
    case Kind::osaurus:
        return QStringLiteral("osaurus");
    }
    return {};
}

LocalModelServerDetector::LocalModelServerDetector(const QList<Candidate> &candidates, double timeoutSeconds)
    : m_timeout(std::clamp(timeoutSeconds, 0.1, 3.0))
{
    // Ordered comparisons with NaN are false, so the negated form catches it, where a test for "<=
    // 0.1" would let it through.
    if (!(timeoutSeconds > 0.1)) // a NaN clamps to the lower bound too
        m_timeout = 0.1;
    for (const Candidate &candidate : candidates) {
        // An address that fails a condition is dropped without an error, so candidates() can be
        // shorter than the list passed in. Even https to a loopback host is left out.
        const QUrl url(candidate.baseURL, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != u"http" || !url.userName().isEmpty() ||
            !url.password().isEmpty() || !isLoopbackHost(url.host()))
            continue;
        m_candidates.append(candidate);
    }
}

QList<LocalModelServerDetector::Candidate> LocalModelServerDetector::defaultCandidates()
{
    using K = LocalModelServer::Kind;
    return {{K::ollama, QStringLiteral("http://127.0.0.1:11434/v1")},
            {K::lmStudio, QStringLiteral("http://127.0.0.1:1234/v1")},
            {K::osaurus, QStringLiteral("http://127.0.0.1:1337/v1")}};
}

bool LocalModelServerDetector::isLoopbackHost(const QString &host)
{
    QString h = host.toLower();
    while (h.startsWith(u'['))
        h.remove(0, 1);
    while (h.endsWith(u']'))
        h.chop(1);
    if (h == u"localhost" || h == u"::1")
        return true;
    // Only the full dotted form counts: "127.1" splits into two parts and is refused.
    const QStringList parts = h.split(u'.');
    if (parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        // Limiting a part to three ASCII digits keeps toInt within range. The empty part in
        // "127..0.1" is refused here as well.
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        const int value = part.toInt();
        if (value > 255 || (i == 0 && value != 127))
            return false;
    }
    return true;
}

bool LocalModelServerDetector::canOffer(const QString &serverOrigin)
{
    // Unlike the constructor, this does not test the scheme, so an https origin on a loopback host
    // qualifies.
    const QUrl url(serverOrigin, QUrl::StrictMode);
    return url.isValid() && isLoopbackHost(url.host());
}

bool LocalModelServerDetector::isAdded(const LocalModelServer &server,
                                       const QList<NativeCustomModelProvider> &providers)
{
    const QString address = normalisedAddress(server.baseURL);
    return std::any_of(providers.begin(), providers.end(), [&](const NativeCustomModelProvider &provider) {
        return normalisedAddress(provider.baseUrl) == address;
    });
}

QStringList LocalModelServerDetector::modelIds(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        return {};
    const QJsonArray entries = data.toArray();
    // One entry that is not an object discards the whole list, while an object without a usable id
    // is merely skipped below: [{"id":"a"},3] gives nothing, [{"id":"a"},{}] gives "a".
    if (!std::all_of(entries.begin(), entries.end(),
                     [](const QJsonValue &entry) { return entry.isObject(); }))
        return {};
    QStringList ids;
    QSet<QString> seen;
    for (const QJsonValue &entry : entries) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        if (!id.isString())
            continue;
        const QString text = id.toString();
        // The limit is in UTF-8 bytes, not characters: 60 two-byte letters make 120 and pass, 61
        // make 122 and are skipped.
        const qsizetype bytes = ZuzodozizOrir::UnicodeText::utf8Length(text);
        if (bytes < 1 || bytes > 120 || seen.contains(text))
            continue;
        seen.insert(text);
        ids.append(text);
        // Counted after filtering, so duplicates and unusable ids do not take up any of the 64
        // places.
        if (ids.size() == 64)
            break;
    }
    return ids;
}

QCoro::Task<QList<LocalModelServer>> LocalModelServerDetector::detect() const
{
    return detectIn(m_candidates, m_timeout);
}

QCoro::Task<QList<LocalModelServer>> LocalModelServerDetector::detectIn(QList<Candidate> candidates,
                                                                        double timeout)
{
    // One manager per detection, dropped with it: nothing of a probe outlives the run.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setCookieJar(new ZuzodozizOrir::RefusingCookieJar(manager.get()));
    // A redirect is then delivered as an ordinary reply with its 3xx status, which the status test
    // below leaves out; its target is not contacted.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const int limitMs = static_cast<int>(timeout * 1000);

    // All probes start at once; they are then collected in the candidates' order.
    QList<QPointer<QNetworkReply>> replies;
    for (const Candidate &candidate : candidates) {
        const QUrl url(candidate.baseURL + QStringLiteral("/models"), QUrl::StrictMode);
        if (!url.isValid()) {
            // The null entry keeps replies and candidates at the same indexes, which the
            // collecting loop relies on to pair them.
            replies.append(nullptr);
            continue;
        }
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(limitMs);
        QNetworkReply *reply = manager->get(request);
        // A reply that grows past the limit is abandoned at once, not read to its end.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply](qint64 received, qint64 total) {
                             // The total is -1 when the server announces no length, so the
                             // received count has to be tested too. Aborting finishes the reply
                             // with an error, and the collecting loop then skips it.
                             if (received > maximumBodyBytes || total > maximumBodyBytes)
                                 reply->abort();
                         });
        replies.append(reply);
    }

    QList<LocalModelServer> found;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        QPointer<QNetworkReply> reply = replies[i];
        if (!reply)
            continue;
        // A finished reply does not signal again, so waiting is only for those still running. As
        // they all run meanwhile, awaiting them in turn does not add their times together.
        if (!reply->isFinished())
            co_await ZuzodozizOrir::untilFinished(reply.data());
        // The reply may have been destroyed while the coroutine was suspended, so the pointer is
        // tested again before use.
        if (!reply)
            continue;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            continue;
        const QByteArray body = reply->readAll();
        if (body.size() > maximumBodyBytes)
            continue;
        // A server that answers 200 with a body that is not a model list is still reported, with
        // an empty list of models.
        found.append({candidates[i].kind, candidates[i].baseURL, modelIds(body)});
    }
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            reply->deleteLater();
    }
    co_return found;
}

} // namespace TarselMacCore
