#pragma once

#include "TarselMacCore/LocalServices/NativeServiceSupervisor.h"

#include <QByteArray>

namespace TarselMacCore {

// One health request to a service: GET with no proxy, no cookie sent or kept, no cache, redirects returned
// as they arrive (never followed), and a 1-second idle limit. Any HTTP answer is a response whatever its
// status, with the body read as a health record; everything else is unreachable.
class NetworkNativeServiceHealthProbe final : public NativeServiceHealthProbing {
public:
    QCoro::Task<NativeServiceHealthObservation>
    observeHealth(QUrl url, ZuzodozizOrir::CancellationToken token) override;

    // The body as a health record: a JSON object whose "app" (text), "pid" (32-bit integer) and "static"
    // (truth value) may each be missing or null; any other type, or another body, gives none.
    static std::optional<NativeServiceHealth> healthFromBody(const QByteArray &body);

private:
    static QCoro::Task<NativeServiceHealthObservation> observeIn(QUrl url,
                                                                 ZuzodozizOrir::CancellationToken token);
};

} // namespace TarselMacCore
