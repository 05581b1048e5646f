#include "Platform/SystemKeychain.h"

#include "Platform/Logging.h"
#include "Platform/UserFolders.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <qt6keychain/keychain.h>

namespace Platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeychainStatus::success;
    case QKeychain::EntryNotFound:
        return KeychainStatus::itemNotFound;
    case QKeychain::AccessDeniedByUser:
        return KeychainStatus::userCanceled;
    case QKeychain::AccessDenied:
        return KeychainStatus::authFailed;
    case QKeychain::NoBackendAvailable:
        return KeychainStatus::notAvailable;
    case QKeychain::NotImplemented:
        return KeychainStatus::unimplemented;
    case QKeychain::CouldNotDeleteEntry:
    // Also how QtKeychain reports a session without a Secret Service (no bus, or no service on it).
    case QKeychain::OtherError:
        break;
    }
    return KeychainStatus::internalComponent;
}

void prepare(QKeychain::Job *job, const KeychainItem &item)
{
    job->setAutoDelete(false);
    // Without a keychain service QtKeychain could keep secrets in a settings file in the clear.
    job->setInsecureFallback(false);
    job->setKey(item.account);
}

// Runs a job to its end or the time limit and deletes it once it has finished (a job given up on
// deletes itself when it ends). Only the status and QtKeychain's reason are logged, never the data.
template <typename Job, typename Read>
QCoro::Task<int> runJob(Job *job, std::chrono::milliseconds limit, Read readResult)
{
    auto finished = qCoro(job, &QKeychain::Job::finished, limit);
    job->start();
    const auto outcome = co_await std::move(finished);
    if (!outcome) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        qCWarning(lcKeychain) << "the keychain did not answer in time";
        co_return KeychainStatus::interactionNotAllowed;
    }
    job->deleteLater();
    const int status = statusOf(job->error());
    if (status == KeychainStatus::success)
        readResult(*job);
    else if (status != KeychainStatus::itemNotFound)
        qCWarning(lcKeychain).nospace()
            << "keychain operation failed (status " << status << "): " << job->errorString();
    co_return status;
}

QCoro::Task<KeychainReadResult> readItem(KeychainItem item, std::chrono::milliseconds limit)
{
    auto *job = new QKeychain::ReadPasswordJob(item.service);
    prepare(job, item);
    KeychainReadResult result;
    auto run =
        runJob(job, limit, [&result](QKeychain::ReadPasswordJob &done) { result.data = done.binaryData(); });
    result.status = co_await std::move(run);
    co_return result;
}

QCoro::Task<int> writeItem(KeychainItem item, QByteArray data, std::chrono::milliseconds limit)
{
    auto *job = new QKeychain::WritePasswordJob(item.service);
    prepare(job, item);
    job->setBinaryData(data);
    auto run = runJob(job, limit, [](QKeychain::WritePasswordJob &) {});
    co_return co_await std::move(run);
}

QCoro::Task<int> deleteItem(KeychainItem item, std::chrono::milliseconds limit)
{
    auto *job = new QKeychain::DeletePasswordJob(item.service);
    prepare(job, item);
    auto run = runJob(job, limit, [](QKeychain::DeletePasswordJob &) {});
    co_return co_await std::move(run);
}

// Takes the exclusive lock without blocking the thread: polls until it is free or the limit passes.
// A lock left by a process that died is taken over; one held by a live process is waited for however
// old it is. Gives nothing when the lock cannot be had.
QCoro::Task<std::unique_ptr<QLockFile>> takeLock(QString path, std::chrono::milliseconds limit)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    const auto deadline = Clock::now() + limit;
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError || Clock::now() >= deadline) {
            qCWarning(lcKeychain) << "could not take the keychain lock, error" << lock->error();
            co_return std::unique_ptr<QLockFile>();
        }
        co_await QCoro::sleepFor(5ms);
    }
    co_return lock;
}

enum class Write { add, update, remove };

// Checks the item and writes it while holding the lock.
QCoro::Task<int> checkThenWrite(Write kind, KeychainItem item, QByteArray data, QString lockPath,
                                std::chrono::milliseconds limit)
{
    auto locking = takeLock(lockPath, limit);
    const auto lock = co_await std::move(locking);
    if (!lock)
        co_return KeychainStatus::ioError;
    auto reading = readItem(item, limit);
    const KeychainReadResult current = co_await std::move(reading);
    const bool exists = current.status == KeychainStatus::success;
    if (!exists && current.status != KeychainStatus::itemNotFound)
        co_return current.status;
    switch (kind) {
    case Write::add:
        if (exists)
            co_return KeychainStatus::duplicateItem;
        break;
    case Write::update:
        if (!exists)
            co_return KeychainStatus::itemNotFound;
        break;
    case Write::remove: {
        if (!exists)
            co_return KeychainStatus::itemNotFound;
        auto deleting = deleteItem(item, limit);
        co_return co_await std::move(deleting);
    }
    }
    auto writing = writeItem(item, data, limit);
    co_return co_await std::move(writing);
}

} // namespace

SystemKeychain::SystemKeychain(QString lockFilePath, std::chrono::milliseconds timeLimit)
    : m_lockFilePath(std::move(lockFilePath))
    , m_timeLimit(timeLimit)
{
}

QString SystemKeychain::defaultLockFilePath()
{
    return UserFolders::data() + QStringLiteral("/keychain.lock");
}

QCoro::Task<int> SystemKeychain::add(KeychainItem item, QByteArray data)
{
    return checkThenWrite(Write::add, std::move(item), std::move(data), m_lockFilePath, m_timeLimit);
}

QCoro::Task<int> SystemKeychain::update(KeychainItem item, QByteArray data)
{
    return checkThenWrite(Write::update, std::move(item), std::move(data), m_lockFilePath, m_timeLimit);
}

QCoro::Task<KeychainReadResult> SystemKeychain::read(KeychainItem item)
{
    return readItem(std::move(item), m_timeLimit);
}

QCoro::Task<int> SystemKeychain::remove(KeychainItem item)
{
    return checkThenWrite(Write::remove, std::move(item), {}, m_lockFilePath, m_timeLimit);
}

std::shared_ptr<Keychain> systemKeychain()
{
    static const auto keychain = std::make_shared<SystemKeychain>();
    return keychain;
}

} // namespace Platform
