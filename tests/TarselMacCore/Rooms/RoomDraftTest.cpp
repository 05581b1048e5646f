/*
 * Checks the rules by which a group's draft is validated, compared with the stored room and turned
 * into the changes to send, along with the sentences shown when managing groups fails. Validation
 * reports one problem at a time in a fixed order, judged against a fleet and a minimum number of
 * members. A draft made from a stored room yields only the fields that differ, and the same draft
 * is edited and compared again to follow that.
 */
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::room;

// Two agents can be chosen, while h is hidden: it counts as missing when a draft names it and is
// not offered as a candidate.
const ZuzodozizOrir::Fleet fleet{{bot("a", "ta"), bot("b", "tb"), bot("h", "th", {{"hidden", true}})}, {}};

TEST(RoomDraft, problemsInOrder)
{
    const QString longName = QString(101, u'n');
    const QString longGoal = QString(4001, u'g');
    struct Case {
        RoomDraft draft;
        int minimum;
        std::optional<QString> problem;
    };
    // The first row breaks several rules at once and reports only the name, so the order is name,
    // goal, known members, number of members. Blanks around a name do not count: 104 characters
    // trim to 100, which is still allowed. Choosing a twice is reported like an unknown agent,
    // even when the minimum is 1.
    const std::vector<Case> cases = {
        {{u"   "_qs, longGoal, {u"x"_qs}}, 2, u"Give the group a name."_qs},
        {{longName, {}, {}}, 2, u"Keep the name under 100 characters."_qs},
        {{u"  "_qs + QString(100, u'n') + u"  "_qs, {}, {u"a"_qs, u"b"_qs}}, 2, std::nullopt},
        // 100 user-perceived characters, each of two scalars.
        {{u"e\u0301"_qs.repeated(100), {}, {u"a"_qs}}, 1, std::nullopt},
        {{u"Team"_qs, longGoal, {}}, 2, u"Keep the goal under 4000 characters."_qs},
        {{u"Team"_qs, {}, {u"a"_qs, u"h"_qs}}, 2, u"One of the chosen agents is no longer in your fleet."_qs},
        {{u"Team"_qs, {}, {u"a"_qs, u"gone"_qs}},
         2,
         u"One of the chosen agents is no longer in your fleet."_qs},
        {{u"Team"_qs, {}, {u"a"_qs, u"a"_qs}}, 1, u"One of the chosen agents is no longer in your fleet."_qs},
        {{u"Team"_qs, {}, {u"a"_qs}}, 2, u"Choose at least 2 agents."_qs},
        {{u"Team"_qs, {}, {u"a"_qs}}, 1, std::nullopt},
        {{u"Team"_qs, {}, {}}, 1, u"A group needs at least one agent."_qs},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].draft.problem(cases[i].minimum, fleet), cases[i].problem) << i;
}

TEST(RoomDraft, changesTogglesAndCandidates)
{
    // The stored texts carry outer blanks on purpose: in the name they lead to a change, in the
    // bulletin they do not.
    auto stored =
        room("g", "tg", {{"name", " Standup"}, {"bulletin", "Ship it "}, {"memberIds", {"a", "b"}}});
    RoomDraft draft = RoomDraft::fromRoom(stored);
    RoomChanges changes = draft.changes(stored);
    EXPECT_EQ(changes.name, u"Standup"_qs) << "the stored name is compared untrimmed";
    EXPECT_FALSE(changes.bulletin);
    EXPECT_FALSE(changes.memberIds);

    draft.goal = u"  Ship it"_qs;
    draft.memberIds = {u"b"_qs, u"a"_qs};
    changes = draft.changes(stored);
    EXPECT_FALSE(changes.bulletin) << "blanks around the goal are no change";
    EXPECT_EQ(changes.memberIds, (QList<QString>{u"b"_qs, u"a"_qs})) << "a reordering is a change";
    EXPECT_EQ(changes.body(), (nlohmann::json{{"name", "Standup"}, {"memberIds", {"b", "a"}}}));
    EXPECT_TRUE(RoomChanges{}.isEmpty());
    EXPECT_EQ(RoomChanges{}.body(), nlohmann::json::object());

    // Switching a off leaves [b], and switching it on again appends it, giving [b, a]: the earlier
    // place is not restored.
    RoomDraft toggled{u"T"_qs, {}, {u"a"_qs, u"b"_qs}};
    toggled.toggle(u"a"_qs);
    toggled.toggle(u"a"_qs);
    EXPECT_EQ(toggled.memberIds, (QList<QString>{u"b"_qs, u"a"_qs}));

    QStringList ids;
    for (const auto &candidate : RoomDraft::candidates(fleet))
        ids.append(candidate.id);
    EXPECT_EQ(ids, QStringList({u"a"_qs, u"b"_qs}));
    EXPECT_EQ(RoomManagementError::unavailable().description(), u"Sign in to manage groups and agents."_qs);
}

TEST(RoomDraft, aFailureReadsAsTheErrorsOwnSentenceOrAsTheConnections)
{
    const QString connection = u"Could not reach the server. Check the sidebar before trying again."_qs;
    struct Case {
        const char *name;
        // May be null. Rethrowing a null exception_ptr is undefined, so that case needs handling
        // of its own and is expected to read as a connection failure.
        std::exception_ptr failure;
        QString sentence;
    };
    const Case cases[] = {
        {"refused by the server", std::make_exception_ptr(RoomManagementError::invalid(u"Too long."_qs)),
         u"Too long."_qs},
        {"signed out", std::make_exception_ptr(RoomManagementError::unavailable()),
         u"Sign in to manage groups and agents."_qs},
        {"anything else", std::make_exception_ptr(std::runtime_error("reset")), connection},
        {"nothing at all", nullptr, connection},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoomManagementError::sentence(c.failure), c.sentence) << c.name;
}

} // namespace
