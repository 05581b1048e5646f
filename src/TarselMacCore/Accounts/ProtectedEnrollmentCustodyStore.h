#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/Accounts/EnrollmentCustodyTypes.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace TarselMacCore {

// What the custody consumer needs of its store. On this platform the keychain answers asynchronously, so
// every operation is a task.
class ProtectedCredentialStore {
public:
    virtual ~ProtectedCredentialStore() = default;
    virtual QCoro::Task<> noteGeneration(QString clientKey, QString generation) = 0;
    virtual QCoro::Task<std::optional<QString>> storedNewestGeneration(QString clientKey) = 0;
    virtual QCoro::Task<> fence(QString clientKey, QString reason) = 0;
    virtual QCoro::Task<bool> isFenced(QString clientKey) = 0;
    virtual QCoro::Task<> resetFences() = 0;
    virtual QCoro::Task<ProtectedEnrollmentCustodyEnvelope> commit(ProtectedEnrollmentCustodyRequest request,
                                                                   QString expectedGeneration) = 0;
    virtual QCoro::Task<std::optional<ProtectedEnrollmentCustodyEnvelope>> get(QString clientKey) = 0;
    virtual QCoro::Task<bool> invalidate(QString clientKey, QString generation) = 0;
    virtual QCoro::Task<bool> remove(QString clientKey) = 0; // "delete"
};

// The keychain primitives of the custody store: generic-password items of one service, by account.
class EnrollmentCustodyKeychainOps {
public:
    virtual ~EnrollmentCustodyKeychainOps() = default;
    virtual QCoro::Task<int> add(QString account, QByteArray data) = 0;
    virtual QCoro::Task<int> update(QString account, QByteArray data) = 0;
    virtual QCoro::Task<Platform::KeychainReadResult> read(QString account) = 0;
    virtual QCoro::Task<int> remove(QString account) = 0;
    // Whether the keychain can be used at all; without it nothing is kept (never anywhere else).
    virtual bool isAvailable() const = 0;

    // Items of the service "com.tarsel.TarselMac.enrollment-custody" in the given keychain.
    static std::shared_ptr<EnrollmentCustodyKeychainOps> over(std::shared_ptr<Platform::Keychain> keychain);
    static constexpr char service[] = "com.tarsel.TarselMac.enrollment-custody";
};

// Committed custody records in the keychain, with the newest generation seen and a fence per client key.
// Operations take turns: one runs to its end before the next begins, so a commit's check of the fence and
// the generation and its write are never split by another operation.
//
// Items (accounts of the service): "custody:" + client key (the record), "generation:" + client key (the
// newest generation, decimal), "fence:" + client key (the reason), and "fences" (the fenced client keys).
class ProtectedEnrollmentCustodyStore final : public ProtectedCredentialStore {
public:
    explicit ProtectedEnrollmentCustodyStore(std::shared_ptr<EnrollmentCustodyKeychainOps> ops);

    // Keeps the larger of the stored and the given generation. `invalidGeneration` for a text that is not
    // a decimal number.
    QCoro::Task<> noteGeneration(QString clientKey, QString generation) override;
    QCoro::Task<std::optional<QString>> storedNewestGeneration(QString clientKey) override;
    QCoro::Task<> fence(QString clientKey, QString reason) override;
    // A keychain that cannot answer counts as fenced: custody is refused rather than guessed.
    QCoro::Task<bool> isFenced(QString clientKey) override;
    QCoro::Task<> resetFences() override;
    // `fenced` when the key is fenced, `staleGeneration` when the request's generation is not the expected
    // one or a newer one was seen; otherwise the record replaces the key's previous one.
    QCoro::Task<ProtectedEnrollmentCustodyEnvelope> commit(ProtectedEnrollmentCustodyRequest request,
                                                           QString expectedGeneration) override;
    QCoro::Task<std::optional<ProtectedEnrollmentCustodyEnvelope>> get(QString clientKey) override;
    // Never throws: a keychain failure or an unreadable item is `unavailable`.
    QCoro::Task<ProtectedEnrollmentCustodyRead> read(QString clientKey);
    // Removes the record only while it is of that generation.
    QCoro::Task<bool> invalidate(QString clientKey, QString generation) override;
    // Removes the record, its generation and its fence; true when a record was there.
    QCoro::Task<bool> remove(QString clientKey) override;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace TarselMacCore
