#pragma once

#include "GlassIntroKit/API/GlassIntroPage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace GlassIntroKit {

class IntroButton;
class IntroClock;
class RevealEffect;
class WelcomePageDots;

// A block of texts over the welcome's picture: page dots, a title, perhaps a message, and one button.
// While it is not revealed it is transparent, takes no clicks, its button is disabled and answers to no
// key, and once it has faded out it is hidden, so assistive technology does not find it either.
class WelcomeTextBlock : public QWidget {
    Q_OBJECT
public:
    void setRevealed(bool revealed);
    // The welcome is not busy: the revealed block's button may be pressed.
    void setActionsEnabled(bool enabled);
    void setCompact(bool compact);

    bool isRevealed() const { return m_revealed; }
    bool isCompact() const { return m_compact; }
    WelcomePageDots *dots() const { return m_dots; }
    QLabel *title() const { return m_title; }
    QLabel *message() const { return m_message; }
    IntroButton *button() const { return m_button; }
    // The reveal of the title, the message (none on the ready screen) and the button.
    RevealEffect *revealOf(QWidget *element) const;

    std::function<void()> onPress;

protected:
    struct Parts {
        int index;
        int pageCount;
        int spacing;
        QString title;
        std::optional<QString> message;
        QString button;
        int dotsGap;
        int buttonGap;
        int compactTitle;
        int wideTitle;
    };
    WelcomeTextBlock(IntroClock *clock, const Parts &parts, bool reducesMotion, bool reducesTransparency,
                     QWidget *parent);

private:
    RevealEffect *addRevealed(QWidget *element, int order);
    void updateTitleFont();
    void updateButton();

    QPointer<IntroClock> m_clock;
    bool m_reducesMotion;
    int m_compactTitle;
    int m_wideTitle;
    bool m_revealed = false;
    bool m_actionsEnabled = false;
    bool m_compact = false;
    QVBoxLayout *m_layout;
    WelcomePageDots *m_dots;
    QLabel *m_title;
    QLabel *m_message = nullptr;
    IntroButton *m_button;
    QList<RevealEffect *> m_effects;
};

// The texts of one page: dots, title, message and the continue button. It reports its top edge in the
// welcome's coordinates whenever it moves or changes size.
class WelcomePageText : public WelcomeTextBlock {
    Q_OBJECT
public:
    WelcomePageText(IntroClock *clock, const GlassIntroPage &page, int index, int pageCount,
                    const QString &continueButton, bool reducesMotion, bool reducesTransparency,
                    QWidget *coordinateSpace, QWidget *parent);

    std::function<void(double)> onTopChange;
    double top() const;
    // Reports the top edge when it differs from the last report (the view calls it after laying out,
    // since a hidden block gets no move events).
    void reportTop();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_space;
    std::optional<double> m_reported;
};

// The closing screen: dots, the start title and the start button, centred in the whole view.
class WelcomeReadyText : public WelcomeTextBlock {
    Q_OBJECT
public:
    WelcomeReadyText(IntroClock *clock, int index, int pageCount, const QString &title, const QString &button,
                     bool reducesMotion, bool reducesTransparency, QWidget *parent);
};

} // namespace GlassIntroKit
