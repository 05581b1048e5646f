#pragma once

#include <QHash>
#include <QWidget>

#include <limits>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace TarselMacCore {
class PrototypeModel;
}

namespace TarselMac {

class ReviewSheet;
class TodayContextPanel;

// The demo's home page: the sample day, the "Ask Tarsel" prompt that starts a local sample conversation,
// the sample plan reviewed in a sheet before anything counts as scheduled and, on wide pages, the day's
// agenda beside it. The review and approval flags are the page's own and start afresh with each page.
class TodayView : public QWidget {
    Q_OBJECT
public:
    static constexpr double panelMinimumWidth = 760;
    static constexpr int panelAnimationMilliseconds = 180;
    static constexpr int maximumPromptLines = 3;

    explicit TodayView(TarselMacCore::PrototypeModel *model, QWidget *parent = nullptr);

    // The context panel shows while the user wants it and the whole page is at least 760 points wide.
    static bool showsContextPanel(bool wanted, double availableWidth);

    // Runs the prompt: a non-blank draft becomes the first message of a new sample conversation, which then
    // gets a streamed sample reply.
    void startConversation();

    bool approved() const { return m_approved; }
    bool showingReview() const { return m_sheet != nullptr; }
    double availableWidth() const { return m_availableWidth; }
    // Whether the panel is (or is becoming) part of the page, and how far it has slid in (0 to 1).
    bool panelShown() const { return m_panelShown; }
    double panelReveal() const { return m_reveal; }
    TodayContextPanel *contextPanel() const { return m_panel; }
    ReviewSheet *reviewSheet() const { return m_sheet; }
    QPlainTextEdit *promptField() const { return m_prompt; }
    QToolButton *sendButton() const { return m_send; }
    QLabel *statusLine() const { return m_statusText; }
    QVariantAnimation *panelAnimation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *welcomeBlock(QWidget *parent);
    QWidget *askCard(QWidget *parent);
    QWidget *planSection(QWidget *parent);
    QWidget *closingNote(QWidget *parent);
    void openReview();
    void setApproved(bool approved);
    void refreshPlan();
    void refreshPrompt();
    void refreshStatus();
    void refreshPanel(bool animated);
    void applyReveal(double reveal);
    void fitPrompt();

    TarselMacCore::PrototypeModel *m_model;
    bool m_approved = false;
    double m_availableWidth = std::numeric_limits<double>::infinity();
    bool m_panelShown = false;
    double m_reveal = 0;
    bool m_writingDraft = false;

    QPlainTextEdit *m_prompt = nullptr;
    QToolButton *m_send = nullptr;
    QVBoxLayout *m_planRows = nullptr;
    // The plan's rows by block id.
    QHash<int, QWidget *> m_planRowsById;
    QWidget *m_planParent = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_side = nullptr;
    TodayContextPanel *m_panel = nullptr;
    QVariantAnimation *m_animation = nullptr;
    ReviewSheet *m_sheet = nullptr;
};

} // namespace TarselMac
