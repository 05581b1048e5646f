/*
 * Builds the JSON body for one take-over input. The variant's held alternative picks the matching
 * overload of a local visitor, so a new alternative does not compile until it has a writer here.
 */
#include "TarselMacCore/Browser/BrowserTakeoverAction.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

QString BrowserTakeoverAction::keyName(Key key)
{
    switch (key) {
    case Key::enter:
        return QStringLiteral("Enter");
    case Key::tab:
        return QStringLiteral("Tab");
    case Key::backspace:
        return QStringLiteral("Backspace");
    }
    // The switch has no default, so a compiler can warn about an unnamed new key; a value outside
    // the enumerators ends here as a null string.
    return {};
}

nlohmann::json BrowserTakeoverAction::body() const
{
    struct Writer {
        nlohmann::json operator()(const Click &c) const
        {
            return {{"type", "click"}, {"x", c.x}, {"y", c.y}};
        }
        nlohmann::json operator()(const Text &t) const
        {
            return {{"type", "text"}, {"text", t.text.toStdString()}};
        }
        nlohmann::json operator()(const Press &p) const
        {
            return {{"type", "key"}, {"key", keyName(p.key).toStdString()}};
        }
        nlohmann::json operator()(const Scroll &s) const
        {
            return {{"type", "scroll"}, {"deltaY", nlohmann::json::number_float_t(s.deltaY)}};
        }
    };
    return std::visit(Writer{}, input);
}

} // namespace TarselMacCore
