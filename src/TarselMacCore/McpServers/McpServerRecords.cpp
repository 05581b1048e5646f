/*
 * Converts tool-server entries between the server's JSON, plain records and an editable text form.
 * A record read from JSON can seed a draft, whose multi-line texts are parsed again whenever
 * arguments or variables are needed. Validation and the save body share those parsers and the same
 * trimming, so what is checked is what is sent. Building the body does not validate, so a caller
 * must ask for the first problem before saving.
 */
#include "TarselMacCore/McpServers/McpServerRecords.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <algorithm>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

namespace {

// Whitespace of these rules: Unicode space separators and the tab; line breaks are not whitespace.
QString trimmedSpaces(const QString &text)
{
    return UnicodeText::trimmed(text, UnicodeText::isHorizontalWhiteSpace);
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QStringList envNames(const nlohmann::json &value)
{
    expectObject(value);
    QStringList names;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // The flag is read but not kept; only the variable's name goes into the list.
        readBool(it.value());
        names << QString::fromStdString(it.key());
    }
    // QString's own order compares UTF-16 units, which would put U+1F600 (first unit D83D) before
    // U+FF5E. Comparing UCS-4 lists puts U+FF5E first, as code point order demands.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return names;
}

nlohmann::json stringArray(const QStringList &list)
{
    // Starting from an explicit array makes an empty list come out as [] instead of null.
    nlohmann::json array = nlohmann::json::array();
    for (const QString &item : list)
        array.push_back(item.toStdString());
    return array;
}

} // namespace

QString McpServer::commandLine() const
{
    // Command "npx" with arguments "-y" and "pkg" gives "npx -y pkg". An argument containing a
    // space looks like two here, so the result cannot be split back reliably.
    return (QStringList{command} + args).join(u' ');
}

McpServer McpServer::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    McpServer server;
    server.id = required<QString>(json, "id");
    server.name = required<QString>(json, "name");
    server.command = required<QString>(json, "command");
    server.args = optional<QList<QString>>(json, "args").value_or(QStringList());
    server.envKeys = optionalWith(json, "env", &envNames).value_or(QStringList());
    server.enabled = optional<bool>(json, "enabled").value_or(true);
    // Kept optional, unlike the arguments: no list means every teammate, which differs from an
    // empty list.
    server.bots = optional<QList<QString>>(json, "bots");
    return server;
}

McpTestResult McpTestResult::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    McpTestResult result;
    result.ok = required<bool>(json, "ok");
    // An absent tool list stays none, distinct from a list that was sent but is empty.
    result.tools = optionalWith(json, "tools", [](const nlohmann::json &value) {
        return readListWith(value, [](const nlohmann::json &tool) {
            expectObject(tool);
            return Tool{required<QString>(tool, "name"), optional<QString>(tool, "description")};
        });
    });
    result.error = optional<QString>(json, "error");
    return result;
}

McpServerDraft::McpServerDraft(const McpServer &server)
    : id(server.id)
    , name(server.name)
    , command(server.command)
    , argsText(server.args.join(u'\n'))
    , enabled(server.enabled)
    , storedEnvKeys(server.envKeys)
    , bots(server.bots)
{
    // Stored keys A and B become the lines "A=" and "B=". The keys are also kept in storedEnvKeys,
    // so problem() can tell which values must be entered again.
    QStringList lines;
    for (const QString &key : server.envKeys)
        lines << key + u'=';
    envText = lines.join(u'\n');
}

QStringList McpServerDraft::args() const
{
    QStringList result;
    for (const QString &line : argsText.split(u'\n')) {
        // Only truly empty lines go; a line holding just a space is still an argument.
        if (!line.isEmpty())
            result << line;
    }
    return result;
}

QMap<QString, QString> McpServerDraft::env() const
{
    QMap<QString, QString> result;
    for (const QString &raw : envText.split(u'\n', Qt::SkipEmptyParts)) {
        // The whole line is trimmed before it is split, so " KEY = v " gives the name "KEY" and
        // the value " v": the space after the equals sign stays, the one at the end of the line
        // does not.
        const QString line = trimmedSpaces(raw);
        const qsizetype equals = line.indexOf(u'=');
        // Covers both no equals sign (-1) and an empty name (0). Later equals signs belong to the
        // value: "A=b=c" gives "b=c".
        if (equals <= 0)
            continue;
        result.insert(trimmedSpaces(line.left(equals)), line.mid(equals + 1));
    }
    return result;
}

bool McpServerDraft::matches(const QString &text, const std::function<bool(QChar)> &first,
                             const std::function<bool(QChar)> &rest, qsizetype max)
{
    // The empty test must come first, because front() and begin() + 1 below need at least one
    // character. The length is counted in graphemes, while the predicates see single UTF-16 units.
    if (text.isEmpty() || UnicodeText::graphemeCount(text) > max || !first(text.front()))
        return false;
    return std::all_of(text.begin() + 1, text.end(), rest);
}

std::optional<QString> McpServerDraft::commandProblem(const QString &raw)
{
    const QString command = trimmedSpaces(raw);
    if (command.isEmpty())
        return QStringLiteral("Enter a command.");
    for (const QChar c : command) {
        if (c.unicode() == 0 || UnicodeText::isLineBreak(c.unicode()))
            return QStringLiteral("The command can\u2019t contain line breaks.");
    }
    // An absolute path is accepted before the character test, so "/opt/my tool" passes although it
    // holds a space. Past this point any slash means a relative path, such as "bin/tool".
    if (command.startsWith(u'/'))
        return std::nullopt;
    if (command.contains(u'/'))
        return QStringLiteral("Use an absolute path or a plain command name, not a relative path.");
    if (command == QLatin1String(".") || command == QLatin1String(".."))
        return QStringLiteral("The command must name a program.");
    const bool plain = std::all_of(command.begin(), command.end(), [](QChar c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'_' || c == u'-';
    });
    if (!plain)
        return QStringLiteral("Use an absolute path or a plain command name like npx.");
    return std::nullopt;
}

std::optional<QString> McpServerDraft::problem() const
{
    const auto letterOrDigit = [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); };
    // The name is trimmed just as body() trims it, so outer spaces do not count against the rule.
    if (!matches(
            trimmedSpaces(name), letterOrDigit,
            [&](QChar c) { return letterOrDigit(c) || c == u'-' || c == u'_'; }, 64))
        return QStringLiteral(
            "Name: 1\u201364 letters, digits, dash or underscore, starting with a letter or digit.");
    if (auto commandSentence = commandProblem(command))
        return commandSentence;
    if (args().size() > 64)
        return QStringLiteral("Too many arguments (max 64).");
    const QMap<QString, QString> variables = env();
    // The map iterates in key order, so with several invalid names the one reported is the first
    // by name, not by line.
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        const bool valid = matches(
            it.key(), [](QChar c) { return isAsciiLetter(c) || c == u'_'; },
            [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_'; }, 256);
        if (!valid)
            return QStringLiteral("\u201C") + it.key() +
                   QStringLiteral("\u201D isn\u2019t a valid variable name.");
    }
    QStringList missing;
    for (const QString &key : storedEnvKeys) {
        // value() returns an empty string for an absent key, so deleting the line of a stored
        // variable counts as missing just like leaving "NAME=" unfilled.
        if (variables.value(key).isEmpty())
            missing << key;
    }
    if (!missing.isEmpty())
        return QStringLiteral("Enter the value for ") + missing.join(QStringLiteral(", ")) +
               QStringLiteral(" again; stored secrets are never shown.");
    return std::nullopt;
}

nlohmann::json McpServerDraft::body() const
{
    nlohmann::json environment = nlohmann::json::object();
    const QMap<QString, QString> variables = env();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment[it.key().toStdString()] = it.value().toStdString();
    nlohmann::json json = {
        {"name", trimmedSpaces(name).toStdString()},
        {"command", trimmedSpaces(command).toStdString()},
        {"args", stringArray(args())},
        {"env", environment},
        {"enabled", enabled},
    };
    // A draft that did not come from an existing entry has no id, and the key is then left out
    // altogether.
    if (id)
        json["id"] = id->toStdString();
    if (bots)
        json["bots"] = stringArray(*bots);
    return json;
}

std::optional<nlohmann::json> McpServerDraft::toggleBody(const McpServer &server, bool enabled)
{
    // A draft made from such an entry holds only "NAME=" lines, so its body would send an empty
    // value for each stored variable.
    if (server.hasSecrets())
        return std::nullopt;
    McpServerDraft draft(server);
    draft.enabled = enabled;
    return draft.body();
}

} // namespace TarselMacCore
