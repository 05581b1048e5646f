#pragma once

#include <QtGlobal>

namespace TarselMacCore {

// Lets the account settings drop a stale answer of the Zinda device list: only the answer to the most
// recent request since the last change of the signed-in account is accepted. Both counters wrap to 0
// past their largest value instead of failing.
class ZindaDeviceRequestFence {
public:
    struct Token {
        quint64 accountRevision = 0;
        quint64 requestRevision = 0;
        bool operator==(const Token &) const = default;
    };

    quint64 accountRevision() const { return m_accountRevision; }

    // A different account (or none): every request under way becomes stale. Returns the new revision.
    quint64 accountDidChange()
    {
        ++m_accountRevision;
        ++m_requestRevision;
        return m_accountRevision;
    }
    // A new request: every earlier one becomes stale.
    Token beginRequest()
    {
        ++m_requestRevision;
        return {m_accountRevision, m_requestRevision};
    }
    bool accepts(const Token &token) const
    {
        return token.accountRevision == m_accountRevision && token.requestRevision == m_requestRevision;
    }

    bool operator==(const ZindaDeviceRequestFence &) const = default;

    // Starting from the given counters; for checking the wrap-around.
    static ZindaDeviceRequestFence startingAt(quint64 accountRevision, quint64 requestRevision)
    {
        ZindaDeviceRequestFence fence;
        fence.m_accountRevision = accountRevision;
        fence.m_requestRevision = requestRevision;
        return fence;
    }

private:
    // Unsigned arithmetic: an increment past the maximum is 0, by the language's rules.
    quint64 m_accountRevision = 0;
    quint64 m_requestRevision = 0;
};

} // namespace TarselMacCore
