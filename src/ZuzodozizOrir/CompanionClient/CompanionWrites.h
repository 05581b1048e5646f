#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Composer/ComposerAcknowledgment.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"
#include "ZuzodozizOrir/Models/BoardTask.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/CloudDesktopSession.h"
#include "ZuzodozizOrir/Models/Message.h"

namespace ZuzodozizOrir {

// The write operations of the companion API on a computer's conversations. Identifiers become one path
// segment each (CompanionClient::pathSegment). Only the confirmed send has rules of its own; the others
// take any 2xx as success.
struct CompanionWrites {
    // The composer's send: checks the target and the text, refuses a body over 1,000,000 bytes, asks
    // /api/health for "messageSendVersion" 1, posts the text with "expectedThreadId", accepts exactly 202
    // and verifies the acknowledgment. Nothing is retried; the message never leaves when a step before it
    // failed.
    static QCoro::Task<ComposerAcknowledgment> sendOrdinaryIn(CompanionClient client, QString text,
                                                              ComposerTarget target,
                                                              CancellationToken token = CancellationToken());

    static QCoro::Task<> sendToBotIn(CompanionClient client, QString text, QString botId);
    static QCoro::Task<> sendToRoomIn(CompanionClient client, QString text, QString roomId);
    static QCoro::Task<Message> toggleReactionIn(CompanionClient client, QString threadId, QString messageId,
                                                 QString emoji);
    static QCoro::Task<> editIn(CompanionClient client, QString botId, QString messageId, QString text);
    static QCoro::Task<QString> setActiveBranchIn(CompanionClient client, QString botId, QString messageId);
    // A title is sent only when it has at least one character (blanks are not trimmed).
    static QCoro::Task<Bot> createTaskIn(CompanionClient client, QString botId, std::optional<QString> title);
    static QCoro::Task<BoardTask> createBoardTaskIn(CompanionClient client, QString botId, QString title);
    static QCoro::Task<Bot> switchTaskIn(CompanionClient client, QString botId, QString threadId);
    static QCoro::Task<> renameTaskIn(CompanionClient client, QString botId, QString threadId, QString title);
    static QCoro::Task<Bot> deleteTaskIn(CompanionClient client, QString botId, QString threadId);
    static QCoro::Task<> interruptIn(CompanionClient client, QString botId);
    static QCoro::Task<CloudDesktopSession> cloudDesktopIn(CompanionClient client, QString botId);
    static QCoro::Task<> markBotReadIn(CompanionClient client, QString botId);
    static QCoro::Task<> markRoomReadIn(CompanionClient client, QString roomId);

    // Whether a health reply shows a computer that speaks version 1 of a confirmed action: exactly 200,
    // "app" "tarsel" and `versionKey` exactly 1.
    static bool speaksVersion(const CompanionResponse &health, std::string_view versionKey);

    static constexpr qsizetype largestSendBody = 1'000'000;
};

} // namespace ZuzodozizOrir
