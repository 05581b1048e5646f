#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

struct Bot;

// A local teammate reduced to what the account's bot index may publish of it.
struct IndexableBot {
    QString id;
    QString name;
    std::optional<QString> character;
    std::optional<QString> color;
    bool hidden = false;
    std::optional<QString> provider;
    std::optional<QString> model;

    bool operator==(const IndexableBot &) const = default;

    // `hidden` only when the teammate's flag is present and true; provider and model from its model
    // selection.
    static IndexableBot from(const Bot &bot);
};

} // namespace ZuzodozizOrir
