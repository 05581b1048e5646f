#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>

namespace TarselMacCore {

// One piece of work a teammate mentioned in a conversation: a pull request, a report, a file on this
// computer or a web page. Decoded strictly: a missing or mistyped key, or an unknown kind, refuses it.
struct Deliverable {
    enum class Kind { pullRequest, report, file, link };

    Kind kind = Kind::link;
    QString location; // an http(s) address or an absolute path
    QString title;
    QString botId; // who it is credited to: the message's sender, else the conversation's owner
    QString botName;
    QString threadId;
    QString messageId;
    double at = 0; // milliseconds since 1970

    bool operator==(const Deliverable &) const = default;

    // `botId` + "|" + `location`: one entry per teammate and place.
    QString id() const { return botId + u'|' + location; }
    bool isFile() const { return location.startsWith(u'/'); }
    // The file's URL for a path; the parsed address otherwise; nothing when it does not parse.
    std::optional<QUrl> url() const;

    static Deliverable fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

namespace DeliverableKinds {
inline constexpr std::array all{Deliverable::Kind::pullRequest, Deliverable::Kind::report,
                                Deliverable::Kind::file, Deliverable::Kind::link};
QString rawValue(Deliverable::Kind kind);
std::optional<Deliverable::Kind> fromRawValue(const QString &text);
// "Pull requests", "Reports", "Files", "Links".
QString label(Deliverable::Kind kind);
// The symbol drawn beside it.
QString symbol(Deliverable::Kind kind);
} // namespace DeliverableKinds

} // namespace TarselMacCore
