#pragma once

// The server's Drive objects held in memory, for the tests of everything that synchronises with them.
#include "AssistantTestKeys.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QMap>
#include <QSet>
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
    // Change listings: each listing's view revision names what it listed, and a later change listing
    // answers the difference from then, whatever changed the segments in between. Off, every change listing
    // is answered whole, as a server that keeps no changes does; `forgetRevisions()` makes every earlier
    // revision unknown (answered whole too).
    bool answersChanges = true;
    mutable QMap<QString, QMap<QString, NativeAssistantSegmentObject>> listedAt;
    // Each uploaded object with the number of listings made before it.
    mutable QList<std::pair<int, NativeAssistantSegmentObject>> uploadLog;
    void forgetRevisions() { listedAt.clear(); }
    // The view revision of the nth listing (from 1) since the revisions were last forgotten.
    static QString listingRevision(int n) { return QString::number(n).rightJustified(43, u'v'); }
    // Per segment listing, in order: "whole" or "changes"; and the revisions change listings named.
    mutable QStringList answers;
    mutable QStringList askedSince;
    // Removes a segment as a hand on the Drive would.
    void removeSegment(const QString &identity) { segments.remove(identity); }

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
        answers.append(QStringLiteral("whole"));
        co_return wholeListing();
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegmentChanges(QString since) const override
    {
        enter("listSegments"); // a listing all the same, for the tests that fail or count listings
        const auto before = listedAt.constFind(since);
        askedSince.append(since);
        if (!answersChanges || before == listedAt.cend()) {
            answers.append(QStringLiteral("whole"));
            co_return wholeListing();
        }
        answers.append(QStringLiteral("changes"));
        const QMap<QString, NativeAssistantSegmentObject> then = *before;
        NativeAssistantSegmentListing listing = wholeListing();
        QList<NativeAssistantSegmentObject> created;
        QSet<QString> now;
        for (const NativeAssistantSegmentObject &object : std::as_const(listing.segments)) {
            now.insert(object.fileId);
            if (then.value(object.fileId) != object)
                created.append(object);
        }
        listing.segments = created;
        // Gone since: what that listing held, and what was uploaded after it (the uploader knows it from
        // the receipt), as the server names them.
        QList<NativeAssistantSegmentObject> candidates(then.cbegin(), then.cend());
        const int listingNumber = since.right(since.size() - since.lastIndexOf(u'v') - 1).toInt();
        for (const auto &[stamp, object] : uploadLog)
            if (stamp >= listingNumber)
                candidates.append(object);
        QSet<QString> named;
        for (const NativeAssistantSegmentObject &object : candidates)
            if (!now.contains(object.fileId) && !named.contains(object.fileId)) {
                named.insert(object.fileId);
                listing.removedSegments.append(
                    {object.fileId, object.threadId, object.segmentId, object.revision});
            }
        listing.changesSince = since;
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
        if (!duplicate) {
            mutableSelf().segments.insert(
                identity,
                {{context.threadID(), context.segmentID(), QString::number(context.revision()),
                  AssistantBase64URL::encode(entry.keyID.rawRepresentation()),
                  previous.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(previous.toHex())),
                  AssistantDriveSyncChecks::sha256Hex(entry.envelopeBytes), fileId, std::nullopt},
                 entry.envelopeBytes});
            uploadLog.append({int(listedAt.size()), segments.value(identity).object});
        }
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
    // Every listing is at a revision of its own.
    NativeAssistantSegmentListing wholeListing() const
    {
        NativeAssistantSegmentListing listing;
        listing.revisions = {listingRevision(int(listedAt.size()) + 1), grant};
        QMap<QString, NativeAssistantSegmentObject> listed;
        for (const Segment &segment : segments) {
            listing.segments.append(segment.object);
            listed.insert(segment.object.fileId, segment.object);
        }
        listedAt.insert(listing.revisions.view, listed);
        return listing;
    }
    MemoryAssistantDrive &mutableSelf() const { return const_cast<MemoryAssistantDrive &>(*this); }
    void enter(const QString &name) const
    {
        calls.append(name);
        if (beforeCall)
            beforeCall(name);
    }
};

} // namespace AssistantDriveTest
