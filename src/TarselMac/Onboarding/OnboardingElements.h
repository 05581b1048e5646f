#pragma once

#include "TarselMacCore/Onboarding/OnboardingFlow.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace TarselMac {

// The welcome's motion: a spring (response 0.7 s, damping 0.86) as a closed-form easing, or, with reduce
// motion, a 0.25-second ease-in-out and plain fades.
namespace OnboardingMotion {

constexpr double springResponse = 0.7;
constexpr double springDamping = 0.86;
// Long enough for the spring to settle within a thousandth of its travel.
constexpr int springMilliseconds = 900;
constexpr int reducedMilliseconds = 250;

// The spring's position at `progress` (0-1 of springMilliseconds), from 0 to 1 with a slight overshoot.
double spring(double progress);
QEasingCurve curve(bool reduceMotion);
int duration(bool reduceMotion);
// Fades `widget` in, sliding it up from `offset` points below its place unless motion is reduced. The
// widget must be placed by its layout already.
void fadeIn(QWidget *widget, bool reduceMotion, int offset);

} // namespace OnboardingMotion

// The mascot that stands for the application in the welcome. While it thinks it sways (a value of time
// sampled by a timer that runs only then); otherwise it stands still and paints nothing on its own.
class OnboardingMark : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<double()>;
    static constexpr int frameMilliseconds = 16;

    explicit OnboardingMark(QWidget *parent = nullptr);

    bool thinking() const { return m_thinking; }
    void setThinking(bool thinking);
    // Seconds of the clock the sway follows; the wall clock unless a test sets its own.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    bool isSwaying() const { return m_timer.isActive(); }

    // The sway at time t while thinking: degrees of rotation, scale and downward offset in points.
    struct Pose {
        double rotation = 0;
        double scale = 1;
        double drop = 0;
    };
    static Pose pose(double t);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_thinking = false;
    Clock m_clock;
    QTimer m_timer;
};

// One line of the conversation: the application's as large text on the leading side (bold while it is the
// latest), the person's as a bubble at the trailing edge.
class OnboardingMessageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int bubbleInset = 80;

    OnboardingMessageRow(const TarselMacCore::OnboardingFlow::Entry &entry, bool isLatest,
                         QWidget *parent = nullptr);

    const TarselMacCore::OnboardingFlow::Entry &entry() const { return m_entry; }
    bool isLatest() const { return m_latest; }
    void setLatest(bool latest);
    QLabel *label() const { return m_label; }

private:
    void restyle();

    TarselMacCore::OnboardingFlow::Entry m_entry;
    bool m_latest;
    QLabel *m_label;
};

// The welcome's capsule button: filled with the accent colour when prominent, raised with a border
// otherwise; half opacity when disabled, 0.8 while pressed.
class OnboardingButton : public QPushButton {
    Q_OBJECT
public:
    OnboardingButton(const QString &text, bool prominent, QWidget *parent = nullptr);

    bool prominent() const { return m_prominent; }
    void setProminent(bool prominent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The text area's width before the padding.
    virtual int textWidth() const;
    virtual void paintLabel(QPainter &painter, const QRect &area, const QColor &ink);

private:
    bool m_prominent;
};

// The card's main button: as wide as the wider of "Skip for now" and "Continue" (at least 96 points),
// whatever it reads, and showing a progress indicator in place of its text while busy. Its accessible name
// stays its label.
class OnboardingPrimaryButton : public OnboardingButton {
    Q_OBJECT
public:
    explicit OnboardingPrimaryButton(QWidget *parent = nullptr);

    void update(const QString &label, bool prominent, bool busy);
    bool busy() const { return m_busy; }

protected:
    int textWidth() const override;
    void paintLabel(QPainter &painter, const QRect &area, const QColor &ink) override;

private:
    bool m_busy = false;
    int m_spin = 0;
    QTimer m_spinner;
};

// The card that holds the controls of the question being asked: its detail, the content, a divider and a
// footer. The question itself is the transcript's line above it.
class OnboardingCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int shadowSpread = 6;
    static constexpr int shadowDrop = 4;

    OnboardingCard(const QString &question, const QString &detail, QWidget *content,
                   QWidget *parent = nullptr);

    QHBoxLayout *footer() const { return m_footer; }
    QLabel *detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_detail;
    QHBoxLayout *m_footer;
};

// A symbol tile, a title with a detail under it, and a trailing control.
class OnboardingRow : public QWidget {
    Q_OBJECT
public:
    OnboardingRow(const QString &symbol, const QString &title, const QString &detail, QWidget *trailing,
                  QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    QWidget *trailing() const { return m_trailing; }

private:
    QLabel *m_title;
    QLabel *m_detail;
    QWidget *m_trailing;
};

// A green check and a text: something that is set up.
class DoneBadge : public QWidget {
    Q_OBJECT
public:
    explicit DoneBadge(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text->text(); }

private:
    QLabel *m_text;
};

// A caption in the secondary or the error colour.
QLabel *onboardingCaption(const QString &text, bool error, QWidget *parent);
// A flat link-like button in the secondary colour (the card footers' links).
QPushButton *onboardingLink(const QString &text, QWidget *parent);

} // namespace TarselMac
