#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace TarselMacCore {

// Where the server saved an uploaded image.
struct SavedAttachment {
    QString path;
    QString name;
    qint64 size = 0;

    // "path", "name" and "size", all required.
    static SavedAttachment fromJson(const nlohmann::json &json);
    bool operator==(const SavedAttachment &) const = default;
};

// The server client's capability to upload an image for the composer.
class AttachmentUploadTransport {
public:
    virtual ~AttachmentUploadTransport() = default;
    virtual QCoro::Task<SavedAttachment> uploadAttachment(QByteArray data, QString mime) = 0;
};

} // namespace TarselMacCore
