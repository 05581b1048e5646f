#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace TarselMacCore {
class DemoTranscriptListModel;
class PrototypeModel;
} // namespace TarselMacCore

namespace TarselMac {

class MessageListView;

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

// The conversation page of the offline demo: the open conversation's messages (or a note that it is
// empty), a streaming indicator, the waiting approval card and the composer.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationView(TarselMacCore::PrototypeModel *model, bool reduceMotion = false,
                              QWidget *parent = nullptr);

    MessageListView *transcript() const { return m_list; }

private:
    void refresh();

    TarselMacCore::PrototypeModel *m_model;
    TarselMacCore::DemoTranscriptListModel *m_rows;
    QStackedWidget *m_pages;
    MessageListView *m_list;
    StreamingRow *m_streamingRow;
    ApprovalCardView *m_card;
    qsizetype m_shownCount = 0;
};

} // namespace TarselMac
