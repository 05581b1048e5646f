/*
 * Decodes the frame's base64 text on each call, storing nothing in the frame.
 */
#include "ZuzodozizOrir/Models/ScreenFrame.h"

#include "ZuzodozizOrir/Encoding/Base64.h"

namespace ZuzodozizOrir {

std::optional<QByteArray> ScreenFrame::data() const
{
    return Base64::decode(png);
}

} // namespace ZuzodozizOrir
