#pragma once

#include "TarselMacCore/Engines/EngineInstancesTransport.h"
#include "TarselMacCore/Engines/MachineProviderDetector.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class NativeModelProvidersSection;

// The "Found on this computer" block of the providers section: the scan of this computer and the hand-over
// of a found engine to the account's server. It rides on the section: the scan runs once per loaded
// account (and again on request), its local model servers land in the section's own list, and "Use" goes
// through the section's one-action-at-a-time runner with its busy mark and sentence. Results for an
// account that is no longer the section's are dropped.
class FoundOnThisComputer : public QObject {
    Q_OBJECT
public:
    // The account's engine client (none when signed out).
    using EnginesFor = std::function<std::shared_ptr<const EngineInstancesTransport>(const ZerezuvAccount &)>;
    using DetectorFactory = std::function<MachineProviderDetector()>;

    FoundOnThisComputer(NativeModelProvidersSection *section, EnginesFor engines,
                        DetectorFactory detector = &MachineProviderDetector::forThisProcess,
                        QObject *parent = nullptr);

    const std::optional<MachineProviderScan> &machineScan() const { return m_scan; }
    // The scan (or the section's look for local servers) is running.
    bool looking() const;
    // Engine kinds (raw values) made usable while the section is shown.
    bool isReady(DetectedCLIEngine::Kind kind) const
    {
        return m_ready.contains(DetectedCLIEngine::rawValue(kind));
    }
    // The server runs on this computer, so found engines may be handed to it.
    bool offered() const;
    // "Use" may be pressed (no action of the section runs).
    bool canUse() const;
    // "Use" of this engine is the section's running action.
    bool isUsing(DetectedCLIEngine::Kind kind) const;
    bool canLookAgain() const;
    // The section's message is the outcome of a "Use" of this block (not of another of its actions).
    bool ownsMessage() const { return m_usedLast; }
    NativeModelProvidersSection *section() const;

    // The block became visible / hidden; while visible it scans once per account.
    void setShown(bool shown);
    void scanThisComputer();
    void useEngine(const DetectedCLIEngine &engine);

    // "1.2.3 · signed in · /usr/bin/claude": version when known, sign-in trace, path.
    static QString engineDetail(const DetectedCLIEngine &engine);

Q_SIGNALS:
    void changed();

private:
    void sectionChanged();
    static QCoro::Task<> scanIn(QPointer<FoundOnThisComputer> self, ZerezuvAccount account,
                                MachineProviderDetector detector);
    static QCoro::Task<std::optional<QString>> useIn(QPointer<FoundOnThisComputer> self,
                                                     ZerezuvAccount account,
                                                     std::shared_ptr<const EngineInstancesTransport> engines,
                                                     DetectedCLIEngine engine);
    bool isCurrent(const ZerezuvAccount &account) const;

    QPointer<NativeModelProvidersSection> m_section;
    EnginesFor m_engines;
    DetectorFactory m_detector;
    std::optional<ZerezuvAccount> m_account;
    std::optional<MachineProviderScan> m_scan;
    QSet<QString> m_ready;
    bool m_scanning = false;
    bool m_shown = false;
    bool m_usedLast = false;
};

} // namespace TarselMacCore
