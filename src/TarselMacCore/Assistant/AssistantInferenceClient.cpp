/*
 * Fetches the assistant instances the server offers and asks a chosen one for a reply to a short
 * conversation. Provider data is decoded into Instance values, which are then filtered, checked
 * and sorted for the caller. Inference keeps a strict order: check the arguments, confirm the
 * account, post, judge the reply's head, read and decode its body, then confirm the account again.
 * Text is returned only if the account matched both before and after the exchange. The static
 * coroutines hold their own copy of the transport core and do not use the client object after the
 * call.
 */
#include "TarselMacCore/Assistant/AssistantInferenceClient.h"

#include "TarselMacCore/Transport/AccountIdentityClient.h"

#include "TarselMacCore/Transport/HttpExchange.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;
using ZuzodozizOrir::UnicodeText::utf8Length;

namespace {

constexpr qsizetype instanceLimit = 256;
constexpr qsizetype optionLimit = 1000;
// Bounds the request body, the reply body and the reply text alike, in bytes.
constexpr qsizetype inferenceByteLimit = 32'768;
constexpr qsizetype contextLimit = 16;
constexpr int inferenceTimeLimitMs = 125'000;

// Both ends are inclusive and count UTF-8 bytes, not characters: "é" counts as 2, so 128 of them
// fill a limit of 256.
bool bytesWithin(const QString &text, qsizetype low, qsizetype high)
{
    const qsizetype bytes = utf8Length(text);
    return bytes >= low && bytes <= high;
}

struct Option {
    QString id;
    QString label;
};

// An instance as the server sends it, before any filtering. Decoding demands the fields even of
// instances that are later skipped, so one missing field fails the whole list.
struct Instance {
    QString instanceID;
    QString driverKind;
    QString displayName;
    bool nativeAssistantAvailable = false;
    QString snapshotState;
    QString defaultModel;
    QList<Option> options;

    static Instance fromJson(const nlohmann::json &json)
    {
        expectObject(json);
        Instance instance;
        instance.instanceID = required<QString>(json, "instanceId");
        instance.driverKind = required<QString>(json, "driverKind");
        instance.displayName = required<QString>(json, "displayName");
        instance.nativeAssistantAvailable = required<bool>(json, "nativeAssistantAvailable");
        instance.snapshotState = requiredWith(json, "snapshot", [](const nlohmann::json &snapshot) {
            expectObject(snapshot);
            return required<QString>(snapshot, "state");
        });
        // Fills two fields from one nested object, by way of the captured reference.
        requiredWith(json, "models", [&instance](const nlohmann::json &catalog) {
            expectObject(catalog);
            instance.defaultModel = required<QString>(catalog, "default");
            instance.options = requiredWith(catalog, "options", [](const nlohmann::json &options) {
                return readListWith(options, [](const nlohmann::json &option) {
                    expectObject(option);
                    return Option{required<QString>(option, "id"), required<QString>(option, "label")};
                });
            });
            // The reader has to return a value; this one is discarded.
            return 0;
        });
        return instance;
    }
};

QList<Instance> readInstances(const nlohmann::json &json)
{
    expectObject(json);
    return requiredWith(json, "instances",
                        [](const nlohmann::json &list) { return readListWith(list, &Instance::fromJson); });
}

QList<NativeAssistantProvider> providersFrom(const QList<Instance> &instances)
{
    // Counts unavailable instances as well, because it runs before they are filtered out.
    if (instances.size() > instanceLimit)
        throw TarselTransportError::unreadable();
    QList<NativeAssistantProvider> providers;
    QSet<QString> seenInstances;
    for (const Instance &instance : instances) {
        // Skipped before the checks below, so an unavailable instance with an overlong name or a
        // repeated id does not spoil the list.
        if (!instance.nativeAssistantAvailable || instance.snapshotState != u"available")
            continue;
        if (!bytesWithin(instance.instanceID, 1, 256) || !bytesWithin(instance.driverKind, 1, 128) ||
            !bytesWithin(instance.displayName, 1, 256))
            throw TarselTransportError::unreadable();
        // A repeated id would leave it unclear which instance a later request means, so the whole
        // list is refused.
        if (seenInstances.contains(instance.instanceID))
            throw TarselTransportError::unreadable();
        seenInstances.insert(instance.instanceID);
        if (instance.options.size() > optionLimit)
            throw TarselTransportError::unreadable();
        QList<NativeAssistantProviderModel> models;
        QSet<QString> seenModels;
        for (const Option &option : instance.options) {
            if (!bytesWithin(option.id, 1, 256) || !bytesWithin(option.label, 1, 256) ||
                seenModels.contains(option.id))
                throw TarselTransportError::unreadable();
            seenModels.insert(option.id);
            models.append({option.id, option.label});
        }
        // Without a default among its own models the instance cannot be offered with a valid
        // preselection. It alone is left out; the other instances remain.
        if (models.isEmpty() || !seenModels.contains(instance.defaultModel))
            continue;
        providers.append(
            {instance.instanceID, instance.driverKind, instance.displayName, instance.defaultModel, models});
    }
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case can compare as equal; the stable sort then keeps them in the
    // server's order.
    std::stable_sort(providers.begin(), providers.end(),
                     [&collator](const NativeAssistantProvider &a, const NativeAssistantProvider &b) {
                         return collator.compare(a.displayName, b.displayName) < 0;
                     });
    return providers;
}

QByteArray inferenceBody(const QString &instanceID, const QString &model,
                         const QList<ZuzodozizOrir::AssistantConversationArchiveRecord> &context)
{
    nlohmann::json messages = nlohmann::json::array();
    for (const auto &record : context) {
        // A role other than assistant is sent as "user", and the records keep the order of the
        // context.
        const bool assistant = record.message.role() == ZuzodozizOrir::AssistantConversationRole::assistant;
        messages.push_back(
            {{"role", assistant ? "assistant" : "user"}, {"content", record.message.text().toStdString()}});
    }
    const nlohmann::json body = {
        {"instanceId", instanceID.toStdString()}, {"model", model.toStdString()}, {"messages", messages}};
    return serialize(body);
}

// The head of an inference reply, judged before any body byte is read. Throws on the first breach.
std::optional<qint64> checkedInferenceHead(const QNetworkReply &reply, int status)
{
    // Comes before the header checks, so a 302 is reported as a refused redirect whatever its
    // headers say.
    if (status >= 300 && status <= 399)
        throw TarselTransportError::redirectRefused();

    // Keeps an absent header apart from one that is present but empty.
    const auto header = [&reply](const QByteArray &name) -> std::optional<QByteArray> {
        if (!reply.hasRawHeader(name))
            return std::nullopt;
        return reply.rawHeader(name);
    };

    const std::optional<QByteArray> contentType = header("Content-Type");
    if (!contentType || contentType->isEmpty())
        throw TarselTransportError::unreadable();
    const qsizetype semicolon = contentType->indexOf(';');
    // Parameters are cut off before comparing: in "application/json; charset=utf-8" the semicolon
    // is at index 16, which leaves "application/json".
    if ((semicolon < 0 ? *contentType : contentType->left(semicolon)).toLower() != "application/json")
        throw TarselTransportError::unreadable();

    const std::optional<QByteArray> cacheControl = header("Cache-Control");
    // A reply that does not forbid storing is refused. The search is for a substring, so "private,
    // no-store" passes.
    if (!cacheControl || !cacheControl->toLower().contains("no-store"))
        throw TarselTransportError::unreadable();

    const std::optional<QByteArray> encoding = header("Content-Encoding");
    // The declared length and the byte limit count bytes as sent, so a compressed body, which
    // could grow when unpacked, is refused. An absent header means no encoding.
    if (encoding && encoding->toLower() != "identity")
        throw TarselTransportError::unreadable();

    std::optional<qint64> declared;
    if (const std::optional<QByteArray> length = header("Content-Length")) {
        // toLongLong alone would accept a sign or surrounding spaces, so "+500" is refused here. A
        // number too large for 64 bits clears ok, and 40000 is refused for passing 32768 before
        // any of the body is read.
        const bool digits = !length->isEmpty() && std::all_of(length->begin(), length->end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
        bool ok = false;
        const qint64 value = length->toLongLong(&ok);
        if (!digits || !ok || value > inferenceByteLimit)
            throw TarselTransportError::unreadable();
        declared = value;
    }

    // Follows the header checks, so a 500 with an HTML page is reported as unreadable, while a 500
    // with acceptable headers keeps its status.
    if (status < 200 || status > 299)
        throw TarselTransportError::server(status);
    // Other successes, such as 204, carry no reply that could be used.
    if (status != 200)
        throw TarselTransportError::unreadable();
    // Empty when the server declared no length; the reader's own limit then bounds the body.
    return declared;
}

} // namespace

QCoro::Task<QList<NativeAssistantProvider>> AssistantInferenceClient::nativeAssistantProviders() const
{
    // Hands over a copy of the core, because the coroutine may still be suspended after this
    // client is gone.
    return nativeAssistantProvidersIn(m_core);
}

QCoro::Task<QList<NativeAssistantProvider>>
AssistantInferenceClient::nativeAssistantProvidersIn(TransportCore self)
{
    auto sending = self.send<QList<Instance>>(
        self.request("GET", QStringLiteral("/api/native-assistant/providers")), readInstances);
    const QList<Instance> instances = co_await std::move(sending);
    co_return providersFrom(instances);
}

QCoro::Task<QString> AssistantInferenceClient::inferAssistantReply(
    AuthenticatedTarselAccount account, QString instanceID, QString model,
    QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context) const
{
    return inferIn(m_core, std::move(account), std::move(instanceID), std::move(model), std::move(context));
}

QCoro::Task<QString>
AssistantInferenceClient::inferIn(TransportCore self, AuthenticatedTarselAccount account, QString instanceID,
                                  QString model,
                                  QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context)
{
    // Checked before any network traffic: 1 to 16 records pass, 17 do not.
    if (context.isEmpty() || context.size() > contextLimit || !bytesWithin(instanceID, 1, 256) ||
        !bytesWithin(model, 1, 256))
        throw TarselTransportError::unreadable();

    // Asked before the conversation is sent, so that messages of one account do not go out under
    // the session of another.
    auto before = AccountIdentityClient(self).authenticatedAccountIdentity();
    const AuthenticatedTarselAccount identityBefore = co_await std::move(before);
    if (!(identityBefore == account))
        throw TarselTransportError::noSession();

    const QByteArray body = inferenceBody(instanceID, model, context);
    // Measured after serializing, since JSON adds to the text: a line break inside a message takes
    // two bytes, and the names and quotes count too.
    if (body.size() > inferenceByteLimit)
        throw TarselTransportError::unreadable();

    // The identity encoding and no-store asked for here are what checkedInferenceHead demands of
    // the reply.
    TransportRequest request = self.request(
        "POST", QStringLiteral("/api/native-assistant/infer"), {}, std::nullopt,
        {{"Accept", "application/json"}, {"Accept-Encoding", "identity"}, {"Cache-Control", "no-store"}});
    // 125 seconds. Qt counts this as time without transferred bytes, not as the length of the
    // whole exchange.
    request.request.setTransferTimeout(inferenceTimeLimitMs);
    request.request.setRawHeader("Content-Type", "application/json");
    request.body = body;

    auto exchange = inferenceExchange(self, std::move(request));
    const QByteArray replyBytes = co_await std::move(exchange);

    QString text;
    try {
        const nlohmann::json json = parseOrThrow(replyBytes);
        expectObject(json);
        text = required<QString>(json, "text");
    } catch (const std::exception &) {
        // Parse errors and a missing or mistyped text all reach the caller as the same transport
        // error.
        throw TarselTransportError::unreadable();
    }
    // A text of nothing but white space is treated as a failed reply, not as an answer.
    if (ZuzodozizOrir::UnicodeText::isBlank(text) || utf8Length(text) > inferenceByteLimit)
        throw TarselTransportError::unreadable();

    // The session may have changed while the server was composing the reply. If so, the finished
    // text is dropped rather than shown under the wrong account.
    auto after = AccountIdentityClient(self).authenticatedAccountIdentity();
    const AuthenticatedTarselAccount identityAfter = co_await std::move(after);
    if (!(identityAfter == account))
        throw TarselTransportError::noSession();
    co_return text;
}

QCoro::Task<QByteArray> AssistantInferenceClient::inferenceExchange(TransportCore self,
                                                                    TransportRequest request)
{
    const ZuzodozizOrir::CancellationToken token;
    // Redirects are judged with the rest of the head below.
    auto heading =
        HttpExchange::startForHead(self.session(), std::move(request), token, inferenceByteLimit + 1, false);
    HttpExchange::Head head = co_await std::move(heading);
    ZuzodozizOrir::ReplyHandle reply = std::move(head.reply);
    const std::optional<int> status = head.status;

    std::optional<qint64> declared;
    try {
        // Runs before the body is read, so a refused status or header costs no further transfer.
        declared = checkedInferenceHead(*reply.get(), *status);
    } catch (...) {
        // Nothing more of the body is received once the head is refused.
        reply->abort();
        throw;
    }

    auto reading = HttpExchange::readBounded(reply, inferenceByteLimit, token);
    const QByteArray body = co_await std::move(reading);
    // Catches a body cut short: with 500 bytes declared and 480 received, the reply is refused
    // even if those bytes would parse.
    if (declared && *declared != body.size())
        throw TarselTransportError::unreadable();
    co_return body;
}

} // namespace TarselMacCore
