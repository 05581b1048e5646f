// With every logging category on, sealing, opening, wrapping, coding and printing keys leaves no key
// byte in the output, neither in hexadecimal nor in base64url.
#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include "AssistantTestKeys.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantTestKeys;

namespace {

// Qt calls the message handler on whichever thread logs, so appending to the shared text needs a
// lock.
QMutex capturedLock;
QString captured;

// Keeps the message text alone, without its type and context. The line break stops the end of one
// message and the start of the next from forming a match together.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&capturedLock);
    captured += message + u'\n';
}

// The handler collects the log while each key operation runs once. It is then taken out, and the
// collected text is searched for pieces of the keys.
TEST(AssistantNoKeyLoggingTest, NoKeyByteReachesTheLog)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
    // The earlier handler is kept so that it can be put back before the checks.
    const QtMessageHandler previous = qInstallMessageHandler(capture);

    const AssistantKeyBundle bundle(recoveryKey(), dataKey(), keyID());
    qDebug() << bundle.recoverySecret() << bundle.dataKey() << bundle;
    qWarning() << bundle;
    const AssistantCiphertextCodec codec;
    const AssistantOpaqueID thread = AssistantOpaqueID::defaultConversation(bundle.recoverySecret(), scope);
    const AssistantCiphertextEnvelope envelope =
        codec.seal(helloPayload, bundle.recoverySecret(), 1, scope, thread, AssistantOpaqueID::generate());
    codec.open(envelope, bundle.recoverySecret(), scope);
    try {
        // A freshly generated key can't open the envelope, so the error's own text goes through
        // the log too and is searched with the rest.
        codec.open(envelope, AssistantRecoveryKey::generate(), scope);
    } catch (const AssistantCiphertextError &error) {
        qDebug() << error.what();
    }
    const QByteArray wrap = bundle.wrapDataKey(scope);
    AssistantKeyEnvelopeCodec::unwrap(wrap, bundle.recoverySecret(), scope);
    const auto context = AssistantTranscriptSegmentContext::make(scope, thread.rawValue(), eventID, 1);
    // The opened payload is dropped on purpose: only what these calls log matters here.
    AssistantTranscriptSegmentCodec::open(
        AssistantTranscriptSegmentCodec::seal(helloPayload, bundle.dataKey(), bundle.keyID(), context),
        bundle.dataKey(), bundle.keyID(), context);
    AssistantRecoveryCode::decode(AssistantRecoveryCode::encode(bundle.recoverySecret()));

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Without this check an empty capture would pass every search below.
    EXPECT_FALSE(captured.isEmpty()); // the capture works: the debug texts went through it
    EXPECT_TRUE(captured.contains(u"AssistantKeyBundle(recoverySecret: <redacted>"));
    for (const QByteArray &key : {counting(0x00, 32), counting(0x20, 32)}) {
        // Any eight consecutive key bytes would give away the key's presence.
        for (qsizetype start = 0; start + 8 <= key.size(); start += 4) {
            // The windows start at 0, 4, 8 and so on up to 24. Any run of 11 key bytes holds one
            // of them completely.
            const QByteArray piece = key.sliced(start, 8);
            EXPECT_FALSE(captured.contains(QString::fromLatin1(piece.toHex()), Qt::CaseInsensitive));
            // Eight bytes encode to 11 characters, and the last one mixes 4 key bits with spare
            // zeros, so it would differ inside a longer run. The 9 characters kept stand for key
            // bits only.
            EXPECT_FALSE(captured.contains(AssistantBase64URL::encode(piece).chopped(2)));
        }
        EXPECT_FALSE(captured.contains(AssistantBase64URL::encode(key)));
    }
}

} // namespace
