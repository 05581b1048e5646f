#pragma once

#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The composer's image uploads: POST "/api/attachments" with the raw bytes and their MIME type, the one
// request of the client whose body is not JSON, with 60 seconds instead of the usual 20.
class AttachmentUploadClient {
public:
    explicit AttachmentUploadClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    static constexpr int timeLimitMs = 60000;

    // Refuses with `unreadable`, before sending, a MIME type outside the image table, empty data and
    // more than AttachmentRules::maxImageBytes; the reply {"path", "name", "size"} is the saved file.
    QCoro::Task<SavedAttachment> uploadAttachment(QByteArray data, QString mime) const;
    // The request, after the same refusals.
    static TransportRequest uploadRequest(const TransportCore &core, QByteArray data, const QString &mime);

private:
    static QCoro::Task<SavedAttachment> uploadAttachmentIn(TransportCore self, QByteArray data, QString mime);

    TransportCore m_core;
};

} // namespace TarselMacCore
