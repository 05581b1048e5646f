#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>
#include <QWidget>

#include <optional>

class QAction;
class QHBoxLayout;

namespace TarselMac {

class MarkdownMessageView;
class ReplySpeaker;
class SpeakReplyButton;

// How one transcript message is drawn, decided from the message alone: user messages hug the right edge
// and teammate messages the left; teammate text is Markdown, user text plain; a model provider's failure
// shows as one warning sentence instead of the raw error; option cards show as a small label (with the
// answer once there is one) and tool activity as a chip; teammate text is signed with the teammate's name.
// The text can be selected, "Copy" copies the raw text, and teammate replies offer reading aloud.
//
// A long transcript does not hold one of these per message: MessageRowDelegate paints every row with one
// shared row and opens a real one only on the row under the pointer.
class MessageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int oppositeEdgeGap = 48;

    explicit MessageRow(QWidget *parent = nullptr);
    MessageRow(const ZuzodozizOrir::Message &message, QWidget *parent = nullptr);

    void setMessage(const ZuzodozizOrir::Message &message);
    const ZuzodozizOrir::Message &message() const { return m_message; }
    // The read-aloud controller of the row's button; the shared one unless a test gives another.
    void setSpeaker(ReplySpeaker *speaker);
    // The teammate whose conversation this is: its replies are signed with this name (a room message
    // carries its writer's own).
    void setTeammateName(const QString &name);
    const QString &teammateName() const { return m_teammateName; }

    // The user-facing provider-error sentence of a teammate's plain text message, or nothing.
    static std::optional<QString> providerError(const ZuzodozizOrir::Message &message);
    // The activity chip's symbol and text.
    static QString chipSymbol(const ZuzodozizOrir::Message &message);
    static QString chipText(const ZuzodozizOrir::Message &message);
    // Whether the row offers reading aloud.
    static bool offersReadAloud(const ZuzodozizOrir::Message &message);

    // The "Copy" action of the message's menu (disabled for empty text); null when the row has no menu.
    QAction *copyAction() const { return m_copyAction; }
    // Puts the raw message text on the clipboard.
    void copyText();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    // A newer version of the teammate reply shown (it streams in): only its Markdown changes.
    bool updateInPlace(const ZuzodozizOrir::Message &message);
    QWidget *bubble();
    QWidget *optionsLabel();
    QWidget *activityChip();

    ZuzodozizOrir::Message m_message;
    ReplySpeaker *m_speaker = nullptr;
    QString m_teammateName;
    QHBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QAction *m_copyAction = nullptr;
    MarkdownMessageView *m_markdown = nullptr;
    SpeakReplyButton *m_speak = nullptr;
    bool m_rebuilding = false;
};

} // namespace TarselMac
