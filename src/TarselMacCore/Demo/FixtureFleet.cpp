/*
 * Supplies the demo's starting data: a fleet and a transcript decoded from JSON text, and a plan
 * and memories built in code. Using the shared decoder means the sample text has to satisfy the
 * same model types as other wire data. standard is the entry for the built-in text and treats a
 * failure as fatal, while decode takes any two documents and reports a failure as a value.
 */
#include "TarselMacCore/Demo/FixtureFleet.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

// The ids tie the parts together: the room's memberIds and its default responder name teammates
// from the list above, so renaming a bot id means changing it there as well. Each threadId is
// distinct, since conversations are looked up by it.
const std::string_view FixtureFleet::fleetJSON = R"json({"bots":[
{"id":"bot-scout","threadId":"thread-scout","name":"Scout","title":"Scout","description":"Research and drafting","notifications":true,"unread":false,"color":"blue","modelSelection":{"instanceId":"ghost","model":"sonnet"},"createdAt":1723000000000,"busy":true},
{"id":"bot-quill","threadId":"thread-quill","name":"Quill","title":"Quill","description":"Writing","notifications":true,"unread":true,"color":"purple","modelSelection":{"instanceId":"ghost","model":"sonnet"},"createdAt":1723000100000,"busy":false},
{"id":"bot-ledger","threadId":"thread-ledger","name":"Ledger","title":"Ledger","description":"Reports","notifications":true,"unread":false,"color":"green","modelSelection":{"instanceId":"ghost","model":"sonnet"},"createdAt":1723000200000,"busy":false}
],"groups":[
{"id":"room-1","threadId":"thread-room","name":"Launch prep","memberIds":["bot-scout","bot-quill"],"defaultResponder":{"kind":"bot","botId":"bot-scout"},"bulletin":"Weekly plan lives here.","unread":false,"createdAt":1723000300000}
]})json";

const std::string_view FixtureFleet::transcriptJSON = R"json([
{"id":"m-1","role":"user","kind":"text","at":1724000000000,"text":"Help me make a simpler weekly routine."},
{"id":"m-2","role":"bot","kind":"text","at":1724000005000,"text":"Let's start with one small habit: a calm morning plan. I'll suggest your priorities, and you choose what goes into the calendar."},
{"id":"m-3","role":"bot","kind":"activity","at":1724000008000,"tool":{"name":"Read your saved routine","ok":true}},
{"id":"m-4","role":"user","kind":"text","at":1724000010000,"text":"Sounds right \u2014 go ahead."},
{"id":"m-5","role":"bot","kind":"text","at":1724000060000,"text":"One step needs your approval before I can write anything."},
{"id":"m-approve","role":"bot","kind":"options","at":1724000100000,"text":"I can commit this change to the repo. Allow?","card":{
"title":"Commit change",
"subtitle":"git commit -m \"Tidy the sidebar layout\"",
"options":["Allow once","Always allow","Deny"],
"requestId":"req-commit-1","tool":"Bash","held":"Auto mode stopped to ask before writing.","allowKey":"Bash:git",
"why":{"source":"previous-run","runId":"run-77","botId":"bot-scout","threadId":"thread-scout","at":1724000050000,"intent":"Prepare the weekly changelog entry.","decisions":["Read 4 files","Wrote draft to scratch"],"outcome":"partial","hypothesis":"The changelog needs last sprint's merged fixes.","findings":"Found 3 merged fixes and one reverted feature."}}}
])json";

// The blocks are in time order and do not overlap: 09:00 plus 60 minutes ends at 10:00, before
// 11:30, and 11:30 plus 30 ends at 12:00, before 14:30. Nothing checks this, so keep it in mind
// when editing a start or a length.
QList<PlanBlock> FixtureFleet::samplePlan()
{
    return {
        {0, QStringLiteral("Move the Tarsel launch forward"),
         QStringLiteral("A quiet hour before the day gets busy."), 60, QStringLiteral("09:00"), true},
        {1, QStringLiteral("Reply to the people waiting on you"),
         QStringLiteral("A few thoughtful drafts. You have the final say."), 30, QStringLiteral("11:30"),
         true},
        {2, QStringLiteral("Bring your launch notes together"),
         QStringLiteral("One place for the next small steps."), 45, QStringLiteral("14:30"), true},
    };
}

// Ids are unique within this list only; the plan's blocks use 0 to 2 as well.
QList<SampleMemory> FixtureFleet::sampleMemories()
{
    return {
        {0, QStringLiteral("Morning is my best focus time"),
         QStringLiteral("Added from a conversation · Sample")},
        {1, QStringLiteral("Keep a little space between meetings"),
         QStringLiteral("Your preference · Sample")},
        {2, QStringLiteral("Review messages before sending"), QStringLiteral("Approval preference · Sample")},
    };
}

std::variant<FixtureFleet, QString> FixtureFleet::decode(std::string_view fleetDocument,
                                                         std::string_view transcriptDocument)
{
    namespace Json = ZuzodozizOrir::Json;
    // The result is whole or absent: if the transcript fails, the fleet already decoded is
    // discarded with the local fixture. Only a DecodingError becomes text; other exceptions pass
    // through to the caller.
    try {
        FixtureFleet fixture;
        fixture.fleet = Json::decode<ZuzodozizOrir::Fleet>(
            QByteArrayView(fleetDocument.data(), qsizetype(fleetDocument.size())));
        fixture.transcript = Json::decode<QList<ZuzodozizOrir::Message>>(
            QByteArrayView(transcriptDocument.data(), qsizetype(transcriptDocument.size())));
        fixture.plan = samplePlan();
        fixture.memories = sampleMemories();
        return fixture;
    } catch (const ZuzodozizOrir::DecodingError &error) {
        return QStringLiteral("M0 fixture JSON no longer matches ZuzodozizOrir's wire contract: ") +
               error.message();
    }
}

FixtureFleet FixtureFleet::standard()
{
    auto decoded = decode(fleetJSON, transcriptJSON);
    // qFatal ends the program, so the std::get below is reached only when the variant holds a
    // fixture. Each call decodes anew and returns an independent value.
    if (const QString *failure = std::get_if<QString>(&decoded))
        qFatal("%s", qPrintable(*failure));
    return std::get<FixtureFleet>(std::move(decoded));
}

} // namespace TarselMacCore
