#pragma once

#include "TarselMacCore/Conversation/ConversationRules.h"
#include "TarselMacCore/Conversation/RoomSheetModel.h"
#include "TarselMacCore/Conversation/TeammateTools.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class RoomHeaderActions;

// What the header reads of the session: whether an account is signed in (the tools that need its server),
// and the room links of "Room settings", whose fleet also gives a room's member line.
struct ConversationHeaderLinks {
    std::function<bool()> signedIn;
    TarselMacCore::RoomLinks rooms;

    static ConversationHeaderLinks of(TarselMacCore::LiveSessionModel *live);
};

// Whom the conversation is with: a teammate's flower, name and "Working…"/"Ready" line with the tools
// around it (memory, the task's changes, activity, a call and settings, as far as the host can open their
// sheets), or a room's symbol, name, member line and "Room settings".
class ConversationHeader : public QWidget {
    Q_OBJECT
public:
    ConversationHeader(const TarselMacCore::ConversationChoice &choice, ConversationHeaderLinks links,
                       QSet<TarselMacCore::TeammateTool> openable, QWidget *parent = nullptr);
    void update(const TarselMacCore::ConversationChoice &choice);

    // The tool buttons shown now, in order.
    QList<QPushButton *> toolButtons() const;
    RoomHeaderActions *roomActions() const { return m_roomActions; }

Q_SIGNALS:
    // A tool button was pressed for the teammate as the header shows it.
    void toolRequested(TarselMacCore::TeammateTool tool, const ZuzodozizOrir::Bot &bot);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshTools(const TarselMacCore::ConversationChoice &choice);

    ConversationHeaderLinks m_links;
    QSet<TarselMacCore::TeammateTool> m_openable;
    TarselMacCore::ConversationChoice m_choice;
    QHBoxLayout *m_row;
    QWidget *m_identity = nullptr;
    QLabel *m_name;
    QLabel *m_status;
    QWidget *m_tools;
    RoomHeaderActions *m_roomActions = nullptr;
    std::optional<std::pair<QString, bool>> m_flowerLook;
    QList<TarselMacCore::TeammateToolButton> m_toolsShown;
    bool m_toolsIconOnly = false;
};

} // namespace TarselMac
