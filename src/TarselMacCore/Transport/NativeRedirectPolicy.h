#pragma once

class QNetworkRequest;

namespace TarselMacCore {

// The account server's redirect rule: a 3xx answer is handed back to the caller as it is, never
// followed (a redirect could carry the session cookie elsewhere). Stateless; one shared instance.
class NativeRedirectPolicy {
public:
    static const NativeRedirectPolicy &shared();
    void apply(QNetworkRequest &request) const;

private:
    NativeRedirectPolicy() = default;
};

} // namespace TarselMacCore
