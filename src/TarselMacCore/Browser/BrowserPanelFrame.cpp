#include "TarselMacCore/Browser/BrowserPanelFrame.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QSize>

#include <cmath>

namespace TarselMacCore {

using ZuzodozizOrir::DecodingError;
using ZuzodozizOrir::UnicodeText::utf8Length;

namespace {

constexpr qsizetype base64Limit = 6 * 1024 * 1024;
constexpr qsizetype imageLimit = 4 * 1024 * 1024;
constexpr int widthLimit = 1280;
constexpr int heightLimit = 800;

// The pixel size of a JPEG's first frame, read from its frame header: the marker segments after the start
// marker are walked by their lengths until a start-of-frame segment, and nothing else is read. A segment
// that runs past the end, a byte where a marker belongs, or the scan starting before any frame header gives
// nothing. (An image reader copies every comment segment on its way, megabytes of them in a crafted frame.)
std::optional<QSize> jpegFrameSize(QByteArrayView bytes)
{
    const auto byteAt = [&](qsizetype i) { return uchar(bytes[i]); };
    qsizetype at = 2;
    while (at < bytes.size()) {
        if (byteAt(at) != 0xFF)
            return std::nullopt;
        while (at < bytes.size() && byteAt(at) == 0xFF) // fill bytes may precede a marker
            ++at;
        if (at >= bytes.size())
            return std::nullopt;
        const uchar marker = byteAt(at++);
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) // markers without a segment
            continue;
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        if (at + 2 > bytes.size())
            return std::nullopt;
        const qsizetype length = qsizetype(byteAt(at)) << 8 | byteAt(at + 1);
        if (length < 2 || at + length > bytes.size())
            return std::nullopt;
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (length < 8)
                return std::nullopt;
            const int height = byteAt(at + 3) << 8 | byteAt(at + 4);
            const int width = byteAt(at + 5) << 8 | byteAt(at + 6);
            return QSize(width, height);
        }
        at += length;
    }
    return std::nullopt;
}

} // namespace

BrowserAgentPage BrowserAgentPage::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    BrowserAgentPage page{required<QString>(json, "tool"), required<QString>(json, "url"),
                          required<double>(json, "at")};
    const qsizetype urlBytes = utf8Length(page.url);
    if (utf8Length(page.tool) > 200 || urlBytes < 1 || urlBytes > 8000 || !std::isfinite(page.at) ||
        page.at < 0)
        throw DecodingError::dataCorrupted(QStringLiteral("Agent browser page exceeded its bounds"));
    return page;
}

BrowserPanelFrame BrowserPanelFrame::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    BrowserPanelFrame result;
    result.state = required<BrowserPanelState>(json, "state");
    const std::optional<QString> frame = optional<QString>(json, "frame");
    result.agent = optional<BrowserAgentPage>(json, "agent");
    if (frame) {
        result.frame = boundedPreviewJPEG(*frame);
        if (!result.frame)
            throw DecodingError::dataCorrupted(QStringLiteral("Browser frame is not a bounded preview JPEG"));
    }
    return result;
}

std::optional<QByteArray> BrowserPanelFrame::boundedPreviewJPEG(const QString &base64)
{
    if (utf8Length(base64) > base64Limit)
        return std::nullopt;
    std::optional<QByteArray> image = ZuzodozizOrir::Base64::decode(QStringView(base64));
    if (!image || image->size() > imageLimit || image->size() < 5)
        return std::nullopt;
    if (!image->startsWith("\xFF\xD8\xFF") || !image->endsWith("\xFF\xD9"))
        return std::nullopt;

    const std::optional<QSize> size = jpegFrameSize(*image);
    if (!size || size->width() < 1 || size->width() > widthLimit || size->height() < 1 ||
        size->height() > heightLimit)
        return std::nullopt;
    return image;
}

} // namespace TarselMacCore
