#pragma once

#include <memory>

namespace ZuzodozizOrir {
class BotFileTransport;
class ComposerTransport;
} // namespace ZuzodozizOrir

namespace TarselMacCore {

class AccountRosterTransport;
class AccountRosterWriteTransport;
class AttachmentUploadTransport;
class BotSettingsTransport;
class NativeSessionTransport;
class ReadMarkTransport;
class RoomManagementTransport;
class SessionRoot;
class WelcomeCardTransport;

// What the live session of one signed-in account is handed when it connects: its seven operations, and
// each further capability as a contract of its own. A capability the server client lacks is simply absent,
// so the feature that needs it is unavailable; nothing is looked for on the object at run time.
// `contractsOf` (Session/SessionContractsOf.h) fills it from one object that implements several of them.
struct SessionContracts {
    std::shared_ptr<NativeSessionTransport> session;
    std::shared_ptr<ZuzodozizOrir::ComposerTransport> roomMessages;
    std::shared_ptr<AccountRosterTransport> accountRoster;
    std::shared_ptr<AccountRosterWriteTransport> accountRosterWrites;
    std::shared_ptr<ZuzodozizOrir::BotFileTransport> botFiles;
    std::shared_ptr<RoomManagementTransport> roomManagement;
    std::shared_ptr<BotSettingsTransport> botSettings;
    std::shared_ptr<AttachmentUploadTransport> attachmentUploads;
    std::shared_ptr<ReadMarkTransport> readMarks;
    std::shared_ptr<WelcomeCardTransport> welcomeCards;
    // The signed-in account's root when the session runs over a real server (absent over a test's fake):
    // where the feature models of the signed-in windows get their family clients.
    std::shared_ptr<SessionRoot> root;
};

} // namespace TarselMacCore
