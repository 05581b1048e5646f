/*
 * Turns a deliverable into a URL and to and from JSON, and holds the tables that give each kind
 * its stored name, its label and its symbol. Both JSON directions go through the stored names:
 * toJson writes rawValue, and fromJson looks the text up with fromRawValue, which searches those
 * same names. Label and symbol serve display and play no part in decoding.
 */
#include "TarselMacCore/Deliverables/Deliverable.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

std::optional<QUrl> Deliverable::url() const
{
    // A path goes through fromLocalFile because characters such as "#" or "?" may belong to a file
    // name and would be parsed as URL delimiters below.
    if (isFile())
        return QUrl::fromLocalFile(location);
    const QUrl parsed(location, QUrl::StrictMode);
    // Text such as "example.com/a" parses as a valid relative URL, so a scheme is demanded as
    // well.
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::nullopt;
    return parsed;
}

Deliverable Deliverable::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Deliverable item;
    const QString kind = Json::required<QString>(value, "kind");
    // An unknown kind throws rather than falling back to the default link, and the item is a
    // local, so no half-read deliverable reaches the caller.
    const std::optional<Deliverable::Kind> known = DeliverableKinds::fromRawValue(kind);
    if (!known)
        throw ZuzodozizOrir::DecodingError::dataCorrupted(QStringLiteral("unknown deliverable kind"));
    item.kind = *known;
    item.location = Json::required<QString>(value, "location");
    item.title = Json::required<QString>(value, "title");
    item.botId = Json::required<QString>(value, "botId");
    item.botName = Json::required<QString>(value, "botName");
    item.threadId = Json::required<QString>(value, "threadId");
    item.messageId = Json::required<QString>(value, "messageId");
    item.at = Json::required<double>(value, "at");
    return item;
}

nlohmann::json Deliverable::toJson() const
{
    // The keys must match those fromJson requires; a key renamed on one side only makes saved
    // entries unreadable.
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "kind", DeliverableKinds::rawValue(kind));
    Json::put(object, "location", location);
    Json::put(object, "title", title);
    Json::put(object, "botId", botId);
    Json::put(object, "botName", botName);
    Json::put(object, "threadId", threadId);
    Json::put(object, "messageId", messageId);
    Json::put(object, "at", at);
    return object;
}

namespace DeliverableKinds {

// These names are the stored form, so changing one makes entries already written with it fail to
// decode.
QString rawValue(Deliverable::Kind kind)
{
    switch (kind) {
    case Deliverable::Kind::pullRequest:
        return QStringLiteral("pullRequest");
    case Deliverable::Kind::report:
        return QStringLiteral("report");
    case Deliverable::Kind::file:
        return QStringLiteral("file");
    case Deliverable::Kind::link:
        return QStringLiteral("link");
    }
    // Reached only for a value outside the enum. The switch has no default, which lets the
    // compiler warn when a new kind lacks a case.
    return {};
}

std::optional<Deliverable::Kind> fromRawValue(const QString &text)
{
    // The match is exact and case-sensitive, and it covers only the kinds listed in `all`: a kind
    // left out there can be written but not read back.
    for (Deliverable::Kind kind : all) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QString label(Deliverable::Kind kind)
{
    switch (kind) {
    case Deliverable::Kind::pullRequest:
        return QStringLiteral("Pull requests");
    case Deliverable::Kind::report:
        return QStringLiteral("Reports");
    case Deliverable::Kind::file:
        return QStringLiteral("Files");
    case Deliverable::Kind::link:
        return QStringLiteral("Links");
    }
    return {};
}

QString symbol(Deliverable::Kind kind)
{
    switch (kind) {
    case Deliverable::Kind::pullRequest:
        return QStringLiteral("arrow.triangle.pull");
    case Deliverable::Kind::report:
        return QStringLiteral("doc.richtext");
    case Deliverable::Kind::file:
        return QStringLiteral("doc");
    case Deliverable::Kind::link:
        return QStringLiteral("link");
    }
    return {};
}

} // namespace DeliverableKinds

} // namespace TarselMacCore
