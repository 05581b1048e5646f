/*
 * Checks how replies and host names become board packets, rebuilding the longer replies from their
 * pieces. A reply is shortened to its limits first, then split so that a packet holds a five-byte
 * header and at most min(write, 180) - 5 bytes of UTF-8. A text with nothing to send gives no
 * packet.
 */
#include "TarselMacCore/Nearby/KavriBoardPackets.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Reassembles chunked packets as the board does, checking each header on the way.
QByteArray reassembled(const QList<QByteArray> &packets, qsizetype chunk)
{
    QByteArray text;
    for (const QByteArray &packet : packets) {
        EXPECT_EQ(quint8(packet[0]), 0x10);
        // Both 16-bit fields have the low byte first: the length of the whole text, then the place
        // of this piece in it.
        const int total = quint8(packet[1]) | quint8(packet[2]) << 8;
        const int offset = quint8(packet[3]) | quint8(packet[4]) << 8;
        EXPECT_EQ(offset, text.size());
        text.append(packet.sliced(5));
        // 220 bytes in chunks of 15 take 15 packets: 14 * 15 + 10 = 220.
        EXPECT_EQ(total, packets.size() == 0 ? 0 : (packets.size() - 1) * chunk + packets.last().size() - 5);
        EXPECT_LE(packet.size() - 5, chunk);
    }
    return text;
}

} // namespace

TEST(KavriBoardPackets, ReplyIsCutByCharactersAndChunkedToTheWrite)
{
    const QString ascii(300, u'a');
    struct Case {
        const char *name;
        QString text;
        qsizetype write;
        qsizetype chunk;
        qsizetype kept;
    };
    // One emoji is two UTF-16 units but four UTF-8 bytes. The 200 emoji stay under 220 characters
    // and are cut by the byte limit instead: 128 * 4 = 512.
    const QString emoji = u"\U0001F600"_qs;
    const Case cases[] = {
        {"300 characters keep 220", ascii, 20, 15, 220},
        {"200 four-byte emoji keep 128", emoji.repeated(200), 500, 175, 512},
        {"a write of 185 still makes 180-byte packets", u"short reply"_qs, 185, 175, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> packets = KavriBoardPackets::reply(c.text, c.write);
        ASSERT_FALSE(packets.isEmpty());
        for (qsizetype i = 0; i + 1 < packets.size(); ++i)
            EXPECT_EQ(packets[i].size(), c.chunk + 5); // every chunk full but the last
        const QByteArray text = reassembled(packets, c.chunk);
        EXPECT_EQ(text.size(), c.kept);
        EXPECT_TRUE(c.text.toUtf8().startsWith(text));
    }
    // A write of 5 has room for the header alone; a write of 6 carries one byte of text per
    // packet.
    EXPECT_TRUE(KavriBoardPackets::reply(u"hello"_qs, 5).isEmpty());
    EXPECT_TRUE(KavriBoardPackets::reply(QString(), 180).isEmpty());
    EXPECT_EQ(
        KavriBoardPackets::reply(u"hi"_qs, 6),
        (QList<QByteArray>{QByteArray("\x10\x02\x00\x00\x00h", 6), QByteArray("\x10\x02\x00\x01\x00i", 6)}));
}

TEST(KavriBoardPackets, HostNameIsTrimmedAndCutTo40Bytes)
{
    EXPECT_EQ(KavriBoardPackets::hostName(u"  Ada’s laptop\n"_qs),
              QByteArray("\x20") + u"Ada’s laptop"_qs.toUtf8());
    EXPECT_EQ(KavriBoardPackets::hostName(u" \t\n "_qs), std::nullopt);
    // 39 ASCII bytes and a two-byte letter make 41 bytes: the letter goes.
    EXPECT_EQ(KavriBoardPackets::hostName(QString(39, u'n') + u"é"_qs),
              QByteArray("\x20") + QByteArray(39, 'n'));
    // The limit of 40 does not count the leading kind byte, so this packet is 41 bytes long.
    EXPECT_EQ(KavriBoardPackets::hostName(QString(40, u'n')), QByteArray("\x20") + QByteArray(40, 'n'));
}
