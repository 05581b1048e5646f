/*
 * Uploads one image and returns where the server saved it. The member function hands a copy of its
 * transport core to a static coroutine, so the upload no longer uses the client object once it is
 * under way.
 */
#include "TarselMacCore/Composer/AttachmentUploadClient.h"

#include "TarselMacCore/Composer/AttachmentRules.h"

namespace TarselMacCore {

QCoro::Task<SavedAttachment> AttachmentUploadClient::uploadAttachment(QByteArray data, QString mime) const
{
    return uploadAttachmentIn(m_core, std::move(data), std::move(mime));
}

TransportRequest AttachmentUploadClient::uploadRequest(const TransportCore &core, QByteArray data,
                                                       const QString &mime)
{
    // This runs inside the coroutine before anything is sent, so a caller of uploadAttachment()
    // meets the exception on awaiting the task.
    if (!AttachmentRules::isImageMime(mime) || data.isEmpty() || data.size() > AttachmentRules::maxImageBytes)
        throw TarselTransportError::unreadable();
    TransportRequest request = core.request("POST", QStringLiteral("/api/attachments"));
    request.request.setRawHeader("Content-Type", mime.toLatin1());
    request.request.setTransferTimeout(timeLimitMs);
    request.body = std::move(data);
    return request;
}

QCoro::Task<SavedAttachment> AttachmentUploadClient::uploadAttachmentIn(TransportCore self, QByteArray data,
                                                                        QString mime)
{
    auto sending = self.send<SavedAttachment>(uploadRequest(self, std::move(data), mime));
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
