// Finding pull requests, reports, files and links in teammates' text, and whom they are credited to.
#include "TarselMacCore/Deliverables/DeliverableExtractor.h"

#include "DeliverableFixtures.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace DeliverableFixtures;
using Kind = Deliverable::Kind;

namespace {

// Runs message text through the extractor at two levels and checks the Deliverable values that
// come out. A table first pins what candidates finds in a single string; then a four-message room
// conversation goes through extract, which adds credit, thread, message id and time to such finds
// and drops repeats. The same conversation is extracted again with a shared cache, which must not
// alter the result. The last test takes one Deliverable by itself, through its URL and its JSON
// form.
TEST(DeliverableExtractor, CandidatesOfOneText)
{
    struct Case {
        const char *text;
        QList<DeliverableCandidate> found;
    };
    const Case cases[] = {
        {"See https://example.com/q3/report.pdf.",
         {{Kind::report, "https://example.com/q3/report.pdf",
           QString::fromUtf8("example.com · report.pdf")}}},
        {"(https://example.com/a) and <https://example.com/b> and **https://example.com/c**",
         {{Kind::link, "https://example.com/a", QString::fromUtf8("example.com · a")},
          {Kind::link, "https://example.com/b", QString::fromUtf8("example.com · b")},
          {Kind::link, "https://example.com/c", QString::fromUtf8("example.com · c")}}},
        {"PR: https://github.com/acme/app/pull/42/files#diff",
         {{Kind::pullRequest, "https://github.com/acme/app/pull/42", "app #42"}}},
        {"http://example.org/ and https://example.org ftp://x.org/a.pdf example.net",
         {{Kind::link, "http://example.org/", "example.org"},
          {Kind::link, "https://example.org", "example.org"}}},
        {"Saved /Users/ana/Notes.MD and file:///tmp/out.json",
         {{Kind::report, "/Users/ana/Notes.MD", "Notes.MD"}, {Kind::file, "/tmp/out.json", "out.json"}}},
        // This system's homes are found; system folders, unknown extensions and "/../" are not.
        {"/home/ana/plan.md /root/run.sh /etc/passwd.txt /home/ana/a.tar /home/ana/x/../y.md /srv/build.log",
         {{Kind::report, "/home/ana/plan.md", "plan.md"},
          {Kind::file, "/root/run.sh", "run.sh"},
          {Kind::file, "/srv/build.log", "build.log"}}},
        {"glued:/tmp/a.md `/tmp/b.md` (/tmp/c.md)",
         {{Kind::report, "/tmp/b.md", "b.md"}, {Kind::report, "/tmp/c.md", "c.md"}}},
        {"/tmp/my%20report.pdf /tmp/bad%zz.pdf /tmp/bad%ff.pdf",
         {{Kind::report, "/tmp/my report.pdf", "my report.pdf"}}},
    };
    // The lists are compared whole and in order, so what a row leaves out is checked too: the ftp
    // address and bare example.net yield nothing, and neither does %zz, which is not hex, nor %ff,
    // which decodes to a byte that is not valid UTF-8.
    for (const Case &c : cases)
        EXPECT_EQ(DeliverableExtractor::candidates(QString::fromUtf8(c.text)), c.found) << c.text;
}

TEST(DeliverableExtractor, FirstMentionWinsAndSendersAreCredited)
{
    // Only m1 and m2 may contribute: u1 has the user role and o1 the options kind, so their links
    // must be missing from the result.
    const QList<ZuzodozizOrir::Message> messages{
        message("u1", "look at https://example.com/x", 1, "user"),
        message("o1", "https://example.com/opts", 2, "bot", "options"),
        message("m1", "Report: /tmp/r.md", 3),
        message("m2", "Again /tmp/r.md and https://example.com/y", 4, "bot", "text",
                {{"from", {{"botId", "a"}, {"name", "Ana"}, {"color", "red"}}}}),
    };
    const QList<Deliverable> found = DeliverableExtractor::extract(messages, "room1", "Launch", "t-room1");
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0],
              (Deliverable{Kind::report, "/tmp/r.md", "r.md", "room1", "Launch", "t-room1", "m1", 3}));
    // A room reply is credited to its sender.
    EXPECT_EQ(found[1], (Deliverable{Kind::link, "https://example.com/y",
                                     QString::fromUtf8("example.com · y"), "a", "Ana", "t-room1", "m2", 4}));
    // The id joins the credited bot and the location, so the same address from two teammates makes
    // two entries.
    EXPECT_EQ(found[1].id(), QStringLiteral("a|https://example.com/y"));
    // The first cached call starts from an empty cache, the second from whatever that call left
    // there; both must match the uncached result.
    DeliverableCandidateCache cache;
    EXPECT_EQ(DeliverableExtractor::extract(messages, "room1", "Launch", "t-room1", &cache), found);
    EXPECT_EQ(DeliverableExtractor::extract(messages, "room1", "Launch", "t-room1", &cache), found);
}

TEST(Deliverable, UrlAndStrictJson)
{
    const Deliverable file{Kind::file, "/tmp/a b.txt", "a b.txt", "b", "Bo", "t", "m", 7};
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.url(), QUrl::fromLocalFile("/tmp/a b.txt"));
    EXPECT_EQ(Deliverable::fromJson(file.toJson()), file);
    Deliverable link = file;
    // The kind is still file here, so url() must go by the location itself.
    link.location = QStringLiteral("https://example.com/x");
    EXPECT_EQ(link.url(), QUrl("https://example.com/x"));
    link.location = QStringLiteral("not a url at all");
    EXPECT_FALSE(link.url());
    // Reading is strict: an unknown kind or an absent key throws instead of falling back to a
    // default.
    nlohmann::json unknownKind = file.toJson();
    unknownKind["kind"] = "video";
    EXPECT_THROW(Deliverable::fromJson(unknownKind), std::exception);
    nlohmann::json missing = file.toJson();
    missing.erase("botName");
    EXPECT_THROW(Deliverable::fromJson(missing), std::exception);
}

} // namespace
