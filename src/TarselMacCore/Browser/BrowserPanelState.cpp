/*
 * Decodes one browser state from JSON, reading the fields first and then throwing if a text or the
 * start time is out of bounds, so a state that breaks a bound is never returned.
 */
#include "TarselMacCore/Browser/BrowserPanelState.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <cmath>

namespace TarselMacCore {

namespace {

// Absent text passes, as there is nothing to measure.
bool withinBytes(const std::optional<QString> &text, qsizetype limit)
{
    return !text || ZuzodozizOrir::UnicodeText::utf8Length(*text) <= limit;
}

} // namespace

BrowserPanelState BrowserPanelState::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    BrowserPanelState state;
    state.running = required<bool>(json, "running");
    state.url = optional<QString>(json, "url");
    state.title = optional<QString>(json, "title");
    state.profile = required<BrowserPreviewProfile>(json, "profile");
    state.startedAt = optional<double>(json, "startedAt");
    state.error = optional<QString>(json, "error");
    // NaN fails isfinite and is refused; a plain `< 0` test would let it through.
    if (!withinBytes(state.url, 8000) || !withinBytes(state.title, 1024) || !withinBytes(state.error, 4096) ||
        (state.startedAt && !(std::isfinite(*state.startedAt) && *state.startedAt >= 0)))
        throw ZuzodozizOrir::DecodingError::dataCorrupted(
            QStringLiteral("Browser state exceeded its bounds"));
    state.takeoverEnabled = lenient<bool>(json, "takeoverEnabled").value_or(false);
    return state;
}

} // namespace TarselMacCore
