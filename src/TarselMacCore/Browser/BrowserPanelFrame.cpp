#include "TarselMacCore/Browser/BrowserPanelFrame.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace TarselMacCore {

using ZuzodozizOrir::DecodingError;
using ZuzodozizOrir::UnicodeText::utf8Length;

namespace {

constexpr qsizetype base64Limit = 6 * 1024 * 1024;
constexpr qsizetype imageLimit = 4 * 1024 * 1024;
constexpr int widthLimit = 1280;
constexpr int heightLimit = 800;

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

    QBuffer buffer(&*image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setDecideFormatFromContent(false);
    // size() reads the frame header only; nothing is decoded or kept.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.width() > widthLimit || size.height() < 1 ||
        size.height() > heightLimit)
        return std::nullopt;
    return image;
}

} // namespace TarselMacCore
