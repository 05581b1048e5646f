#pragma once

// What read-aloud follows of a session, without one: the teammates' store and the threads' messages filled
// directly, and the session's turns closed by the test itself. For read-aloud's own tests; how the session
// tells its turns and a new signed-in session is tested over the session itself. Bodies in
// VoiceViewFakes.cpp.

#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "support/FakeSpeechOutput.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

namespace VoiceViewFakes {

// Read-aloud over a voice that notes what it says.
struct ReadAloud {
    std::shared_ptr<TestSupport::FakeSpeechOutput::Log> voice =
        std::make_shared<TestSupport::FakeSpeechOutput::Log>();
    TarselMac::ReplySpeaker speaker{
        [log = voice] { return std::make_unique<TestSupport::FakeSpeechOutput>(log); }};
};

// The session as read-aloud sees it.
class ReplySession {
public:
    TarselMacCore::FleetStore fleet;
    QHash<QString, QList<ZuzodozizOrir::Message>> transcripts;

    ReplySession();
    ~ReplySession();
    ReplySession(const ReplySession &) = delete;
    ReplySession &operator=(const ReplySession &) = delete;

    TarselMac::ReplySpeaker::Links links();
    // Ends a turn in which something changed, as the session does after its keyed notices; `newSession`
    // when the signed-in session is another one than at the turn before.
    void turn(bool newSession = false);
    // Followers whose owner is still there.
    int followers() const;

private:
    struct Follower {
        QPointer<QObject> owner;
        std::function<void(bool)> onTurn;
    };
    QList<Follower> m_followers;
};

} // namespace VoiceViewFakes
