#pragma once

// The server's Drive objects held in memory, for the tests of everything that synchronises with them.
#include "AssistantTestKeys.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace AssistantDriveTest {

using namespace ZuzodozizOrir;

// The revisions every listing and receipt carries.
inline const QString view = QString(43, u'v');
inline const QString grant = QString(43, u'g');

// A stand-in for the server's Drive objects. Every call is logged by name; `beforeCall` runs first and
// may throw (a lost connection, a crash) or change the Drive (another device, a changed account).
class MemoryAssistantDrive final : public AssistantDriveSyncTransport {
public:
    struct Wrap {
        QString keyId;
        QByteArray blob;
    };
    struct Segment {
        NativeAssistantSegmentObject object;
        QByteArray blob;
    };

    mutable QStringList calls;
    std::function<void(const QString &)> beforeCall;
    bool accountConfirmed = true;
    // The account the Drive belongs to; any other is refused with `accountRefusal` (a plain failure when
    // none is given).
    QString scope = AssistantTestKeys::scope;
    std::function<std::exception_ptr()> accountRefusal;
    // Legacy envelopes by event id, listed in id order.
    QMap<QString, QByteArray> envelopes;
    // Listed checksums that differ from the stored bytes' MD5, by event id.
    QMap<QString, QString> listedMD5;
    QList<Wrap> wraps;
    // Segments by identity, listed in identity order.
    QMap<QString, Segment> segments;
    // Listed beside the real wraps, never downloadable: another device's key.
    std::optional<QString> foreignKeyID;
    // Lies the Drive tells.
    bool receiptHashUpperCase = false;
    std::optional<QByteArray> readBackOverride;
    std::optional<QByteArray> segmentDownloadOverride;
    mutable int fileCounter = 0;
    QString lastUploadedDigest;

    QCoro::Task<> verifyAssistantAccount(QString accountScope) const override
    {
        enter("verify");
        if (!accountConfirmed || accountScope != scope)
            std::rethrow_exception(accountRefusal
                                       ? accountRefusal()
                                       : std::make_exception_ptr(std::runtime_error("another account")));
        co_return;
    }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override
    {
        enter("listEvents");
        NativeAssistantDriveListing listing;
        for (auto it = envelopes.cbegin(); it != envelopes.cend(); ++it)
            listing.objects.append({"file-" + it.key(), it.key(), std::nullopt,
                                    listedMD5.value(it.key(), AssistantDriveSyncChecks::md5Checksum(*it))});
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString eventID) const override
    {
        enter("downloadEvent");
        co_return envelopes.value(eventID);
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry entry) const override
    {
        enter("uploadEvent");
        const auto envelope = AssistantCiphertextEnvelope::fromBytes(entry.envelopeBytes);
        const bool duplicate = mutableSelf().envelopes.contains(entry.eventID.rawValue());
        mutableSelf().envelopes.insert(entry.eventID.rawValue(), entry.envelopeBytes);
        co_return NativeAssistantDriveReceipt{AssistantDriveStoreStatus::stored,
                                              "file-" + entry.eventID.rawValue(),
                                              entry.eventID.rawValue(),
                                              std::nullopt,
                                              receiptHashUpperCase ? envelope.ciphertextHash.toUpper()
                                                                   : envelope.ciphertextHash,
                                              duplicate};
    }

    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        enter("listWraps");
        NativeAssistantKeyWrapListing listing;
        listing.revisions = {view, grant};
        for (const Wrap &wrap : wraps)
            listing.keyWraps.append({wrap.keyId, AssistantDriveSyncChecks::sha256Hex(wrap.blob),
                                     "wrap-" + AssistantDriveSyncChecks::sha256Hex(wrap.blob), std::nullopt});
        if (foreignKeyID)
            listing.keyWraps.append({*foreignKeyID, QString(64, u'e'), "wrap-foreign", std::nullopt});
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString keyID, QString digest) const override
    {
        enter("downloadWrap");
        if (readBackOverride && digest == lastUploadedDigest)
            co_return *readBackOverride;
        for (const Wrap &wrap : wraps)
            if (wrap.keyId == keyID && AssistantDriveSyncChecks::sha256Hex(wrap.blob) == digest)
                co_return wrap.blob;
        throw std::runtime_error("no such wrap");
    }
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const override
    {
        enter("uploadWrap");
        const QString keyId = AssistantBase64URL::encode(blob.mid(5, 16));
        mutableSelf().wraps.append({keyId, blob});
        mutableSelf().lastUploadedDigest = AssistantDriveSyncChecks::sha256Hex(blob);
        co_return NativeAssistantKeyWrapReceipt{AssistantDriveStoreStatus::stored,
                                                "wrap-file",
                                                AssistantDriveSyncChecks::sha256Hex(blob),
                                                false,
                                                {view, grant}};
    }
    QCoro::Task<NativeAssistantKeyWrapDeleteReceipt>
    deleteAssistantKeyWrap(QString keyID, QString digest, QString replacement) const override
    {
        enter("deleteWrap:" + digest.left(8) + ">" + replacement.left(8));
        auto &list = mutableSelf().wraps;
        list.removeIf([&](const Wrap &wrap) {
            return wrap.keyId == keyID && AssistantDriveSyncChecks::sha256Hex(wrap.blob) == digest;
        });
        co_return NativeAssistantKeyWrapDeleteReceipt{true, {view, grant}};
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const override
    {
        enter("listSegments");
        NativeAssistantSegmentListing listing;
        listing.revisions = {view, grant};
        for (const Segment &segment : segments)
            listing.segments.append(segment.object);
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject object) const override
    {
        enter("downloadSegment");
        if (segmentDownloadOverride)
            co_return *segmentDownloadOverride;
        for (const Segment &segment : segments)
            if (segment.object.fileId == object.fileId)
                co_return segment.blob;
        throw std::runtime_error("no such segment");
    }
    QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(AssistantEncryptedSegmentOutboxEntry entry) const override
    {
        enter("uploadSegment");
        const auto &context = entry.context;
        const QString identity = AssistantDriveSyncCoordinator::segmentIdentity(
            context.threadID(), context.segmentID(), context.revision());
        const QByteArray &previous = context.previousEncryptedSegmentHash();
        const QString fileId = "segment-" + QString::number(++fileCounter);
        const bool duplicate = segments.contains(identity);
        if (!duplicate)
            mutableSelf().segments.insert(
                identity,
                {{context.threadID(), context.segmentID(), QString::number(context.revision()),
                  AssistantBase64URL::encode(entry.keyID.rawRepresentation()),
                  previous.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(previous.toHex())),
                  AssistantDriveSyncChecks::sha256Hex(entry.envelopeBytes), fileId, std::nullopt},
                 entry.envelopeBytes});
        QString digest = AssistantDriveSyncChecks::sha256Hex(entry.envelopeBytes);
        co_return NativeAssistantSegmentReceipt{AssistantDriveStoreStatus::stored,
                                                fileId,
                                                receiptHashUpperCase ? digest.toUpper() : digest,
                                                duplicate,
                                                {view, grant}};
    }

    int count(const QString &prefix) const
    {
        return int(std::count_if(calls.cbegin(), calls.cend(),
                                 [&](const QString &c) { return c.startsWith(prefix); }));
    }

private:
    MemoryAssistantDrive &mutableSelf() const { return const_cast<MemoryAssistantDrive &>(*this); }
    void enter(const QString &name) const
    {
        calls.append(name);
        if (beforeCall)
            beforeCall(name);
    }
};

} // namespace AssistantDriveTest
