/*
 * Checks the link's wire format without a socket: length-prefixed frames, JSON requests and
 * responses, the invitation URL, and the reading of UUIDs and base64url. Frame headers and
 * response bytes are spelled out here, so that a change in the encoder shows up even if the
 * decoder changes along with it. Failures are reported in two ways that callers have to tell
 * apart: framing throws FrameError, while decoding a request, reading base64url and building a URL
 * return an empty optional.
 */
#include "TarselMacCore/Nearby/TarselOSLinkProtocol.h"

#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
namespace Protocol = TarselMacCore::TarselOSLinkProtocol;

namespace {

// Spells out the 4-byte header, highest byte first, independently of Protocol::framed. Each cast
// keeps the low eight bits: 65536 (0x00010000) becomes 00 01 00 00.
QByteArray header(quint32 length)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(length >> 24);
    bytes[1] = char(length >> 16);
    bytes[2] = char(length >> 8);
    bytes[3] = char(length);
    return bytes;
}

} // namespace

// Tests both edges from either side: 0 and 65537 throw, 65536 passes. The limit is on the payload
// alone, so the largest frame has 65536 + 4 = 65540 bytes.
TEST(TarselOSLinkProtocol, FramingKeepsTheLengthWithinOneTo65536)
{
    EXPECT_THROW(Protocol::framed(QByteArray()), Protocol::FrameError);
    EXPECT_THROW(Protocol::framed(QByteArray(65537, 'a')), Protocol::FrameError);
    const QByteArray largest = Protocol::framed(QByteArray(65536, 'a'));
    EXPECT_EQ(largest.size(), 65540);
    EXPECT_EQ(largest.left(4), header(65536));
    EXPECT_EQ(Protocol::framed("{}"), header(2) + "{}");
}

// takeFrame changes the buffer it is given. A whole frame is cut off the front and its payload
// returned; an incomplete one yields nullopt and leaves the buffer as it was, so that more bytes
// can be appended.
TEST(TarselOSLinkProtocol, TakeFrameWaitsForAWholeFrameAndKeepsWhatFollows)
{
    struct Case {
        const char *name;
        QByteArray buffer;
        std::optional<QByteArray> payload;
        // What must still be in the buffer after the call.
        QByteArray left;
    };
    const QByteArray ten(10, 'x');
    // Cut to six bytes below, this is a complete header followed by "ab", the start of a frame
    // that has yet to arrive.
    const QByteArray second = header(4) + "abcd";
    const Case cases[] = {
        {"empty", {}, std::nullopt, {}},
        {"three header bytes", header(10).left(3), std::nullopt, header(10).left(3)},
        {"nine of ten payload bytes", header(10) + ten.left(9), std::nullopt, header(10) + ten.left(9)},
        {"exactly one frame", header(10) + ten, ten, {}},
        {"one and a half frames", header(10) + ten + second.left(6), ten, second.left(6)},
        {"two frames", header(10) + ten + second, ten, second},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call shortens its argument and the cases are const.
        QByteArray buffer = c.buffer;
        EXPECT_EQ(Protocol::takeFrame(buffer), c.payload);
        EXPECT_EQ(buffer, c.left);
    }

    QByteArray largest = header(65536) + QByteArray(65536, 'y');
    EXPECT_EQ(Protocol::takeFrame(largest), QByteArray(65536, 'y'));
    EXPECT_TRUE(largest.isEmpty());

    // A length out of range throws although the payload is not there yet; waiting for it would
    // keep a bad peer's connection open. 0xffffffff would be -1 if read as a signed number and
    // could then slip under the upper limit.
    for (const quint32 length : {0u, 65537u, 0xffffffffu}) {
        SCOPED_TRACE(length);
        QByteArray buffer = header(length) + "{}";
        EXPECT_THROW(Protocol::takeFrame(buffer), Protocol::FrameError);
    }
}

// Fixes the output to the byte: keys in alphabetical order, no spaces, absent fields left out,
// slashes written as "\/" and text beyond ASCII as plain UTF-8.
TEST(TarselOSLinkProtocol, ResponsesHaveTheirExactBytes)
{
    const QString key = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"_qs;
    const QString id = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs;
    Protocol::Response complete = Protocol::Response::withRequestID(u"complete"_qs, id);
    complete.text = u"See https://example.com/a/b \"quoted\" é"_qs;
    Protocol::Response paired = Protocol::Response::plain(u"paired"_qs);
    paired.text = key;
    // The expected texts are raw strings, in which a backslash stands for itself. The two UTF-8
    // bytes of "é" are therefore joined on from an ordinary string, where \xc3\xa9 works as an
    // escape.
    const std::pair<Protocol::Response, QByteArray> cases[] = {
        {Protocol::Response::plain(u"waiting"_qs), R"({"kind":"waiting","version":1})"},
        {Protocol::Response::plain(u"paired-ack"_qs), R"({"kind":"paired-ack","version":1})"},
        {Protocol::Response::plain(u"unpaired"_qs), R"({"kind":"unpaired","version":1})"},
        {paired, R"({"kind":"paired","text":")" + key.toLatin1() + R"(","version":1})"},
        {Protocol::Response::withRequestID(u"accepted"_qs, id),
         R"({"kind":"accepted","requestID":")" + id.toLatin1() + R"(","version":1})"},
        {Protocol::Response::withRequestID(u"pending"_qs, id),
         R"({"kind":"pending","requestID":")" + id.toLatin1() + R"(","version":1})"},
        {Protocol::Response::withRequestID(u"acknowledged"_qs, id),
         R"({"kind":"acknowledged","requestID":")" + id.toLatin1() + R"(","version":1})"},
        {complete, R"({"kind":"complete","requestID":")" + id.toLatin1() +
                       R"(","text":"See https:\/\/example.com\/a\/b \"quoted\" )" + QByteArray("\xc3\xa9") +
                       R"(","version":1})"},
        {Protocol::Response::failure(u"Pairing link expired. Start pairing again on the Mac."_qs),
         R"({"error":"Pairing link expired. Start pairing again on the Mac.","kind":"error","version":1})"},
    };
    for (const auto &[response, bytes] : cases) {
        SCOPED_TRACE(response.kind.toStdString());
        EXPECT_EQ(Protocol::encode(response), bytes);
        // What the phone reads back is the same response ("\/" is an ordinary JSON escape).
        EXPECT_EQ(Protocol::Response::fromJson(nlohmann::json::parse(bytes.toStdString())), response);
    }
}

TEST(TarselOSLinkProtocol, RequestsDecodeWithExtraKeysButNeedTheirRequiredKeys)
{
    // Unknown keys are passed over, whatever their type, so a phone may send fields this side does
    // not know.
    const auto decoded = Protocol::decodeRequest(
        R"({"version":1,"kind":"pair","endpointID":"e","inviteID":"i","deviceName":"Ann's iPhone",)"
        R"("requestID":null,"colour":"blue","nested":{"a":[1]}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, 1);
    EXPECT_EQ(decoded->kind, u"pair"_qs);
    EXPECT_EQ(decoded->endpointID, u"e"_qs);
    EXPECT_EQ(decoded->inviteID, u"i"_qs);
    EXPECT_EQ(decoded->deviceName, u"Ann's iPhone"_qs);
    // An explicit null and a missing key both read as an empty optional.
    EXPECT_EQ(decoded->requestID, std::nullopt);
    EXPECT_EQ(decoded->text, std::nullopt);

    // A request written by the test peer reads back unchanged.
    Protocol::Request draft{1, u"draft"_qs, u"e"_qs, std::nullopt, std::nullopt, u"r"_qs, u"hello"_qs};
    EXPECT_EQ(Protocol::decodeRequest(QByteArray::fromStdString(draft.toJson().dump())), draft);

    // The last entries are an array and a bare string, which are valid JSON but no object, then a
    // byte that is not UTF-8, then text that is no JSON. A version of 1.5 must not be cut down to
    // 1.
    const QByteArray refused[] = {
        R"({"kind":"pair","endpointID":"e"})",                       // no version
        R"({"version":1,"kind":"pair"})",                            // no endpointID
        R"({"version":1,"kind":"pair","endpointID":null})",          // null endpointID
        R"({"version":"1","kind":"pair","endpointID":"e"})",         // text version
        R"({"version":1.5,"kind":"pair","endpointID":"e"})",         // fractional version
        R"({"version":1,"kind":"draft","endpointID":"e","text":5})", // mistyped optional
        R"([1,2])",
        R"("pair")",
        "{\"version\":1,\"kind\":\"pair\",\"endpointID\":\"\xff\"}", // not UTF-8
        "not json",
    };
    for (const QByteArray &payload : refused) {
        SCOPED_TRACE(payload.toStdString());
        // Even a parse error comes back as nullopt and not as an exception.
        EXPECT_EQ(Protocol::decodeRequest(payload), std::nullopt);
    }
}

TEST(TarselOSLinkProtocol, InvitationUrlCarriesItsFourItemsInOrder)
{
    QByteArray key;
    // The values wrap round after 0xff, giving fb fc fd fe ff 00 and so on up to 1a. The first
    // three bytes, fb fc fd, are "+/z9" in standard base64 and "-_z9" in the URL form.
    for (int i = 0; i < 32; ++i)
        key.append(char(0xfb + i)); // bytes that give "+" and "/" in standard base64
    const Protocol::Invite invite{u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs,
                                  u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_qs, key,
                                  QDateTime::fromMSecsSinceEpoch(1'700'000'123'456, Qt::UTC)};
    const auto url = invite.url();
    ASSERT_TRUE(url);
    const QString keyText = Protocol::base64Url(key);
    // 32 bytes are 256 bits; at six bits a character that takes 43 characters, with no "=" added
    // to fill up to 44.
    EXPECT_EQ(keyText.size(), 43);
    EXPECT_FALSE(keyText.contains(u'+') || keyText.contains(u'/') || keyText.contains(u'='));
    EXPECT_EQ(Protocol::fromBase64Url(keyText), key);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded),
              u"tarsel://tarsel-os-pair?endpoint=0f8fad5b-d9cb-469f-a165-70867728950e"
              u"&invite=7c9e6679-7425-40de-944b-e07fc1f90ae7&key="_qs +
                  keyText + u"&expires=1700000123456"_qs);
    const QList<std::pair<QString, QString>> items = QUrlQuery(*url).queryItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[3].first, u"expires"_qs);
    EXPECT_EQ(items[3].second, u"1700000123456"_qs); // milliseconds, fraction dropped

    // An invitation with nothing filled in gives no URL, so the result has to be checked before
    // use.
    EXPECT_FALSE(Protocol::Invite{}.url());
}

TEST(TarselOSLinkProtocol, UuidTextAndBase64UrlAreReadStrictly)
{
    EXPECT_TRUE(Protocol::readsAsUuid(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_qs));
    EXPECT_TRUE(Protocol::readsAsUuid(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs));
    // Refused are braces, missing hyphens, a line break at the end, a letter that is no hex digit,
    // and empty text. The line break matters because a pattern ending in "$" can match just in
    // front of it.
    for (const QString &text :
         {u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}"_qs, u"6f9619ff8b86d011b42d00c04fc964ff"_qs,
          u"6f9619ff-8b86-d011-b42d-00c04fc964ff\n"_qs, u"6f9619ff-8b86-d011-b42d-00c04fc964fg"_qs,
          QString()})
        EXPECT_FALSE(Protocol::readsAsUuid(text)) << text.toStdString();
    // Padding is refused, although other base64 decoders accept it.
    EXPECT_EQ(Protocol::fromBase64Url(u"AA=="_qs), std::nullopt);
    // "AB" is the bits 000000 000001. Eight make the byte 00 and the four left over are 0001
    // instead of zero, so it would be a second spelling of "AA".
    EXPECT_EQ(Protocol::fromBase64Url(u"AB"_qs), std::nullopt); // not canonical
    // "_" is 63 and "-" is 62, so the bits are 111111 111110 111111 111111, which regroup to ff ef
    // ff.
    EXPECT_EQ(Protocol::fromBase64Url(u"_-__"_qs), QByteArray("\xff\xef\xff"));
}
