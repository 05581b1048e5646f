#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The latest screen image of a teammate, built from the stream's screen frame. No JSON form of its own.
struct ScreenFrame {
    QString png; // base64 text
    QString mime;

    bool operator==(const ScreenFrame &) const = default;

    // The image bytes; absent when `png` is not strict standard base64 (a line break or space included).
    std::optional<QByteArray> data() const;
};

} // namespace ZuzodozizOrir
