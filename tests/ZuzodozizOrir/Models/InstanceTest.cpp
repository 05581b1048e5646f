/*
 * Checks the decoding and encoding of provider instances and their model catalogs. One helper
 * supplies a valid instance, and the tests alter copies of it to add members or to break a single
 * rule. Decoding is strict through every nested level tested here, so one bad field refuses the
 * whole list, while unknown members are ignored and lost on encoding.
 */
#include "ZuzodozizOrir/Models/Instance.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Parses a new object on each call, so a test may change its copy without affecting later uses.
json instance()
{
    return json::parse(R"({"instanceId": "ghost", "driverKind": "claude", "snapshot": {"state": "available"},
        "models": {"default": "sonnet", "options": [{"id": "sonnet", "label": "Sonnet"}, {"id": "opus", "label": "Opus"}]}})");
}

TEST(Instance, DecodesAndRoundTrips)
{
    const Instance decoded = Instance::fromJson(instance());
    EXPECT_EQ(decoded.id(), u"ghost");
    EXPECT_FALSE(decoded.displayName.has_value());
    EXPECT_TRUE(decoded.snapshot.isAvailable());
    EXPECT_FALSE(decoded.snapshot.reason.has_value());
    EXPECT_EQ(decoded.models.defaultModel, u"sonnet");
    EXPECT_EQ(decoded.toJson(), instance());

    json extra = instance();
    // The model has no place for install. It must not disturb decoding, and toJson can't return
    // it, which is why it is erased from the expected value before the comparison.
    extra["install"] = {{"steps", 2}};
    extra["displayName"] = "Ghost";
    extra["snapshot"] = {
        {"state", "signed-out"}, {"reason", "no key"}, {"authenticated", false}, {"version", "1.2"}};
    const Instance full = Instance::fromJson(extra);
    extra.erase("install");
    EXPECT_EQ(full.toJson(), extra);
    EXPECT_FALSE(full.snapshot.isAvailable());
}

TEST(Instance, AvailabilityIsTheExactWord)
{
    // Only the exact word counts: no trimming and no case folding. "unavailable" guards against a
    // substring match, and the empty text must not pass either.
    for (const auto &[state, available] :
         {std::pair{"available", true}, std::pair{"Available", false}, std::pair{" available", false},
          std::pair{"available ", false}, std::pair{"unavailable", false}, std::pair{"", false}}) {
        SCOPED_TRACE(state);
        EXPECT_EQ((ProviderSnapshot{QString::fromLatin1(state), {}, {}, {}}).isAvailable(), available);
    }
}

TEST(InstanceList, StrictAllTheWayDown)
{
    EXPECT_TRUE(InstanceList::fromJson(json::parse(R"({"instances": []})")).instances.isEmpty());
    EXPECT_THROW(InstanceList::fromJson(json::object()), DecodingError);

    // Each entry damages one field, and the name goes to SCOPED_TRACE so that a failure tells
    // which. Both required fields and wrongly typed optional ones are covered.
    const std::pair<const char *, std::function<void(json &)>> breaks[] = {
        {"snapshot without state", [](json &i) { i["snapshot"].erase("state"); }},
        {"models without default", [](json &i) { i["models"].erase("default"); }},
        {"option without label", [](json &i) { i["models"]["options"][1].erase("label"); }},
        {"authenticated as text", [](json &i) { i["snapshot"]["authenticated"] = "yes"; }},
        {"displayName number", [](json &i) { i["displayName"] = 1; }},
        {"driverKind null", [](json &i) { i["driverKind"] = nullptr; }},
    };
    for (const auto &[name, breakIt] : breaks) {
        SCOPED_TRACE(name);
        json broken = instance();
        breakIt(broken);
        // The intact instance comes first, so a reader that skipped bad elements would return one
        // entry here instead of throwing. Fleet does skip them; this list must not.
        EXPECT_THROW(InstanceList::fromJson(json{{"instances", json::array({instance(), broken})}}),
                     DecodingError);
    }
}

TEST(ModelCatalog, OrderMattersAndDefaultIsNotChecked)
{
    // The default names a model that the empty option list doesn't contain. Decoding accepts that,
    // so code that looks the default up must be ready to find nothing.
    const ModelCatalog catalog =
        ModelCatalog::fromJson(json::parse(R"({"default": "missing", "options": []})"));
    EXPECT_EQ(catalog.defaultModel, u"missing");
    EXPECT_TRUE(catalog.options.isEmpty());

    const ModelOption a{QStringLiteral("a"), QStringLiteral("A")};
    const ModelOption b{QStringLiteral("b"), QStringLiteral("B")};
    // Same options in another order make a different catalog, so equality is by sequence, not by
    // set.
    EXPECT_NE((ModelCatalog{QStringLiteral("a"), {a, b}}), (ModelCatalog{QStringLiteral("a"), {b, a}}));
    EXPECT_EQ((ModelCatalog{QStringLiteral("a"), {a, b}}), (ModelCatalog{QStringLiteral("a"), {a, b}}));
}

} // namespace
