/*
 * Cleans the server address once, on construction, so that typed and browser sign-ins are compared
 * and sent in the same form, and judges whether the fields suffice for an attempt.
 */
#include "TarselMacCore/SignIn/SignInInputs.h"

namespace TarselMacCore {

namespace {

// "\ta.example \n" becomes "a.example \n": the scan from the end stops at the line feed, so the
// space before it stays too.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

SignInInputs::SignInInputs(const QString &origin, QString email, QString password,
                           SignInClient::SignInMode mode,
                           std::optional<NativeProviderHandoff> providerHandoff)
    : origin(trimmedOfSpacesAndTabs(origin))
    , email(std::move(email))
    , password(std::move(password))
    , mode(mode)
    , providerHandoff(std::move(providerHandoff))
{
}

// The one-time code travels in `password`, which is why isComplete() tests that field in both
// cases.
SignInInputs SignInInputs::provider(const NativeProviderHandoff &handoff, const QString &code)
{
    return {handoff.originText, QString(), code, SignInClient::SignInMode::provider, handoff};
}

bool SignInInputs::isComplete() const
{
    if (mode == SignInClient::SignInMode::provider)
        return !origin.isEmpty() && !password.isEmpty() && providerHandoff.has_value();
    return !origin.isEmpty() && !email.isEmpty() && !password.isEmpty();
}

} // namespace TarselMacCore
