/*
 * Covers the decoding of a worktree review from JSON, the cutting of its one diff text into a
 * section for each file, and the choice of the worktree that belongs to a bot's current thread.
 * Both decoding tests start from reviewJson: one reads it whole, the other spoils one thing at a
 * time and expects a DecodingError. The diff tests compare the split that a review keeps with the
 * static splitDiff, and check that the kept split follows later changes of the text.
 */
#include "TarselMacCore/Worktree/WorktreeReview.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using ZuzodozizOrir::TaskWorktree;

namespace {

// Pasted unquoted into the text in reviewJson, so it must stay a complete JSON object.
const char *worktreeJson =
    R"({"repo":"/r","path":"/r/.wt/t1","branch":"task/t1","base":"abc","state":"active"})";

// Parses a new valid review at each call, so a test can damage its own copy without touching the
// next case. It carries two keys that decoding must pass over: "extra" in the second file and
// "unknown" at the top level.
nlohmann::json reviewJson()
{
    return nlohmann::json::parse(std::string(R"({"worktree":)") + worktreeJson + R"(,
        "files":[{"path":"src/x.c","status":"M"},{"path":"new.txt","status":"??","extra":1}],
        "diff":"diff --git a/src/x.c b/src/x.c\n+x\n","truncated":false,
        "commits":[{"sha":"0123456789abcdef","subject":"Add x","author":"Ana","date":"2025-03-04T10:00:00Z"}],
        "unknown":"ignored"})");
}

} // namespace

TEST(WorktreeReviewTest, StatusLabelReadsOnlyTheFirstCharacterExactly)
{
    // The first character alone picks a known label, so "MM" reads as "M" and "R100" as "R". A
    // status whose first character is not known comes back whole: " M" starts with a space and
    // stays " M", and "m" shows that case matters.
    const struct {
        const char *status;
        const char *label;
    } cases[] = {{"M", "Modified"}, {"MM", "Modified"}, {"A", "Added"}, {"D", "Deleted"}, {"R100", "Renamed"},
                 {"??", "New"},     {"m", "m"},         {"", ""},       {"U", "U"},       {" M", " M"}};
    for (const auto &c : cases) {
        const WorktreeFileChange change{u"f"_qs, QString::fromUtf8(c.status)};
        EXPECT_EQ(change.statusLabel(), QString::fromUtf8(c.label)) << c.status;
    }
}

TEST(WorktreeReviewTest, ShortShaIsAtMostSevenCharacters)
{
    // The cut takes the first seven of sixteen characters here; a shorter or empty sha comes back
    // as it is. The inner parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((WorktreeCommit{u"0123456789abcdef"_qs, {}, {}, {}}).shortSha(), u"0123456");
    EXPECT_EQ((WorktreeCommit{u"abcde"_qs, {}, {}, {}}).shortSha(), u"abcde");
    EXPECT_EQ((WorktreeCommit{u""_qs, {}, {}, {}}).shortSha(), u"");
}

// A section runs from its header line to the next header, and each of its lines gets a line feed
// back. A diff that ends in a line feed therefore has an empty last piece, which adds one more:
// "+2\n" at the end becomes "+2\n\n", while "+1" without a line feed becomes "+1\n".
TEST(WorktreeReviewTest, DiffSplitsIntoEachFilesSection)
{
    using Table = QHash<QString, QString>;
    const struct {
        const char *name;
        const char *diff;
        Table expected;
    } cases[] = {
        {"two sections ending in a line feed",
         "diff --git a/a b/a\n+1\ndiff --git a/b b/b\n+2\n",
         {{u"a"_qs, u"diff --git a/a b/a\n+1\n"_qs}, {u"b"_qs, u"diff --git a/b b/b\n+2\n\n"_qs}}},
        {"no final line feed", "diff --git a/a b/a\n+1", {{u"a"_qs, u"diff --git a/a b/a\n+1\n"_qs}}},
        {"no header at all", "+1\n-2\n", {}},
        {"empty diff", "", {}},
        {"lines before the first header belong to no file",
         "warning: x\n\ndiff --git a/a b/a\n+1",
         {{u"a"_qs, u"diff --git a/a b/a\n+1\n"_qs}}},
        {"one path with two headers gets both, in order",
         "diff --git a/a b/a\n+1\ndiff --git a/b b/b\n+2\ndiff --git a/a b/a\n+3",
         {{u"a"_qs, u"diff --git a/a b/a\n+1\ndiff --git a/a b/a\n+3\n"_qs},
          {u"b"_qs, u"diff --git a/b b/b\n+2\n"_qs}}},
        {"the last \" b/\" names the path; a header without one is its own key",
         "diff --git a/x b/y b/z\n+1\ndiff --git weird\n+2",
         {{u"z"_qs, u"diff --git a/x b/y b/z\n+1\n"_qs},
          {u"diff --git weird"_qs, u"diff --git weird\n+2\n"_qs}}},
        {"\"diff --git\" without its space is an ordinary line",
         "diff --git a/a b/a\ndiff --gitx b/q\n",
         {{u"a"_qs, u"diff --git a/a b/a\ndiff --gitx b/q\n\n"_qs}}},
    };
    for (const auto &c : cases) {
        WorktreeReview review;
        review.diff = QString::fromUtf8(c.diff);
        // The split kept in the review and the static one must agree, as callers may use either.
        EXPECT_EQ(review.diffByFile(), c.expected) << c.name;
        EXPECT_EQ(WorktreeReview::splitDiff(review.diff), c.expected) << c.name;
    }
}

TEST(WorktreeReviewTest, KeptSplitFollowsTheDiffItWasMadeFrom)
{
    WorktreeReview review;
    review.diff = u"diff --git a/a b/a\n+1"_qs;
    // Making the split before the copy is taken gives the copy something to share.
    ASSERT_EQ(review.diffByFile().value(u"a"_qs), u"diff --git a/a b/a\n+1\n");
    WorktreeReview copy = review;
    // Addresses are compared, not contents: equal tables built twice would not pass.
    EXPECT_EQ(&copy.diffByFile(), &review.diffByFile()) << "a copy shares the split of the same text";
    // A new text in the copy must give the copy a new split and leave the one of the original
    // alone.
    copy.diff = u"diff --git a/b b/b\n+2"_qs;
    EXPECT_EQ(copy.diffByFile().keys(), QList<QString>{u"b"_qs});
    EXPECT_EQ(review.diffByFile().keys(), QList<QString>{u"a"_qs});
    // The text is changed in place after its split was made, so a split that was kept without
    // regard to the text would still lack "+more".
    review.diff.append(u"\n+more"_qs);
    EXPECT_EQ(review.diffByFile().value(u"a"_qs), u"diff --git a/a b/a\n+1\n+more\n");
    EXPECT_EQ(copy, copy);
    EXPECT_FALSE(copy == review);
}

TEST(WorktreeReviewTest, DecodesAWholeReviewAndIgnoresUnknownKeys)
{
    const WorktreeReview review = WorktreeReview::fromJson(reviewJson());
    EXPECT_EQ(review.worktree,
              (TaskWorktree{u"/r"_qs, u"/r/.wt/t1"_qs, u"task/t1"_qs, u"abc"_qs, u"active"_qs}));
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(review.files.size(), 2);
    EXPECT_EQ(review.files[1], (WorktreeFileChange{u"new.txt"_qs, u"??"_qs}));
    EXPECT_EQ(review.files[1].id(), u"new.txt");
    EXPECT_EQ(review.diff, u"diff --git a/src/x.c b/src/x.c\n+x\n");
    EXPECT_FALSE(review.truncated);
    ASSERT_EQ(review.commits.size(), 1);
    // The date stays the text it came as; it is not parsed into a time.
    EXPECT_EQ(review.commits[0],
              (WorktreeCommit{u"0123456789abcdef"_qs, u"Add x"_qs, u"Ana"_qs, u"2025-03-04T10:00:00Z"_qs}));
}

// A missing key, a null or a value of the wrong type anywhere in the review fails the whole
// decoding; no default is filled in and no bad list entry is dropped. Even the text "false" is not
// taken for a boolean.
TEST(WorktreeReviewTest, DecodingIsStrictEverywhere)
{
    const struct {
        const char *name;
        std::function<void(nlohmann::json &)> spoil;
    } cases[] = {
        {"no truncated", [](nlohmann::json &j) { j.erase("truncated"); }},
        {"truncated as text", [](nlohmann::json &j) { j["truncated"] = "false"; }},
        {"a file without status", [](nlohmann::json &j) { j["files"][1].erase("status"); }},
        {"a file's status null", [](nlohmann::json &j) { j["files"][0]["status"] = nullptr; }},
        {"a commit without date", [](nlohmann::json &j) { j["commits"][0].erase("date"); }},
        {"a commit that is not an object", [](nlohmann::json &j) { j["commits"].push_back(1); }},
        {"files not a list", [](nlohmann::json &j) { j["files"] = nlohmann::json::object(); }},
        {"no diff", [](nlohmann::json &j) { j.erase("diff"); }},
        {"no commits", [](nlohmann::json &j) { j.erase("commits"); }},
        {"a worktree without state", [](nlohmann::json &j) { j["worktree"].erase("state"); }},
        {"a worktree whose base is a number", [](nlohmann::json &j) { j["worktree"]["base"] = 1; }},
        {"no worktree", [](nlohmann::json &j) { j.erase("worktree"); }},
    };
    for (const auto &c : cases) {
        // A fresh document for each case, so that one piece of damage alone explains the
        // exception.
        nlohmann::json json = reviewJson();
        c.spoil(json);
        EXPECT_THROW(WorktreeReview::fromJson(json), ZuzodozizOrir::DecodingError) << c.name;
    }
    // A top level that is not an object must raise the same error type, not one of the JSON
    // library's own.
    EXPECT_THROW(WorktreeReview::fromJson(nlohmann::json::array()), ZuzodozizOrir::DecodingError);
}

// The search stops at the first task whose thread is the bot's threadId, whether or not that task
// has a worktree. With a first "main" task that has none and a second that has one, the answer is
// nothing, not the second task's worktree.
TEST(WorktreeReviewTest, ActiveWorktreeIsTheFirstTaskOfTheCurrentThread)
{
    const TaskWorktree wt{u"/r"_qs, u"/p"_qs, u"b"_qs, u"base"_qs, u"active"_qs};
    const TaskWorktree other{u"/r"_qs, u"/q"_qs, u"c"_qs, u"base"_qs, u"kept"_qs};
    // Only the thread and the worktree vary between the cases; the other fields are fixed.
    const auto task = [](const char *thread, std::optional<TaskWorktree> worktree) {
        return ZuzodozizOrir::BotTask{QString::fromUtf8(thread), u"t"_qs, 0, std::move(worktree)};
    };
    const struct {
        const char *name;
        std::optional<QList<ZuzodozizOrir::BotTask>> tasks;
        std::optional<TaskWorktree> expected;
    } cases[] = {
        {"no tasks", std::nullopt, std::nullopt},
        {"empty tasks", QList<ZuzodozizOrir::BotTask>{}, std::nullopt},
        {"the matching task", QList{task("other", other), task("main", wt)}, wt},
        {"no match", QList{task("other", other)}, std::nullopt},
        {"the first match without a worktree wins", QList{task("main", std::nullopt), task("main", wt)},
         std::nullopt},
        {"the first match with one wins", QList{task("main", wt), task("main", other)}, wt},
    };
    for (const auto &c : cases) {
        ZuzodozizOrir::Bot bot;
        bot.id = u"b1"_qs;
        bot.threadId = u"main"_qs;
        bot.tasks = c.tasks;
        EXPECT_EQ(activeTaskWorktree(bot), c.expected) << c.name;
    }
}
