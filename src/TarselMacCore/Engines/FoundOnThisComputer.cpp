/*
 * Looks for engines on this computer for the account loaded in the model providers section, and
 * hands a chosen one to that account's server. The section's change signal drives it:
 * sectionChanged() follows the account, drops old results and starts the scan when the block is
 * shown. Scans and hand-overs run as static coroutines that hold a guarded pointer and the account
 * they began with, and check both before storing a result. A hand-over runs through the section's
 * own perform(), so the section's busy label also governs what can be used here.
 */
#include "TarselMacCore/Engines/FoundOnThisComputer.h"

#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"

namespace TarselMacCore {

FoundOnThisComputer::FoundOnThisComputer(NativeModelProvidersSection *section, EnginesFor engines,
                                         DetectorFactory detector, QObject *parent)
    : QObject(parent)
    , m_section(section)
    , m_engines(std::move(engines))
    , m_detector(std::move(detector))
{
    connect(section, &NativeModelProvidersSection::changed, this, &FoundOnThisComputer::sectionChanged);
    // The section may already be loaded, in which case no signal would come to announce its
    // account.
    sectionChanged();
}

NativeModelProvidersSection *FoundOnThisComputer::section() const
{
    return m_section;
}

// Both the section's connection and the account last taken over must match, so a result is refused
// even if only one of them has moved on.
bool FoundOnThisComputer::isCurrent(const ZerezuvAccount &account) const
{
    return m_section && m_section->connection() && m_section->connection()->account == account &&
           m_account == account;
}

bool FoundOnThisComputer::looking() const
{
    return m_scanning || (m_section && m_section->detectingLocal());
}

bool FoundOnThisComputer::offered() const
{
    return m_section && m_section->offersLocalModels();
}

bool FoundOnThisComputer::canUse() const
{
    return m_section && !m_section->busy();
}

// The label must be built exactly as in useEngine(), for example "engine:codex".
bool FoundOnThisComputer::isUsing(DetectedCLIEngine::Kind kind) const
{
    return m_section && m_section->busy() == QStringLiteral("engine:") + DetectedCLIEngine::rawValue(kind);
}

bool FoundOnThisComputer::canLookAgain() const
{
    return !looking() && canUse();
}

void FoundOnThisComputer::setShown(bool shown)
{
    m_shown = shown;
    // Hiding changes nothing shown; only a showing may start the scan.
    if (shown)
        sectionChanged();
}

void FoundOnThisComputer::sectionChanged()
{
    if (!m_section)
        return;
    // Other work in the section ends the claim that a hand-over was the last thing done; an
    // "engine:" label leaves it standing.
    if (m_section->busy() && !m_section->busy()->startsWith(QStringLiteral("engine:")))
        m_usedLast = false;
    const std::optional<ZerezuvAccount> account = m_section->loadedAccount();
    // A scan still running is not stopped here: m_scanning stays set, and scanIn() sorts out its
    // result when it ends.
    if (account != m_account) {
        // Another account: what was found and handed over belonged to the old one.
        m_account = account;
        m_scan.reset();
        m_ready.clear();
    }
    // Scanned by itself once per account, when the block shows with a loaded section.
    if (m_shown && m_account && !m_scan && !m_scanning &&
        m_section->state() == NativeModelProvidersSection::LoadState::ready)
        scanThisComputer();
    Q_EMIT changed();
}

void FoundOnThisComputer::scanThisComputer()
{
    if (!m_section || !m_account || m_scanning)
        return;
    // Set before the calls below, since sectionChanged() starts a scan only while this is false
    // and a change reported meanwhile would otherwise start a second one.
    m_scanning = true;
    // The local servers are the section's own list: its look runs beside the engine scan.
    if (offered())
        m_section->detectLocalServers();
    Q_EMIT changed();
    scanIn(QPointer(this), *m_account, m_detector());
}

QCoro::Task<> FoundOnThisComputer::scanIn(QPointer<FoundOnThisComputer> self, ZerezuvAccount account,
                                          MachineProviderDetector detector)
{
    auto scanning = detector.scan(std::nullopt);
    MachineProviderScan scan = co_await std::move(scanning);
    // The object may have been destroyed during the wait, so nothing of it is touched before this
    // check.
    if (!self)
        co_return;
    // Cleared before sectionChanged() runs, or that call could not start the scan a new account
    // still needs.
    self->m_scanning = false;
    if (self->isCurrent(account))
        self->m_scan = std::move(scan);
    // A scan dropped for an old account leaves the new one to scan.
    self->sectionChanged();
}

// Does nothing without a loaded account, a connection or a transport for the account, or while the
// section is busy.
void FoundOnThisComputer::useEngine(const DetectedCLIEngine &engine)
{
    if (!m_section || !m_account || !m_section->connection())
        return;
    const ZerezuvAccount account = *m_account;
    std::shared_ptr<const EngineInstancesTransport> engines = m_engines ? m_engines(account) : nullptr;
    if (!engines || m_section->busy())
        return;
    m_usedLast = true;
    m_section->perform(QStringLiteral("engine:") + DetectedCLIEngine::rawValue(engine.kind),
                       [self = QPointer(this), account, engines, engine](auto) {
                           return useIn(self, account, engines, engine);
                       });
}

QCoro::Task<std::optional<QString>>
FoundOnThisComputer::useIn(QPointer<FoundOnThisComputer> self, ZerezuvAccount account,
                           std::shared_ptr<const EngineInstancesTransport> engines, DetectedCLIEngine engine)
{
    auto using_ = engines->useDetectedEngine(engine);
    const DetectedEngineUseResult result = co_await std::move(using_);
    // Only a result for the current account marks the engine as ready, but the message is returned
    // in either case.
    if (self && self->isCurrent(account) && result.madeReady()) {
        self->m_ready.insert(DetectedCLIEngine::rawValue(engine.kind));
        Q_EMIT self->changed();
    }
    co_return result.message(engine);
}

// The version is left out when unknown: "1.2.3 · signed in · /usr/local/bin/codex" becomes "signed
// in · /usr/local/bin/codex".
QString FoundOnThisComputer::engineDetail(const DetectedCLIEngine &engine)
{
    QStringList parts;
    if (engine.version)
        parts << *engine.version;
    parts << (engine.appearsSignedIn ? QStringLiteral("signed in") : QStringLiteral("not signed in"));
    parts << engine.path;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace TarselMacCore

#include "moc_FoundOnThisComputer.cpp"
