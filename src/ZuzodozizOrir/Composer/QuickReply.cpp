/*
 * Supplies the built-in quick-reply chips and symbol names, and turns a chip list into JSON text
 * and back. Encoding reports failure as no value, while decoding is all or nothing: one unusable
 * chip discards the whole stored list in favour of the defaults, so callers never see a partly
 * read list.
 */
#include "ZuzodozizOrir/Composer/QuickReply.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

const QList<QuickReply> &QuickReply::defaults()
{
    // Built once on the first call and then shared, so the returned reference stays valid.
    static const QList<QuickReply> chips{
        {QStringLiteral("default.diff"), QStringLiteral("Show diff"), QStringLiteral("Show latest git diff"),
         QStringLiteral("arrow.triangle.pull")},
        {QStringLiteral("default.tests"), QStringLiteral("Run tests"),
         QStringLiteral("Run all automated tests"), QStringLiteral("checkmark.seal")},
        {QStringLiteral("default.explain"), QStringLiteral("Explain steps"),
         QStringLiteral("Explain the changes in detail"), QStringLiteral("text.bubble")},
        {QStringLiteral("default.next"), QStringLiteral("What's next?"),
         QStringLiteral("What should we do next?"), QStringLiteral("sparkles")},
    };
    return chips;
}

const QStringList &QuickReply::iconChoices()
{
    static const QStringList symbols{
        QStringLiteral("sparkles"),
        QStringLiteral("arrow.triangle.pull"),
        QStringLiteral("checkmark.seal"),
        QStringLiteral("text.bubble"),
        QStringLiteral("hammer"),
        QStringLiteral("ladybug"),
        QStringLiteral("doc.text"),
        QStringLiteral("terminal"),
        QStringLiteral("paperplane"),
        QStringLiteral("magnifyingglass"),
        QStringLiteral("clock.arrow.circlepath"),
        QStringLiteral("list.bullet"),
    };
    return symbols;
}

std::optional<QString> QuickReply::encode(const QList<QuickReply> &replies)
{
    // The ordered variant keeps keys in insertion order; plain nlohmann::json would sort them,
    // putting icon before id.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QuickReply &reply : replies) {
        nlohmann::ordered_json chip;
        chip["id"] = reply.id.toStdString();
        chip["title"] = reply.title.toStdString();
        chip["prompt"] = reply.prompt.toStdString();
        chip["icon"] = reply.icon.toStdString();
        list.push_back(std::move(chip));
    }
    // dump() throws when a string is not valid UTF-8, and that becomes an empty result here.
    try {
        return QString::fromStdString(list.dump());
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

QList<QuickReply> QuickReply::decode(const QString &text)
{
    if (text.isEmpty())
        return defaults();
    // With exceptions turned off, malformed text gives a discarded value, which is not an array
    // and so falls to the defaults below. A valid "[]" passes and yields an empty list.
    const nlohmann::json value = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!value.is_array())
        return defaults();
    QList<QuickReply> replies;
    QSet<QString> ids;
    for (const nlohmann::json &chip : value) {
        if (!chip.is_object())
            return defaults();
        QString fields[4];
        const char *names[4] = {"id", "title", "prompt", "icon"};
        for (int i = 0; i < 4; ++i) {
            const auto it = chip.find(names[i]);
            if (it == chip.end() || !it->is_string())
                return defaults();
            fields[i] = QString::fromStdString(it->get<std::string>());
        }
        // Trimming serves only the blank and duplicate checks: "a" and " a " count as the same id,
        // yet an accepted chip keeps its id untrimmed.
        const QString trimmed = fields[0].trimmed();
        if (trimmed.isEmpty() || ids.contains(trimmed))
            return defaults();
        ids.insert(trimmed);
        replies.append({fields[0], fields[1], fields[2], fields[3]});
    }
    return replies;
}

} // namespace ZuzodozizOrir
