#pragma once

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/Conversation/ConversationRules.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QVariantAnimation;

namespace TarselMac {

// Runs `action` once after `delay` unless `context` is gone first. Views take one so that tests can
// run their timers by hand.
using ConversationDelay =
    std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> action)>;
ConversationDelay defaultConversationDelay();

// An indeterminate progress indicator: a short arc going round.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(int side, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_side;
    double m_angle = 0;
    QVariantAnimation *m_turn;
};

// A box drawn as a rounded rectangle with a fill and an inner outline, for cards, rows and composers.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        const AdaptiveColor *fill = nullptr;
        QColor fixedFill;
        const AdaptiveColor *outline = nullptr;
        double outlineOpacity = 1;
        double outlineWidth = 1;
        double radius = 10;
    };
    explicit RoundedBox(Look look, QWidget *parent = nullptr);
    void setLook(Look look);
    const Look &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

namespace ConversationParts {

// The rows below a teammate's transcript are at most this wide, centred across the pane.
inline constexpr int rowMaximumWidth = 688;

// A full-width strip that centres `content` at no more than `maximumWidth`, with the given margins.
QWidget *centred(QWidget *content, int maximumWidth, QMargins margins, QWidget *parent);
// The indicator of a status sentence: a spinner or a coloured symbol.
QWidget *indicator(TarselMacCore::StatusIndicator kind, int side, QWidget *parent);
// A caption text in the secondary ink; wrapping when `fullHeight`.
QLabel *statusText(const QString &text, bool fullHeight, QWidget *parent, const QString &objectName);
} // namespace ConversationParts

// A flat button that shows one symbol; `paint` keeps the symbol's colour in step with the appearance.
class SymbolButton : public QWidget {
    Q_OBJECT
public:
    SymbolButton(QString symbol, QSize frame, int symbolSide, QWidget *parent = nullptr);
    void setSymbol(QString symbol);
    void setInk(const AdaptiveColor *ink, std::optional<QColor> fixed = std::nullopt);
    void setBox(std::optional<RoundedBox::Look> box);
    void setEnabledLook(bool enabled);
    QSize sizeHint() const override { return m_frame; }
    // Presses the button as a click does (nothing while disabled).
    void click();

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_symbol;
    QSize m_frame;
    int m_symbolSide;
    const AdaptiveColor *m_ink = nullptr;
    std::optional<QColor> m_fixedInk;
    std::optional<RoundedBox::Look> m_box;
};

} // namespace TarselMac
