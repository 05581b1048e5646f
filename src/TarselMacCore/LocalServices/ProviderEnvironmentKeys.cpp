/*
 * Keeps the key variables and their provider names in one table that both functions read, so the
 * list to probe and the labels cannot drift apart.
 */
#include "TarselMacCore/LocalServices/ProviderEnvironmentKeys.h"

#include <utility>

namespace TarselMacCore::ProviderEnvironmentKeys {

namespace {

// Row order becomes the order of names(). Labels may repeat: GEMINI_API_KEY and GOOGLE_API_KEY
// both give "Google Gemini".
const std::pair<const char *, const char *> table[] = {
    {"ANTHROPIC_API_KEY", "Anthropic"},
    {"OPENAI_API_KEY", "OpenAI"},
    {"GEMINI_API_KEY", "Google Gemini"},
    {"GOOGLE_API_KEY", "Google Gemini"},
    {"XAI_API_KEY", "xAI"},
    {"OPENROUTER_API_KEY", "OpenRouter"},
    {"GROQ_API_KEY", "Groq"},
    {"MISTRAL_API_KEY", "Mistral"},
    {"DEEPSEEK_API_KEY", "DeepSeek"},
    {"TOGETHER_API_KEY", "Together AI"},
    {"FIREWORKS_API_KEY", "Fireworks AI"},
    {"COHERE_API_KEY", "Cohere"},
    {"OPENCODE_API_KEY", "OpenCode"},
};

} // namespace

const QStringList &names()
{
    static const QStringList list = [] {
        QStringList result;
        for (const auto &[name, label] : table)
            result << QLatin1String(name);
        return result;
    }();
    return list;
}

QString providerLabel(const QString &name)
{
    // The match is exact and case-sensitive, so "openai_api_key" comes back unchanged.
    for (const auto &[key, label] : table) {
        if (name == QLatin1String(key))
            return QLatin1String(label);
    }
    return name;
}

} // namespace TarselMacCore::ProviderEnvironmentKeys
