#pragma once

#include "TarselMacCore/Onboarding/OnboardingCopy.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QVBoxLayout;
class QVariantAnimation;

namespace TarselMac {

class OnboardingButton;
class OnboardingMark;
class OnboardingMessageRow;
class OnboardingPrimaryButton;

// The first-run welcome over the whole window: a backdrop that darkens the window and swallows its clicks,
// then the greeting ("Hi, I'm Tarsel." and "Start"), then the conversation (the transcript, the card of the
// step being asked, and "Open Tarsel" at the end). It shows its model and calls its operations; Escape, the
// close button and "Open Tarsel" record the account as welcomed and finish.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool reduceMotion = false;
        // Opens the application's Settings window ("More in Settings"); hidden without one.
        std::function<void()> showSettings;
        // Opens the desktop's accessibility settings ("Open System Settings"); hidden without one.
        std::function<void()> openAccessibilitySettings;
        // Starts the model's intro when shown (the application's welcome does; a test may step by hand).
        bool playsIntro = true;
    };

    OnboardingView(TarselMacCore::OnboardingModel *model, Options options, QWidget *parent = nullptr);
    ~OnboardingView() override;

    TarselMacCore::OnboardingModel *model() const { return m_model; }
    bool reduceMotion() const { return m_options.reduceMotion; }
    OnboardingMark *mark() const { return m_mark; }
    QWidget *currentCard() const { return m_card; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Records the account as welcomed, then lets the presenter take the welcome away.
    void finish();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QWidget *makeIntro();
    QWidget *makeConversation();
    QWidget *makeCard(TarselMacCore::OnboardingStep step);
    void modelChanged();
    void applyStage(bool animated);
    void syncTranscript();
    void syncCard();
    void placeMark(bool animated);
    QRect markTarget() const;
    void scrollToEnd();
    // The welcome's controls a Tab reaches, in the window's focus order.
    QList<QWidget *> tabStops() const;
    QWidget *firstControlOf(const QWidget *part) const;
    // Puts the focus on the current step's first control unless it already rests in the welcome.
    void focusFirstControl();
    bool holdsKeyboard(QObject *watched, QEvent *event);

    QPointer<TarselMacCore::OnboardingModel> m_model;
    Options m_options;
    TarselMacCore::OnboardingModel::Stage m_stage;
    // 0 in the dim stage, 1 once past it: the canvas layer's and the glow's opacity follow it.
    double m_lift = 0;
    QVariantAnimation *m_liftAnimation = nullptr;

    QWidget *m_intro = nullptr;
    QWidget *m_markSlotIntro = nullptr;
    OnboardingButton *m_start = nullptr;
    QWidget *m_conversation = nullptr;
    QWidget *m_markSlotHeader = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_close = nullptr;
    OnboardingMark *m_mark = nullptr;
    QVariantAnimation *m_markTravel = nullptr;

    QHash<int, OnboardingMessageRow *> m_rows;
    QWidget *m_card = nullptr;
    std::optional<TarselMacCore::OnboardingStep> m_cardStep;
    OnboardingPrimaryButton *m_primary = nullptr;
    QWidget *m_finishRow = nullptr;
    QShortcut *m_return = nullptr;
    qsizetype m_shownEntries = 0;
    bool m_finished = false;
};

} // namespace TarselMac
