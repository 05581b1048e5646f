// The phone-watch hand-off messages: their exact bytes, the unpair marker, classification, the link's
// dictionaries, and the refusals of each reader.
#include "ZuzodozizOrir/WatchHandoff/CompanionHandoff.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
namespace Codec = CompanionHandoffCodec;

namespace {

// Runs CompanionHandoffCodec in both directions over its three kinds of message: pair, unpair and
// unpair-committed. Encoded messages are compared byte for byte with JSON written out here, and
// the pin, 16 hex digits repeated to 64, is shared by the built connection and the expected text.
// The classify function sorts raw bytes into a pairing or a tombstone, while the dictionary
// readers first take the bytes from under a key. A refused message gives an empty optional.
const QString pin = QStringLiteral("0123456789abcdef").repeated(4);

CompanionHandoff handoff(std::optional<quint64> generation = std::nullopt,
                         std::optional<QString> migrationId = std::nullopt)
{
    // The half second is exact in binary, so the time prints as 787968000.5 with no rounding
    // digits.
    return {Connection::make("C1", "Desk", "192.168.1.20", 8810, ConnectionScheme::https, pin), "zuv_tok",
            Codec::fromReferenceSeconds(787968000.5), generation, migrationId};
}

QByteArray bytes(const char *text)
{
    // Swaps each PIN for the fingerprint. The match is case sensitive, so the capitals must not
    // occur elsewhere in an expected text.
    return QByteArray(text).replace("PIN", pin.toLatin1());
}

} // namespace

TEST(CompanionHandoffCodec, ExactBytesPerMessageKind)
{
    // Keys are in alphabetical order at both levels, and an unset generation or migration id is
    // left out instead of written as null.
    EXPECT_EQ(
        *Codec::encode(handoff()),
        bytes(R"({"connection":{"host":"192.168.1.20","id":"C1","name":"Desk","port":8810,"scheme":"https",)"
              R"("tlsFingerprint":"PIN"},"kind":"pair","sentAt":787968000.5,"token":"zuv_tok"})"));
    // The generation is 2^53 - 1, the top of the range in which a double holds every integer, and
    // it must be written in full digits.
    EXPECT_EQ(
        *Codec::encode(handoff(9007199254740991ULL, QStringLiteral("m1"))),
        bytes(R"({"connection":{"host":"192.168.1.20","id":"C1","name":"Desk","port":8810,"scheme":"https",)"
              R"("tlsFingerprint":"PIN"},"generation":9007199254740991,"kind":"pair","migrationId":"m1",)"
              R"("sentAt":787968000.5,"token":"zuv_tok"})"));
    EXPECT_EQ(*Codec::encode(CompanionHandoffTombstone{}), R"({"kind":"unpair"})");
    EXPECT_EQ(*Codec::encode(CompanionHandoffTombstone{"C1", 7}),
              R"({"connectionId":"C1","generation":7,"kind":"unpair"})");
    EXPECT_EQ(*Codec::encode(CompanionHandoffUnpairAcknowledgement::make("C1", 7)),
              R"({"connectionId":"C1","generation":7,"kind":"unpair-committed"})");
    EXPECT_EQ(Codec::encode(handoff(3)), Codec::encode(handoff(3)));

    // What is written reads back.
    EXPECT_EQ(Codec::decode(*Codec::encode(handoff(4, "m"))), handoff(4, "m"));
    EXPECT_EQ(Codec::decodeTombstone(*Codec::encode(CompanionHandoffTombstone{"C1", 7})),
              (CompanionHandoffTombstone{"C1", 7}));
}

TEST(CompanionHandoffCodec, UnpairMarkerAndClassification)
{
    const QByteArray marker = "__unpair__";
    ASSERT_TRUE(Codec::classify(marker));
    EXPECT_EQ(std::get<CompanionHandoffTombstone>(*Codec::classify(marker)), CompanionHandoffTombstone{});
    EXPECT_TRUE(Codec::isUnpair(marker));
    // The bare marker is not JSON, so both byte readers refuse it, while classify, isUnpair and
    // the dictionary form of decodeTombstone accept it.
    EXPECT_FALSE(Codec::decode(marker));
    EXPECT_FALSE(Codec::decodeTombstone(marker));
    EXPECT_EQ(Codec::decodeTombstone(QVariantMap{{Codec::key, marker}}), CompanionHandoffTombstone{});
    // The marker must match exactly, without a trailing newline or a change of case.
    for (const QByteArray &notMarker : {QByteArray("__unpair__\n"), QByteArray("__UNPAIR__")})
        EXPECT_FALSE(Codec::classify(notMarker));

    QByteArray withoutKind = *Codec::encode(handoff(2));
    // The comma goes with the key so that the rest stays valid JSON. A message without a kind is
    // still read as a pairing.
    withoutKind.replace(R"("kind":"pair",)", "");
    ASSERT_TRUE(Codec::decode(withoutKind));
    EXPECT_TRUE(std::holds_alternative<CompanionHandoff>(*Codec::classify(withoutKind)));

    QByteArray asUnpair = *Codec::encode(handoff(2));
    asUnpair.replace(R"("kind":"pair")", R"("kind":"unpair")");
    EXPECT_FALSE(Codec::decode(asUnpair));
    EXPECT_TRUE(Codec::isUnpair(asUnpair)); // a tombstone: its other keys are optional

    // Naming the kind is not enough: a pairing without its connection and token is refused, as is
    // an unknown kind.
    EXPECT_FALSE(Codec::classify(R"({"kind":"pair"})"));
    EXPECT_FALSE(Codec::classify(R"({"kind":"other"})"));
    // A null generation reads the same as a missing one.
    EXPECT_EQ(Codec::decodeTombstone(QByteArray(R"({"kind":"unpair","generation":null})")),
              CompanionHandoffTombstone{});
    // Each text is spliced in as raw JSON: negative, fractional, 2^64, which is one past the
    // largest 64-bit value, and a quoted string. Tombstones and pairings must both refuse them.
    for (const char *generation : {"-1", "1.5", "18446744073709551616", "\"3\""}) {
        SCOPED_TRACE(generation);
        EXPECT_FALSE(
            Codec::decodeTombstone(QByteArray(R"({"kind":"unpair","generation":)") + generation + "}"));
        QByteArray pairing = *Codec::encode(handoff(2));
        pairing.replace(QByteArray(R"("generation":2)"), QByteArray(R"("generation":)").append(generation));
        EXPECT_FALSE(Codec::decode(pairing));
    }
}

TEST(CompanionHandoffCodec, AcknowledgementBoundsAndDictionaries)
{
    // A valid acknowledgement has a connection id, the unpair-committed kind and a generation from
    // 1 to 2^53 - 1; each false row breaks one of these.
    const struct {
        CompanionHandoffUnpairAcknowledgement ack;
        bool valid;
    } cases[] = {
        {CompanionHandoffUnpairAcknowledgement::make("C1", 1), true},
        {CompanionHandoffUnpairAcknowledgement::make("C1", 9007199254740991ULL), true},
        {CompanionHandoffUnpairAcknowledgement::make("C1", 9007199254740992ULL), false},
        {CompanionHandoffUnpairAcknowledgement::make("C1", 0), false},
        {CompanionHandoffUnpairAcknowledgement::make("", 3), false},
        {{QStringLiteral("unpair"), "C1", 3}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ack.generation);
        EXPECT_EQ(c.ack.isValid(), c.valid);
        EXPECT_EQ(Codec::encode(c.ack).has_value(), c.valid);
        // Written with toJson because encode refuses the invalid rows, and the reader's own check
        // has to be tried on them.
        const QByteArray written = QByteArray::fromStdString(c.ack.toJson().dump());
        EXPECT_EQ(Codec::decodeUnpairAcknowledgement(written).has_value(), c.valid);
        EXPECT_EQ(
            Codec::decodeUnpairAcknowledgement(QVariantMap{{Codec::acknowledgementKey, written}}).has_value(),
            c.valid);
    }

    const QByteArray pairing = *Codec::encode(handoff(5));
    // Other entries in the dictionary are ignored, but the key must match exactly and the value
    // must be bytes.
    EXPECT_EQ(Codec::decode(QVariantMap{{Codec::key, pairing}, {"other", 1}}), handoff(5));
    EXPECT_FALSE(Codec::decode(QVariantMap{{Codec::key, QString::fromLatin1(pairing)}})); // text, not bytes
    EXPECT_FALSE(Codec::decode(QVariantMap{{"companion-handoffs", pairing}}));
    EXPECT_FALSE(Codec::decodeUnpairAcknowledgement(QVariantMap{{Codec::key, pairing}}));
}
