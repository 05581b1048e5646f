#pragma once

#include "TarselMacCore/Conversation/ConversationRules.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace TarselMac {

// Whom the conversation is with: a teammate's flower, name and "Working…"/"Ready" line, or a room's symbol
// and name.
class ConversationHeader : public QWidget {
    Q_OBJECT
public:
    explicit ConversationHeader(const TarselMacCore::ConversationChoice &choice, QWidget *parent = nullptr);
    void update(const TarselMacCore::ConversationChoice &choice);

Q_SIGNALS:
    // A teammate's "Memory" and "Activity" buttons.
    void memoryRequested();
    void activityRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_identity = nullptr;
    QLabel *m_name;
    QLabel *m_status;
    QPushButton *m_memory;
    QPushButton *m_activity;
    std::optional<std::pair<QString, bool>> m_flowerLook;
};

} // namespace TarselMac
