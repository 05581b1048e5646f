#pragma once

// What the recovery key section reaches, held in memory: the server's identity answer (which a test can
// hold back or change) and the account's key wraps on Drive. Identities are real ones, confirmed once by a
// loopback server, since only the identity client can make them.

#include "TarselMacCore/Assistant/AssistantRecoveryKeySectionModel.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace RecoveryKeySectionFakes {

using namespace TarselMacCore;
using namespace ZuzodozizOrir;

// Confirms identities of users on one loopback origin.
class IdentityMint {
public:
    IdentityMint()
    {
        if (!m_server.listen())
            throw std::runtime_error("no loopback port");
    }
    QString origin() const { return m_server.origin(); }
    ZerezuvAccount session(const QString &cookie, std::optional<QString> userID) const
    {
        return {m_server.origin(), QStringLiteral("zuv_session"), cookie, std::move(userID)};
    }
    AuthenticatedTarselAccount confirm(const QString &userID)
    {
        m_server.setHandler([userID](const TestSupport::RecordedRequest &) {
            return TestSupport::ScriptedReply::json(
                200,
                QStringLiteral(R"({"session":{"userId":"%1"},"user":{"id":"%1"}})").arg(userID).toUtf8());
        });
        return TestSupport::runTask(
            AccountIdentityClient(TransportCore(session(QStringLiteral("mint"), std::nullopt)))
                .authenticatedAccountIdentity());
    }

private:
    TestSupport::TestHttpServer m_server;
};

// The server's "who is signed in" answer: an identity, or a failure when none; held back while `held`.
struct IdentityServer {
    std::optional<AuthenticatedTarselAccount> answer;
    bool held = false;
    int calls = 0;
    int answered = 0;
};

inline QCoro::Task<AuthenticatedTarselAccount> answerIdentity(std::shared_ptr<IdentityServer> server)
{
    ++server->calls;
    while (server->held)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    ++server->answered;
    if (!server->answer)
        throw TarselTransportError::noSession();
    // A copy: QCoro moves from a non-const lvalue that is co_returned, which would empty the script.
    const AuthenticatedTarselAccount answer = *server->answer;
    co_return answer;
}

// The account's key wraps on Drive, for the restore: the listing, the downloads and the identity checks
// between them. Anything else the restore does not use fails.
class WrapDrive final : public AssistantDriveSyncTransport {
public:
    QList<QByteArray> wraps;
    // The scope the server says is signed in; none fails every check.
    std::optional<QString> signedInScope;
    mutable QStringList calls;

    QCoro::Task<> verifyAssistantAccount(QString scope) const override
    {
        calls << QStringLiteral("verify");
        if (!signedInScope || scope != *signedInScope)
            throw TarselTransportError::noSession();
        co_return;
    }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
    {
        throw std::logic_error("not used by a restore");
        co_return {};
    }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString) const override
    {
        throw std::logic_error("not used by a restore");
        co_return {};
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry) const override
    {
        throw std::logic_error("not used by a restore");
        co_return {};
    }
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        calls << QStringLiteral("list");
        NativeAssistantKeyWrapListing listing;
        for (const QByteArray &blob : wraps)
            listing.keyWraps.append({AssistantDriveChecks::base64Url(blob.mid(5, 16)),
                                     AssistantDriveChecks::sha256Hex(blob),
                                     "wrap-" + AssistantDriveChecks::sha256Hex(blob).left(8), std::nullopt});
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override
    {
        calls << QStringLiteral("download");
        for (const QByteArray &blob : wraps)
            if (AssistantDriveChecks::base64Url(blob.mid(5, 16)) == keyID &&
                AssistantDriveChecks::sha256Hex(blob) == digest)
                co_return blob;
        throw TarselTransportError::server(404);
    }
};

inline Platform::KeychainItem keyItem(const AuthenticatedTarselAccount &account)
{
    return {AssistantRecoveryKeychain::legacyService, account.accountScopeIdentifier()};
}

inline Platform::KeychainItem bundleItem(const AuthenticatedTarselAccount &account)
{
    return {AssistantRecoveryKeychain::bundleService, account.accountScopeIdentifier()};
}

// The section over one live account that a test changes, its identity server, Drive and keychain.
struct Section {
    std::shared_ptr<std::optional<ZerezuvAccount>> live = std::make_shared<std::optional<ZerezuvAccount>>();
    std::shared_ptr<IdentityServer> identity = std::make_shared<IdentityServer>();
    std::shared_ptr<WrapDrive> drive = std::make_shared<WrapDrive>();
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    // Set to make the clients of the account impossible to make (no session root).
    std::shared_ptr<bool> noClients = std::make_shared<bool>(false);
    // Set where the account's server keeps the history itself (a local server).
    std::shared_ptr<bool> keptByThisServer = std::make_shared<bool>(false);

    AssistantRecoveryKeySectionModel::Environment
    environment(AssistantRecoveryKeySectionModel::KeyMaker keys = {})
    {
        AssistantRecoveryKeySectionModel::Environment env;
        env.account = [live = live] { return *live; };
        env.clients = [identity = identity, drive = drive, noClients = noClients](const ZerezuvAccount &) {
            if (*noClients)
                throw TarselTransportError::noSession();
            AssistantRecoveryKeySectionModel::Clients clients;
            clients.identity = [identity] { return answerIdentity(identity); };
            clients.drive = [drive]() -> std::shared_ptr<const AssistantDriveSyncTransport> { return drive; };
            return clients;
        };
        env.keychain = keychain;
        env.keys = std::move(keys);
        env.historyKeptByThisServer = [kept = keptByThisServer] { return *kept; };
        return env;
    }
};

} // namespace RecoveryKeySectionFakes
