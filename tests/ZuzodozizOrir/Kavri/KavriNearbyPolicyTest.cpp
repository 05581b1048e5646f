/*
 * Checks how a board found nearby comes to be offered for pairing. Its advertised bytes are first
 * read into a pairing state, which the policy combines with signal strength, earlier dismissals
 * and the boards already paired. A separate choice over a list of sightings picks one board to
 * suggest, without using that stored history.
 */
#include "ZuzodozizOrir/Kavri/KavriNearbyPolicy.h"
#include "ZuzodozizOrir/Kavri/KavriAdvertisement.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using State = KavriAdvertisement::State;

namespace {

const QUuid board = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs);
const QUuid other = QUuid::fromString(u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_qs);
const QDateTime noon = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

} // namespace

TEST(KavriAdvertisement, ManufacturerDataGivesThePairingState)
{
    // The data must begin with ff ff 43, and the fourth byte gives the state: 0 for pairing, 1 for
    // bonded. Bytes after it are ignored, while an unknown state or a missing fourth byte gives
    // none.
    const std::pair<QByteArray, std::optional<State>> cases[] = {
        {QByteArray::fromHex("ffff4300"), State::pairing},
        {QByteArray::fromHex("ffff4301"), State::bonded},
        {QByteArray::fromHex("ffff430099887766"), State::pairing},
        {QByteArray::fromHex("ffff4302"), std::nullopt},
        {QByteArray::fromHex("ffff4400"), std::nullopt},
        {QByteArray::fromHex("feff4300"), std::nullopt},
        {QByteArray::fromHex("fffe4300"), std::nullopt},
        {QByteArray::fromHex("ffff43"), std::nullopt},
    };
    for (const auto &[data, state] : cases)
        EXPECT_EQ(KavriAdvertisement::state(data), state) << data.toHex().toStdString();
    EXPECT_EQ(KavriAdvertisement::state(std::nullopt), std::nullopt);
}

TEST(KavriNearbyPolicy, OffersANearBoardInPairingModeOnce)
{
    KavriNearbyPolicy policy;
    // Near means from -70 to -1. Zero and positive readings are refused, although as plain numbers
    // they would look stronger than any real one.
    const std::pair<int, bool> strengths[] = {
        {-70, true}, {-1, true}, {-71, false}, {0, false}, {127, false}};
    // The same board is asked about repeatedly, which also shows that an offer alone does not use
    // up later ones; only a dismissal or a pairing does.
    for (const auto &[rssi, offered] : strengths)
        EXPECT_EQ(policy.shouldOffer(board, State::pairing, rssi, noon), offered) << rssi;
    EXPECT_FALSE(policy.shouldOffer(board, State::bonded, -50, noon));
    EXPECT_FALSE(policy.shouldOffer(board, std::nullopt, -50, noon));

    // A dismissal lasts 600 seconds and holds for this board only: at 599 it still blocks, at 600
    // it has ended.
    policy.dismiss(board, noon);
    EXPECT_FALSE(policy.shouldOffer(board, State::pairing, -50, noon.addSecs(599)));
    EXPECT_TRUE(policy.shouldOffer(board, State::pairing, -50, noon.addSecs(600)));
    EXPECT_FALSE(policy.shouldOffer(board, State::pairing, -50, noon.addSecs(-3600))); // clock set back
    EXPECT_TRUE(policy.shouldOffer(other, State::pairing, -50, noon));

    // Pairing removes the dismissal and blocks the board by itself. An hour later the dismissal
    // would have run out anyway, so the refusal comes from the pairing.
    policy.markPaired(board);
    EXPECT_TRUE(policy.dismissed().isEmpty());
    EXPECT_FALSE(policy.shouldOffer(board, State::pairing, -50, noon.addSecs(3600)));
    // Forgetting the boards forgets every dismissal too.
    policy.dismiss(other, noon);
    // The empty set means no paired boards, so the assignment clears pairings and dismissals
    // together.
    policy = KavriNearbyPolicy(QSet<QUuid>{});
    EXPECT_TRUE(policy.shouldOffer(board, State::pairing, -50, noon));
    EXPECT_TRUE(policy.shouldOffer(other, State::pairing, -50, noon));
}

TEST(KavriNearbyPolicy, SuggestsTheOnlyOrTheNearestBoardInPairingMode)
{
    const QUuid third = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_qs);
    struct Case {
        const char *name;
        QList<KavriSighting> sightings;
        std::optional<QUuid> suggested;
    };
    // Bonded boards are left out before the choice. A single board in pairing mode needs no
    // strength, so -95 is enough, but among several the winner must be near: -80 and -95 suggest
    // none. Without the rule for 0, that reading would beat -69.
    const Case cases[] = {
        {"the only one in pairing mode, however far",
         {{board, State::bonded, -40}, {other, State::pairing, -95}, {third, State::bonded, -30}},
         other},
        {"two, neither near", {{board, State::pairing, -95}, {other, State::pairing, -80}}, std::nullopt},
        {"the nearer of two", {{board, State::pairing, -80}, {other, State::pairing, -60}}, other},
        {"the earlier of equals", {{board, State::pairing, -60}, {other, State::pairing, -60}}, board},
        {"a reading of 0 is not near", {{board, State::pairing, 0}, {other, State::pairing, -69}}, other},
        {"none", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KavriNearbyPolicy::suggested(c.sightings), c.suggested);
    }
}
