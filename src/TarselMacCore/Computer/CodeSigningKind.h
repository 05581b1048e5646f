#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// How the running application is signed. Only macOS signs programs this way; elsewhere it is `unknown`,
// and the rules below still decide as they would there.
struct CodeSigningKind {
    enum class Case { teamSigned, adHoc, unknown };

    Case kind = Case::unknown;
    QString teamIdentifier; // only for teamSigned

    // The ad-hoc bit of the code-signature flags.
    static constexpr quint32 adHocFlag = 2;

    static CodeSigningKind teamSigned(const QString &teamIdentifier)
    {
        return {Case::teamSigned, teamIdentifier};
    }
    static CodeSigningKind adHoc() { return {Case::adHoc, {}}; }
    static CodeSigningKind unknown() { return {Case::unknown, {}}; }

    bool isAdHoc() const { return kind == Case::adHoc; }

    // A team identifier that is not blank wins (trimmed); else the ad-hoc bit; else unknown.
    static CodeSigningKind classify(const std::optional<QString> &teamIdentifier,
                                    std::optional<quint32> flags);
    // The running program's kind: this build has no code signature to read, so `unknown`.
    static CodeSigningKind current();

    bool operator==(const CodeSigningKind &) const = default;
};

} // namespace TarselMacCore
