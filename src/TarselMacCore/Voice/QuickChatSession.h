#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"

#include <QString>

#include <memory>

namespace TarselMacCore {

class BoardTransport;

// What Quick chat needs of the signed-in session.
class QuickChatSession {
public:
    virtual ~QuickChatSession() = default;
    virtual bool signedIn() const = 0;
    virtual ZuzodozizOrir::Fleet fleet() const = 0;
    // The account's board; none while signed out.
    virtual std::shared_ptr<const BoardTransport> board() const = 0;
    // Sends `text` alone to the teammate, tracked like any send, and shows that teammate's conversation. The
    // main window's draft and attached files stay where they are.
    virtual void sendWords(const QString &botId, const QString &threadId, const QString &text) = 0;
};

} // namespace TarselMacCore
