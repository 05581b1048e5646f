/*
 * Checks and cleans typed provider values, and turns failures into sentences for the user. The
 * validators either return the value to send or throw NativeModelProviderInputError, so a caller
 * must go on with the returned text and not with what was typed. Form text for models passes
 * through two steps: modelsFromText cuts it into pieces, then models trims, filters and counts
 * them. nativeModelProviderErrorMessage sits at the other end, where it picks the sentence for a
 * caught exception by its type.
 */
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Transport/FailureSentences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace TarselMacCore {

using ZuzodozizOrir::UnicodeText::utf8Length;

namespace {

using Kind = NativeModelProviderInputError::Kind;

[[noreturn]] void refuse(Kind kind)
{
    throw NativeModelProviderInputError(kind);
}

QString trimmedText(const QString &text)
{
    return ZuzodozizOrir::UnicodeText::trimmed(text);
}

// True for white space and also for control characters such as NUL or DEL, which are not white
// space and so stay in the text after trimming.
bool isSpaceOrControl(char32_t scalar)
{
    return ZuzodozizOrir::UnicodeText::isWhiteSpace(scalar) ||
           QChar::category(scalar) == QChar::Other_Control;
}

} // namespace

QString NativeModelProviderInputError::sentence() const
{
    switch (m_kind) {
    case Kind::emptyKey:
        return QStringLiteral("Paste an API key first.");
    case Kind::malformedKey:
        return QStringLiteral(
            "That key has spaces or line breaks inside it. Copy the key again and paste only the key.");
    case Kind::unknownProvider:
        return QStringLiteral("This provider cannot be set up here.");
    case Kind::emptyName:
        return QStringLiteral("Give the provider a name.");
    case Kind::invalidBaseURL:
        return QStringLiteral("Enter the provider's base URL, starting with http:// or https://.");
    case Kind::noModels:
        return QStringLiteral("Add at least one model name.");
    case Kind::tooManyModels:
        return QStringLiteral("A provider can list at most 64 models.");
    }
    // Reached when m_kind holds a value outside the enumerators; the result is then a null string.
    return {};
}

const char *NativeModelProviderInputError::what() const noexcept
{
    return "NativeModelProviderInputError";
}

QString DetectedEngineUseError::sentence() const
{
    if (m_notThisComputer)
        return Platform::PlatformWords::local(QStringLiteral(
            "Engines found on this Mac can be used only when your Tarsel server runs on this Mac."));
    return QStringLiteral("This Tarsel server has no ") + m_engineName + QStringLiteral(" engine.");
}

const char *DetectedEngineUseError::what() const noexcept
{
    return "DetectedEngineUseError";
}

namespace NativeModelProviderInput {

QString validatedProviderID(const QString &id)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!rule.match(id).hasMatch())
        refuse(Kind::unknownProvider);
    return id;
}

// Emptiness is tested after trimming, so a key of spaces alone is reported as emptyKey and not as
// malformedKey.
QString validatedKey(const QString &key)
{
    const QString trimmed = trimmedText(key);
    if (trimmed.isEmpty())
        refuse(Kind::emptyKey);
    // The limit counts UTF-8 bytes, not characters: 2,000 characters of three bytes each come to
    // 6,000 and are refused.
    if (utf8Length(trimmed) > 4096)
        refuse(Kind::malformedKey);
    // Walks whole code points, so a character beyond 16 bits is judged once and not as two
    // surrogate halves. The ends are already trimmed, so white space found here lies inside the
    // key.
    for (const char32_t scalar : trimmed.toUcs4()) {
        if (isSpaceOrControl(scalar))
            refuse(Kind::malformedKey);
    }
    return trimmed;
}

QString validatedBaseURL(const QString &baseURL)
{
    const QString trimmed = trimmedText(baseURL);
    if (utf8Length(trimmed) > 300)
        refuse(Kind::invalidBaseURL);
    // Strict parsing makes QUrl report a malformed address as invalid, where the default tolerant
    // mode would try to correct it.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        !url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        refuse(Kind::invalidBaseURL);
    return trimmed.endsWith(u'/') ? trimmed.chopped(1) : trimmed;
}

// Repeats are compared after trimming and with case respected: " a", "a" and "A" give "a" and "A".
QStringList models(const QStringList &names)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString trimmed = trimmedText(name);
        if (trimmed.isEmpty())
            continue;
        if (utf8Length(trimmed) > 120)
            refuse(Kind::tooManyModels);
        if (seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        kept.append(trimmed);
    }
    if (kept.isEmpty())
        refuse(Kind::noModels);
    // Counted after blanks and repeats are gone, so 70 entries with 10 repeats leave 60 and pass.
    if (kept.size() > 64)
        refuse(Kind::tooManyModels);
    return kept;
}

QStringList modelsFromText(const QString &text)
{
    // Each cut is one character, so "a\r\nb" is cut twice and the empty piece between is skipped.
    // "a, b" gives "a" and " b", with the space left for models to trim.
    static const QRegularExpression cuts(QStringLiteral("[,\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    return text.split(cuts, Qt::SkipEmptyParts);
}

} // namespace NativeModelProviderInput

QString nativeModelProviderErrorMessage(const std::exception_ptr &error)
{
    // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by the handlers.
    // A null pointer throws nothing and, like any other exception type, falls through to the
    // transport sentence below.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NativeModelProviderInputError &input) {
        return input.sentence();
    } catch (const DetectedEngineUseError &engine) {
        return engine.sentence();
    } catch (...) {
    }
    return failureSentence(FailedOperation::modelProviders, TransportFailure::from(error));
}

} // namespace TarselMacCore
