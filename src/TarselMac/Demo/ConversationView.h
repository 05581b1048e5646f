#pragma once

#include "TarselMac/Voice/ReplySpeaker.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace TarselMacCore {
class DemoSession;
class PrototypeModel;
} // namespace TarselMacCore

namespace TarselMac {

class LiveTranscriptView;
class MessageListView;
class ReplySpeaker;

// Three dots that fade against each other and "arriving…", while a sample reply is written.
class StreamingRow : public QWidget {
    Q_OBJECT
public:
    explicit StreamingRow(bool reduceMotion, QWidget *parent = nullptr);
    // The dots' opacities as drawn now.
    std::array<double, 3> dotOpacities() const;
    bool animating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_reduceMotion;
    double m_pulse = 0; // 0: outer dots full; 1: middle dot full
    QVariantAnimation *m_animation;
    QLabel *m_label;
};

// The demo's composer: a field of one to four lines and one button that sends, or stops the reply.
class ComposerView : public QWidget {
    Q_OBJECT
public:
    explicit ComposerView(TarselMacCore::PrototypeModel *model, QWidget *parent = nullptr);

    // What the button and Return do: while a reply is written nothing; else send a non-blank draft and
    // start the sample reply.
    void send();
    void pressButton();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void fitField();

    TarselMacCore::PrototypeModel *m_model;
    QPlainTextEdit *m_field;
    QToolButton *m_button;
    bool m_writingDraft = false;
};

// The open conversation's waiting approval card, with a button per option and "Dismiss".
class ApprovalCardView : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalCardView(TarselMacCore::PrototypeModel *model, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    TarselMacCore::PrototypeModel *m_model;
    QVBoxLayout *m_layout;
};

// The conversation page of the offline demo. Its transcript is the live workspace's, run on the demo's own
// live session (`DemoSession`), which reads the demo model through the demo's server on this computer. The
// rest is the demo's own, because the demo shows it otherwise: the streaming indicator of the sample reply,
// the waiting card (its badge, "Dismiss" and the demo's names for its buttons) and the composer that sends
// locally. What is shown follows the demo model's selection.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    // Over a demo session of its own.
    explicit ConversationView(TarselMacCore::PrototypeModel *model, bool reduceMotion = false,
                              QWidget *parent = nullptr);
    // Over the demo shell's session, which outlives the page.
    ConversationView(TarselMacCore::PrototypeModel *model, TarselMacCore::DemoSession *session,
                     bool reduceMotion = false, QWidget *parent = nullptr);

    // The open conversation's message list.
    MessageListView *transcript() const;
    LiveTranscriptView *liveTranscript() const { return m_transcript; }
    // The read-aloud controller of the transcript's replies.
    void setSpeaker(ReplySpeaker *speaker);

private:
    // Makes the live views for what the demo model shows now: the transcript of the selected thread and
    // the card of its waiting approval request, each only when it changed.
    void followSelection();
    void refresh();

    TarselMacCore::PrototypeModel *m_model;
    QPointer<TarselMacCore::DemoSession> m_session;
    bool m_reduceMotion;
    QPointer<ReplySpeaker> m_speaker;
    QVBoxLayout *m_transcriptSlot;
    LiveTranscriptView *m_transcript = nullptr;
    std::optional<QString> m_shownThread;
    StreamingRow *m_streamingRow;
    ApprovalCardView *m_card;
};

} // namespace TarselMac
