#pragma once

#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace TarselMacCore {

// A name the welcome cannot save.
class OnboardingNameError : public std::exception {
public:
    enum class Kind { empty, tooLong, brokenText };
    explicit OnboardingNameError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // "Type a name first.", "Keep the name under 60 characters." or, for a lone surrogate, the server's own
    // sentence for text that is not valid Unicode.
    QString description() const;
    const char *what() const noexcept override;
    bool operator==(const OnboardingNameError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// The rule of the name the person gives in the welcome, and where a saved name lands.
namespace OnboardingName {

inline constexpr int maximumLength = 60;

enum class Saved { account, thisComputer };

struct SaveResult {
    QString name;
    Saved saved = Saved::account;
    bool operator==(const SaveResult &) const = default;
};

using SaveRemotely = std::function<QCoro::Task<void>(QString)>;

// The text without white space and line breaks at its ends; throws OnboardingNameError when nothing is
// left, more than 60 user-perceived characters are, or the text is not valid Unicode (a lone surrogate,
// which would be stored changed: UTF-8 cannot carry it).
QString validated(const QString &text);

// Validates, stores the name on this computer, then awaits the remote save. A remote failure is dropped:
// the name stays here and the result says `thisComputer`. An invalid name throws before anything is
// stored or sent.
QCoro::Task<SaveResult> save(QString text, ZerezuvAccount account, OnboardingAccountStore store,
                             SaveRemotely saveRemotely);

} // namespace OnboardingName

} // namespace TarselMacCore
