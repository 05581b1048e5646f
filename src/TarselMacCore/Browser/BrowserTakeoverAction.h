#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <variant>

namespace TarselMacCore {

// One input of the user's take-over of a teammate's hosted browser.
struct BrowserTakeoverAction {
    enum class Key { enter, tab, backspace };

    struct Click {
        int x = 0;
        int y = 0;
        bool operator==(const Click &) const = default;
    };
    struct Text {
        QString text;
        bool operator==(const Text &) const = default;
    };
    struct Press {
        Key key = Key::enter;
        bool operator==(const Press &) const = default;
    };
    struct Scroll {
        double deltaY = 0;
        bool operator==(const Scroll &) const = default;
    };

    std::variant<Click, Text, Press, Scroll> input;

    static BrowserTakeoverAction click(int x, int y) { return {Click{x, y}}; }
    static BrowserTakeoverAction text(QString text) { return {Text{std::move(text)}}; }
    static BrowserTakeoverAction key(Key key) { return {Press{key}}; }
    static BrowserTakeoverAction scroll(double deltaY) { return {Scroll{deltaY}}; }

    bool operator==(const BrowserTakeoverAction &) const = default;

    // "Enter", "Tab", "Backspace".
    static QString keyName(Key key);

    // The request body of a take-over: {"type": "click", "x", "y"}, {"type": "text", "text"},
    // {"type": "key", "key"} or {"type": "scroll", "deltaY"} (always a floating-point number).
    nlohmann::json body() const;
};

} // namespace TarselMacCore
