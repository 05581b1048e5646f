/*
 * Decodes one run of a routine and makes the texts that describe it. The status stays plain text,
 * so isActive and statusLabel compare it exactly, case included. A status unknown to them is
 * therefore not active and gets its label from capitalisedWords. The detail text comes from the
 * error or, without one, from the output.
 */
#include "TarselMacCore/Routines/RoutineRunItem.h"

#include "TarselMacCore/Markdown/MarkdownPlainText.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

RoutineRunItem RoutineRunItem::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    RoutineRunItem run;
    run.id = Json::required<QString>(json, "id");
    run.routineId = Json::required<QString>(json, "routineId");
    run.routineName = Json::required<QString>(json, "routineName");
    run.botId = Json::required<QString>(json, "botId");
    run.scheduledFor = Json::required<double>(json, "scheduledFor");
    run.status = Json::required<QString>(json, "status");
    run.manual = Json::required<bool>(json, "manual");
    run.threadId = Json::optional<QString>(json, "threadId");
    run.finishedAt = Json::optional<double>(json, "finishedAt");
    run.output = Json::optional<QString>(json, "output");
    run.error = Json::optional<QString>(json, "error");
    return run;
}

bool RoutineRunItem::isActive() const
{
    return status == u"queued" || status == u"running" || status == u"waiting";
}

QString RoutineRunItem::statusLabel() const
{
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("queued"), QStringLiteral("Queued")},
        {QStringLiteral("running"), QStringLiteral("Running")},
        {QStringLiteral("waiting"), QStringLiteral("Waiting for the teammate")},
        {QStringLiteral("completed"), QStringLiteral("Done")},
        {QStringLiteral("failed"), QStringLiteral("Failed")},
        {QStringLiteral("cancelled"), QStringLiteral("Cancelled")},
        {QStringLiteral("missed"), QStringLiteral("Missed")},
    };
    for (const auto &[value, label] : labels)
        if (value == status)
            return label;
    // A status outside the table still gets a readable label: "timed out" becomes "Timed Out".
    return capitalisedWords(status);
}

QString RoutineRunItem::detail() const
{
    // The output is the teammate's reply, written in Markdown: its words are shown, not the marks.
    QString text = error ? *error : MarkdownPlainText::of(output.value_or(QString()));
    // Line breaks become spaces before the trim, so those at either end are taken off with the
    // other blanks.
    text.replace(u'\n', u' ');
    // Trimming comes before the cut so that leading blanks do not use up the length. Counting
    // graphemes keeps the cut from splitting a character made of several code units.
    return UnicodeText::graphemePrefix(UnicodeText::trimmed(text, UnicodeText::isHorizontalWhiteSpace),
                                       detailLength);
}

// Only white space starts a new word, and it is copied unchanged: "IN  PROGRESS" keeps both spaces
// as "In  Progress", while "timed-out" becomes "Timed-out".
QString capitalisedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (QChar c : text) {
        if (c.isSpace()) {
            result.append(c);
            wordStart = true;
            continue;
        }
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = false;
    }
    return result;
}

} // namespace TarselMacCore
