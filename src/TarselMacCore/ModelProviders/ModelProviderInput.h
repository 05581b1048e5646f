#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

namespace TarselMacCore {

// A fault in what the user typed into the model-provider settings, found before any request leaves.
class NativeModelProviderInputError : public std::exception {
public:
    enum class Kind {
        emptyKey,
        malformedKey,
        unknownProvider,
        emptyName,
        invalidBaseURL,
        noModels,
        tooManyModels
    };

    explicit NativeModelProviderInputError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // The sentence the settings show for it.
    QString sentence() const;
    bool operator==(const NativeModelProviderInputError &) const = default;
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

// Why an engine found on this computer cannot be handed to the account's server.
class DetectedEngineUseError : public std::exception {
public:
    static DetectedEngineUseError engineNotOnServer(QString displayName)
    {
        return DetectedEngineUseError(false, std::move(displayName));
    }
    static DetectedEngineUseError notThisComputer() { return DetectedEngineUseError(true, QString()); }

    bool isNotThisComputer() const { return m_notThisComputer; }
    const QString &engineName() const { return m_engineName; }
    QString sentence() const;
    bool operator==(const DetectedEngineUseError &) const = default;
    const char *what() const noexcept override;

private:
    DetectedEngineUseError(bool notThisComputer, QString engineName)
        : m_notThisComputer(notThisComputer)
        , m_engineName(std::move(engineName))
    {
    }
    bool m_notThisComputer;
    QString m_engineName;
};

// The rules every typed provider value passes before it is sent. Each returns the cleaned value to send
// in place of the typed one and throws NativeModelProviderInputError. Lengths are UTF-8 bytes; "trimmed"
// means white space and line breaks removed from both ends.
namespace NativeModelProviderInput {

// 1 to 64 of A-Z, a-z, 0-9, "_" and "-", untrimmed; else unknownProvider.
QString validatedProviderID(const QString &id);
// Trimmed; empty: emptyKey; over 4,096 bytes or any white space or control character left: malformedKey.
QString validatedKey(const QString &key);
// Trimmed; an http or https URL with a host and no user, password, query or fragment, at most 300 bytes;
// one trailing "/" is removed. Else invalidBaseURL.
QString validatedBaseURL(const QString &baseURL);
// Trimmed names, blanks skipped, repeats dropped in first order; a name over 120 bytes or more than 64
// names: tooManyModels; none: noModels.
QStringList models(const QStringList &names);
// The models field of a form cut at commas and line breaks, empty pieces dropped (not trimmed: `models`
// does that).
QStringList modelsFromText(const QString &text);

} // namespace NativeModelProviderInput

// The one sentence for any failure of the provider settings: input faults, a refused engine use, what
// the server answered, and every other fault as "could not reach". Call it with the caught exception.
QString nativeModelProviderErrorMessage(const std::exception_ptr &error);

} // namespace TarselMacCore
