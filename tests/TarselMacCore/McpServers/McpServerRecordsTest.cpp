// MCP server entries as read from the server, and drafts: their argument and variable text, the first
// problem in order, and the bodies sent to save or switch an entry.
#include "TarselMacCore/McpServers/McpServerRecords.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Text that is not JSON throws the parser's own exception here, before fromJson runs, so a
// DecodingError in a test comes from the entry's content.
McpServer entry(const char *json)
{
    return McpServer::fromJson(nlohmann::json::parse(json));
}

// The smallest draft without a problem. Tests change one part of it, so a reported problem can be
// traced to that change.
McpServerDraft valid()
{
    McpServerDraft draft;
    draft.name = "github";
    draft.command = "npx";
    return draft;
}

} // namespace

TEST(McpServer, DecodesEntries)
{
    // Only id, name and command are given: arguments and variables default to empty, enabled to
    // true, and bots to no value.
    const McpServer minimal = entry(R"({"id":"a","name":"n","command":"npx"})");
    EXPECT_EQ(minimal, (McpServer{"a", "n", "npx", {}, {}, true, std::nullopt}));
    const McpServer full = entry(
        R"({"id":"a","name":"n","command":"npx","args":["-y","tool"],"env":{"TOKEN":true,"A":false},"enabled":false,"bots":[]})");
    // The server sends variable names with booleans, never the values. A name is kept even when
    // its boolean is false, and the names come out sorted, so A precedes TOKEN although it was
    // written second.
    EXPECT_EQ(full.envKeys, (QStringList{"A", "TOKEN"}));
    EXPECT_EQ(full.commandLine(), "npx -y tool");
    EXPECT_TRUE(full.hasSecrets());
    EXPECT_FALSE(full.enabled);
    // An empty bots list stays an empty list and must not be merged with the absent one above,
    // which has no value.
    EXPECT_EQ(full.bots, QStringList());
    // A string where the boolean belongs is refused outright, so an actual value cannot enter an
    // entry by this way.
    EXPECT_THROW(entry(R"({"id":"a","name":"n","command":"x","env":{"A":"secret"}})"),
                 ZuzodozizOrir::DecodingError);
    EXPECT_THROW(entry(R"({"id":"a","name":"n"})"), ZuzodozizOrir::DecodingError);

    // A tool without a description and a result without an error both decode to no value, not to
    // empty text.
    const McpTestResult tried = McpTestResult::fromJson(
        nlohmann::json::parse(R"({"ok":true,"tools":[{"name":"echo","description":"d"},{"name":"add"}]})"));
    EXPECT_EQ(tried, (McpTestResult{true, QList<McpTestResult::Tool>{{"echo", "d"}, {"add", std::nullopt}},
                                    std::nullopt}));
}

TEST(McpServerDraft, ArgumentsAndVariablesFromText)
{
    McpServerDraft draft;
    // Each non-empty line is one argument, and its spaces are kept, because a space can be a
    // meaningful part of an argument.
    draft.argsText = "a\n\n b ";
    EXPECT_EQ(draft.args(), (QStringList{"a", " b "}));
    // A line is split at its first equals sign, so "abc=" keeps its own. The name is trimmed and
    // the space after the sign is kept, but the one at the line's end is dropped. Lines with no
    // name or no sign are skipped, and the last A wins.
    draft.envText = "  API_KEY = abc= \n=x\nplain\nA=1\nA=2";
    EXPECT_EQ(draft.env(), (QMap<QString, QString>{{"API_KEY", " abc="}, {"A", "2"}}));

    // Editing starts from names with blank values, since an entry holds no values to show.
    // storedEnvKeys remembers the names so that blanks can be told from variables newly typed
    // without a value.
    const McpServerDraft edited(
        entry(R"({"id":"i","name":"n","command":"c","args":["x","y"],"env":{"B":true,"A":true}})"));
    EXPECT_EQ(edited.argsText, "x\ny");
    EXPECT_EQ(edited.envText, "A=\nB=");
    EXPECT_EQ(edited.storedEnvKeys, (QStringList{"A", "B"}));
}

TEST(McpServerDraft, FirstProblemInOrder)
{
    const QString nameSentence = QStringLiteral(
        "Name: 1\u201364 letters, digits, dash or underscore, starting with a letter or digit.");
    const QString likeNpx = "Use an absolute path or a plain command name like npx.";
    const QString relative = "Use an absolute path or a plain command name, not a relative path.";
    const QString lineBreak = QStringLiteral("The command can\u2019t contain line breaks.");
    // Applies one change to a fresh valid draft and returns the problem found, so cases cannot
    // affect each other.
    const auto with = [](auto change) {
        McpServerDraft draft = valid();
        change(draft);
        return draft.problem();
    };
    // The problems are computed while the table is built and compared in the loop below. The
    // command rules depend on its form: an absolute path may hold spaces, a plain name may not,
    // and a slash anywhere but at the start makes the path relative. A line break is refused even
    // in an absolute path. The limits are tested on both sides: 64 and 65 for the name and the
    // arguments, 256 and 257 for a variable name.
    const struct {
        const char *what;
        std::optional<QString> problem;
        std::optional<QString> expected;
    } cases[] = {
        {"valid", valid().problem(), std::nullopt},
        {"64 characters", with([](auto &d) { d.name = QString(64, u'a'); }), std::nullopt},
        {"65 characters", with([](auto &d) { d.name = QString(65, u'a'); }), nameSentence},
        {"spaces around", with([](auto &d) { d.name = " gh "; }), std::nullopt},
        {"starts with dash", with([](auto &d) { d.name = "-gh"; }), nameSentence},
        {"starts with underscore", with([](auto &d) { d.name = "_gh"; }), nameSentence},
        {"spaces only", with([](auto &d) { d.command = "   "; }), "Enter a command."},
        {"node", with([](auto &d) { d.command = "node"; }), std::nullopt},
        {"absolute with spaces", with([](auto &d) { d.command = "/Applications/My Tool/bin/run"; }),
         std::nullopt},
        {"./run.sh", with([](auto &d) { d.command = "./run.sh"; }), relative},
        {"bin/tool", with([](auto &d) { d.command = "bin/tool"; }), relative},
        {".", with([](auto &d) { d.command = "."; }), "The command must name a program."},
        {"..", with([](auto &d) { d.command = ".."; }), "The command must name a program."},
        {"plus", with([](auto &d) { d.command = "a+b"; }), likeNpx},
        {"inner space", with([](auto &d) { d.command = "a b"; }), likeNpx},
        {"line break after a slash", with([](auto &d) { d.command = "/bin/a\nb"; }), lineBreak},
        {"64 arguments", with([](auto &d) { d.argsText = QStringList(64, "x").join('\n'); }), std::nullopt},
        {"65 arguments", with([](auto &d) { d.argsText = QStringList(65, "x").join('\n'); }),
         "Too many arguments (max 64)."},
        {"_X and A1", with([](auto &d) { d.envText = "_X=1\nA1=2"; }), std::nullopt},
        {"1A", with([](auto &d) { d.envText = "1A=1"; }),
         QStringLiteral("\u201C1A\u201D isn\u2019t a valid variable name.")},
        {"A-B", with([](auto &d) { d.envText = "A-B=1"; }),
         QStringLiteral("\u201CA-B\u201D isn\u2019t a valid variable name.")},
        {"256", with([](auto &d) { d.envText = QString(256, u'A') + "=1"; }), std::nullopt},
        {"257", with([](auto &d) { d.envText = QString(257, u'A') + "=1"; }),
         QStringLiteral("\u201C") + QString(257, u'A') +
             QStringLiteral("\u201D isn\u2019t a valid variable name.")},
        {"stored A B", with([](auto &d) {
             // Both stored names still have blank values, so the sentence lists them together.
             d.storedEnvKeys = {"A", "B"};
             d.envText = "A=\nB=";
         }),
         "Enter the value for A, B again; stored secrets are never shown."},
        {"stored, only A", with([](auto &d) {
             // A has been given a value again, so only B is asked for.
             d.storedEnvKeys = {"A", "B"};
             d.envText = "A=1\nB=";
         }),
         "Enter the value for B again; stored secrets are never shown."},
        {"name before command", with([](auto &d) {
             // Name and command are both wrong here, and the name's sentence must come first.
             d.name = "";
             d.command = "";
         }),
         nameSentence},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.problem, c.expected) << c.what;
}

TEST(McpServerDraft, SaveAndToggleBodies)
{
    McpServerDraft draft = valid();
    // The spaces around name and command are there to be trimmed in the body. This draft was not
    // made from an entry, so its body has neither id nor bots.
    draft.name = " gh ";
    draft.command = " npx ";
    draft.argsText = "-y\ntool";
    draft.envText = "TOKEN=t";
    draft.enabled = false;
    EXPECT_EQ(draft.body(), nlohmann::json::parse(R"({"name":"gh","command":"npx","args":["-y","tool"],
                                                      "env":{"TOKEN":"t"},"enabled":false})"));
    // A draft made from an entry must carry its id and bots through to the body. Without the id
    // the body would not say which entry it belongs to, and without bots the limit to b1 would be
    // missing from it.
    const McpServer limited = entry(R"({"id":"s1","name":"n","command":"c","bots":["b1"]})");
    EXPECT_EQ(McpServerDraft(limited).body(),
              nlohmann::json::parse(R"({"id":"s1","name":"n","command":"c","args":[],
                                                                        "env":{},"enabled":true,"bots":["b1"]})"));
    // Built straight from the entry: everything is repeated as it stands and only enabled takes
    // the new value.
    EXPECT_EQ(
        McpServerDraft::toggleBody(limited, false),
        nlohmann::json::parse(
            R"({"id":"s1","name":"n","command":"c","args":[],"env":{},"enabled":false,"bots":["b1"]})"));
    // An entry with variables gives no body at all, because it knows their names but not the
    // values that a full body would need.
    EXPECT_EQ(
        McpServerDraft::toggleBody(entry(R"({"id":"s","name":"n","command":"c","env":{"A":true}})"), true),
        std::nullopt);
}
