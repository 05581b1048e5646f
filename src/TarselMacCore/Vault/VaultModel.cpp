/*
 * Loads the vault's state and runs its actions, announcing each change of state through changed().
 * The public operations start static coroutines that hold the store weakly and the transport by
 * shared pointer, and that check the store again after each wait before touching it. An action
 * checks its URL, claims m_working, waits for the server, posts its outcome, reloads through
 * loadIn and only then frees m_working. A failed action posts the failure and frees m_working
 * without a reload.
 */
#include "TarselMacCore/Vault/VaultModel.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Transport/FailureSentences.h"
#include "TarselMacCore/Vault/VaultRules.h"

namespace TarselMacCore {

namespace {

// Asks for the failure being handled, so it belongs inside a catch block. Only a server reply with
// status 403 counts as a refusal.
bool refusedHere()
{
    const auto failure = TransportFailure::current();
    return failure && failure->kind == TransportFailure::Kind::server && failure->status == 403;
}

QString parts(qint64 count)
{
    return QString::number(count) + QStringLiteral(" part") + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

VaultModel::VaultModel(std::shared_ptr<const VaultTransport> transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
}

// Without a notice nothing changes, so no signal is sent.
void VaultModel::dismissNotice()
{
    if (!m_notice)
        return;
    m_notice.reset();
    Q_EMIT changed();
}

QCoro::Task<> VaultModel::load()
{
    return loadIn(this, m_transport);
}

// The phase is not set back to loading, so during a reload the previous phase stays until the new
// outcome is known.
QCoro::Task<> VaultModel::loadIn(QPointer<VaultModel> self, std::shared_ptr<const VaultTransport> transport)
{
    try {
        auto asking = transport->vaultStatus();
        VaultStatus status = co_await std::move(asking);
        if (!self)
            co_return;
        // The status is published before the files are asked for. If the listing then fails, the
        // new status stays beside the old files and the phase becomes failed.
        self->m_status = status;
        Q_EMIT self->changed();
        QList<VaultFile> files;
        // An unpaired vault is not asked for files; the empty list then replaces any earlier one.
        if (status.paired) {
            auto listing = transport->vaultFiles();
            files = co_await std::move(listing);
            if (!self)
                co_return;
        }
        self->m_files = std::move(files);
        self->m_phase = {Phase::Kind::ready, {}};
        Q_EMIT self->changed();
    } catch (...) {
        if (!self)
            co_return;
        // The section asks only a server on this computer, so a 403 there means this account may not use
        // the vault: the server's own sentence says so, the fixed one only stands in when it sent none.
        self->m_phase = {refusedHere() ? Phase::Kind::unavailable : Phase::Kind::failed,
                         currentFailureSentence(FailedOperation::vault)};
        Q_EMIT self->changed();
    }
}

QCoro::Task<> VaultModel::backUp(QUrl file)
{
    return actIn(this, m_transport, Action::backUp, std::move(file), {});
}

QCoro::Task<> VaultModel::restore(VaultFile file, QUrl folder)
{
    return actIn(this, m_transport, Action::restore, std::move(folder), std::move(file));
}

QCoro::Task<> VaultModel::importTakeout(QUrl folder)
{
    return actIn(this, m_transport, Action::takeout, std::move(folder), {});
}

QCoro::Task<> VaultModel::actIn(QPointer<VaultModel> self, std::shared_ptr<const VaultTransport> transport,
                                Action action, QUrl url, VaultFile file)
{
    if (!self)
        co_return;
    // This comes before the busy check, so a bad URL posts its notice even while another action
    // runs.
    if (!VaultRules::isLocalAbsolute(url)) {
        self->m_notice = Platform::PlatformWords::local(action == Action::backUp
                                                            ? QStringLiteral("Choose a file on this Mac.")
                                                            : QStringLiteral("Choose a folder on this Mac."));
        Q_EMIT self->changed();
        co_return;
    }
    const QString name = url.fileName();
    const QString localPath = url.toLocalFile();
    QString progress;
    switch (action) {
    case Action::backUp:
        progress = QStringLiteral("Backing up ") + name + u'…';
        break;
    case Action::restore:
        progress = QStringLiteral("Restoring ") + file.path + u'…';
        break;
    case Action::takeout:
        progress = QStringLiteral("Importing Google Takeout…");
        break;
    }
    // There is no wait between this test and the claim below, so two actions on the store's thread
    // can't both get through.
    if (self->m_working)
        co_return;
    self->m_working = progress;
    Q_EMIT self->changed();

    QString outcome;
    try {
        switch (action) {
        case Action::backUp: {
            // The server gets the cleaned name while the texts show the real one: "my cv.pdf" is
            // sent as "my_cv.pdf".
            auto sending = transport->vaultBackup(localPath, VaultRules::vaultPath(url));
            const VaultBackupResult result = co_await std::move(sending);
            outcome = QStringLiteral("Backed up ") + name + QStringLiteral(" (") + parts(result.chunks) +
                      QStringLiteral(").");
            break;
        }
        case Action::restore: {
            // Here the URL is the target folder, and the file is named by its path in the vault.
            auto sending = transport->vaultRestore(file.path, localPath);
            const VaultRestoreResult result = co_await std::move(sending);
            outcome = QStringLiteral("Restored to ") + result.path + u'.';
            break;
        }
        case Action::takeout: {
            auto sending = transport->vaultTakeout(localPath);
            const VaultTakeoutResult result = co_await std::move(sending);
            // Each arg fills the lowest marker left, so the calls must keep this order: 4, 2 and 0
            // give "Imported 4, 2 unchanged, 0 failed."
            outcome = QStringLiteral("Imported %1, %2 unchanged, %3 failed.")
                          .arg(result.imported)
                          .arg(result.skippedUnchanged)
                          .arg(result.failed);
            break;
        }
        }
    } catch (...) {
        if (!self)
            co_return;
        self->m_notice = currentFailureSentence(FailedOperation::vaultAction);
        self->m_working.reset();
        Q_EMIT self->changed();
        co_return;
    }
    if (!self)
        co_return;
    // The outcome shows at once, but m_working stays set during the reload, so no other action
    // starts before the list is refreshed.
    self->m_notice = outcome;
    Q_EMIT self->changed();
    auto reloading = loadIn(self, transport);
    co_await std::move(reloading);
    if (!self)
        co_return;
    // loadIn catches its own failures, so a failed reload still gets here and can't leave the
    // store busy.
    self->m_working.reset();
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_VaultModel.cpp"
