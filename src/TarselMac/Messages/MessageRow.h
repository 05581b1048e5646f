#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QHBoxLayout;

class QPainter;

namespace TarselMac {

class MarkdownMessageView;
class ReplySpeaker;
class SpeakReplyButton;
class WorkbenchToolRow;

// How one transcript message is drawn, decided from the message alone: user messages hug the right edge
// and teammate messages the left; teammate text is Markdown, user text plain; a model provider's failure
// shows as one warning sentence instead of the raw error; option cards show as a small label (with the
// answer once there is one) and tool activity as a chip, or in the workbench as its one-line tool step that
// opens to the step's detail; teammate text is signed with the teammate's name.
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
    // The height in the row from which the last setMessage may have changed what the row draws, as the
    // row was laid out before it: 0 when the row was built anew, the top of the first Markdown block that
    // changed when a reply took its new text in place, nothing when nothing it draws changed.
    std::optional<int> changedFrom() const { return m_changedFrom; }
    // Draws `part` of the row (in its own coordinates), its top left corner at `topLeft` in the painter's
    // coordinates, as render() with its children would. A teammate's reply is drawn block by block: the
    // row, its see-through bubble and the Markdown view draw nothing of their own, so only the blocks the
    // part meets are drawn, and text is drawn without visiting the other widgets of a long reply.
    void drawPart(QPainter *painter, const QPoint &topLeft, const QRegion &part);
    // The read-aloud controller of the row's button; the shared one unless a test gives another.
    void setSpeaker(ReplySpeaker *speaker);
    // The teammate whose conversation this is: its replies are signed with this name (a room message
    // carries its writer's own).
    void setTeammateName(const QString &name);
    const QString &teammateName() const { return m_teammateName; }
    // The three-pane workbench's compact form: tool activity shows as a WorkbenchToolRow. `reduceMotion`
    // is asked at each opening of the step (none reads as motion allowed).
    void setWorkbenchLayout(bool on, std::function<bool()> reduceMotion = {});
    bool workbenchLayout() const { return m_workbenchLayout; }
    // Whether the tool step's detail is open; kept across a rebuild of the row (a new version of the
    // message), and set at once, without the spring.
    void setToolExpanded(bool expanded);
    bool isToolExpanded() const { return m_toolExpanded; }
    // The tool step shown in the workbench; null otherwise.
    WorkbenchToolRow *toolRow() const { return m_toolRow; }

    // The user-facing provider-error sentence of a teammate's plain text message, or nothing.
    static std::optional<QString> providerError(const ZuzodozizOrir::Message &message);
    // The activity chip's symbol and text.
    static QString chipSymbol(const ZuzodozizOrir::Message &message);
    static QString chipText(const ZuzodozizOrir::Message &message);
    // What the workbench's tool step shows of an activity message: the tool's name, the message text as
    // its detail and the tool's outcome; without a tool, the chip's own sentence, no detail and no success.
    struct ToolStep {
        QString title;
        std::optional<QString> detail;
        bool ok = false;
        bool operator==(const ToolStep &) const = default;
    };
    static ToolStep toolStep(const ZuzodozizOrir::Message &message);
    // Whether the row offers reading aloud.
    static bool offersReadAloud(const ZuzodozizOrir::Message &message);

    // The "Copy" action of the message's menu (disabled for empty text); null when the row has no menu.
    QAction *copyAction() const { return m_copyAction; }
    // Puts the raw message text on the clipboard.
    void copyText();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // The person opened or closed the tool step's detail.
    void toolExpandedChanged(bool expanded);
    // The tool step's height is moving (its spring) or has settled.
    void toolRevealChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    // A newer version of the teammate reply shown (it streams in): only its Markdown changes.
    bool updateInPlace(const ZuzodozizOrir::Message &message);
    QWidget *bubble();
    QWidget *optionsLabel();
    QWidget *activityChip();
    QWidget *toolStepRow();

    ZuzodozizOrir::Message m_message;
    ReplySpeaker *m_speaker = nullptr;
    QString m_teammateName;
    QHBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QAction *m_copyAction = nullptr;
    MarkdownMessageView *m_markdown = nullptr;
    SpeakReplyButton *m_speak = nullptr;
    WorkbenchToolRow *m_toolRow = nullptr;
    bool m_workbenchLayout = false;
    bool m_toolExpanded = false;
    std::function<bool()> m_reduceMotion;
    bool m_rebuilding = false;
    std::optional<int> m_changedFrom;
};

} // namespace TarselMac
