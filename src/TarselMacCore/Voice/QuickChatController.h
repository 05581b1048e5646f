#pragma once

#include "TarselMacCore/Voice/QuickChatTarget.h"
#include "TarselMacCore/Voice/VoiceTimer.h"

#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace TarselMacCore {

class BoardTransport;
class QuickChatSession;

// Quick chat: one typed message from anywhere, to Tarsel Bot (a new board task that the first visible
// teammate starts at once) or to one teammate's conversation. The panel closes 0.8 s after a message went;
// a failed board task keeps the text for another try.
class QuickChatController : public QObject {
    Q_OBJECT
public:
    static constexpr double closeDelay = 0.8;

    explicit QuickChatController(std::shared_ptr<QuickChatSession> session,
                                 VoiceTimerFactory timers = &makeVoiceTimer, QObject *parent = nullptr);
    ~QuickChatController() override;

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QuickChatTarget &target() const { return m_target; }
    void setTarget(const QuickChatTarget &target);
    // The line under the field; nothing shows the hint.
    const std::optional<QString> &status() const { return m_status; }
    bool sending() const { return m_sending; }
    bool signedIn() const;
    QList<QuickChatTarget> choices() const;
    // "Ask Tarsel Bot…", or "Sign in to Tarsel to chat".
    QString placeholder() const;

    // The panel once made (the application makes it on the first request to present); none before.
    QObject *panel() const { return m_panel; }
    void setPanel(QObject *panel) { m_panel = panel; }

    // Clears the status, falls back to Tarsel Bot when the chosen teammate is no longer offered, and asks for
    // the panel.
    virtual void show();
    // Return in the field.
    void send();

    inline static const QString hint = QStringLiteral("Return to send \u00b7 Esc to close");
    inline static const QString noAgent =
        QStringLiteral("Add an agent first, then Tarsel Bot can start tasks.");
    inline static const QString signInFirst = QStringLiteral("Sign in to Tarsel first.");
    inline static const QString couldNotSend =
        QStringLiteral("Couldn't send. Check your connection and try again.");

Q_SIGNALS:
    void changed();
    void presentRequested();
    void closeRequested();

private:
    static QCoro::Task<> createIn(QPointer<QuickChatController> self,
                                  std::shared_ptr<const BoardTransport> board, nlohmann::json body);
    void setStatus(std::optional<QString> status);
    void closeSoon();

    std::shared_ptr<QuickChatSession> m_session;
    std::unique_ptr<VoiceTimer> m_close;
    QString m_text;
    QuickChatTarget m_target = QuickChatTarget::tarselBot();
    std::optional<QString> m_status;
    bool m_sending = false;
    QPointer<QObject> m_panel;
};

} // namespace TarselMacCore
