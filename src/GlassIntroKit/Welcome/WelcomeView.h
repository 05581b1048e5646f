#pragma once

#include "GlassIntroKit/Motion/AnimatedValue.h"
#include "GlassIntroKit/Welcome/Backdrop/BackdropStyle.h"
#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"
#include "GlassIntroKit/Welcome/Model/WelcomePlayer.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace GlassIntroKit {

class IntroClock;
class WelcomePageText;
class WelcomeReadyText;

// The paged welcome: a black base, the page's backdrop and the animated glass picture painted into one
// image per frame, with each page's texts as child widgets over it. It traces the pages' symbols when it
// comes on screen, starts its clock and the first page, turns pages on continue, reveals each page's texts
// when its picture has arrived, follows drags on 3-D pages and size changes, plays the finale from the
// ready screen and then calls onFinish once. Frames come from the clock only while something moves.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(WelcomeContent content, bool reducesMotion, bool reducesTransparency, IntroClock *clock,
                std::function<void()> onFinish, QWidget *parent = nullptr);
    ~WelcomeView() override;

    // One style per page, then the ready screen's.
    static QList<BackdropStyle> backdropStyles(const WelcomeContent &content);

    // Continue on page index, and start on the ready screen: ignored unless that block is the revealed one
    // and nothing is under way.
    void advance(int index);
    void beginFinale();

    IntroContext context(int index) const;
    // Seconds on the welcome's clock.
    double elapsed() const;

    const WelcomeContent &content() const { return m_content; }
    const std::optional<WelcomePlayer> &player() const { return m_player; }
    std::optional<int> revealedPage() const { return m_revealedPage; }
    bool isBusy() const { return m_isBusy; }
    bool isMoving() const { return m_isMoving; }
    bool isInteractive() const { return m_isInteractive; }
    bool isFinishing() const { return m_isFinishing; }
    bool hasDragSurface() const { return m_isInteractive && !m_reducesMotion; }
    int currentPage() const { return m_currentPage; }
    double backdropPage() const;
    double blackOpacity() const;
    double pictureOpacity() const;
    double pictureScale() const;
    double pictureBlur() const;
    double yawOffset() const { return m_yawOffset; }
    const QHash<int, double> &textTops() const { return m_textTops; }
    std::optional<double> stageBottom() const { return m_stageBottom; }
    const QHash<QString, QPainterPath> &outlines() const { return m_outlines; }
    // Whether the symbols are traced and the first page has started.
    bool hasStarted() const { return m_hasStarted; }
    int paintCount() const { return m_paintCount; }
    int rebuildCount() const { return m_rebuildCount; }
    WelcomePageText *pageText(int index) const { return m_pageTexts.value(index); }
    WelcomeReadyText *readyText() const { return m_readyText; }

    // The presenter's fade of the whole layer.
    void fadeLayer(double opacity, const IntroAnimation &animation);
    double layerOpacity() const;

    // The picture as painted now (black base, backdrop and frame), without the texts.
    QImage composed(qreal ratio = 1) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static QCoro::Task<> start(QPointer<WelcomeView> view);
    static QCoro::Task<> settle(QPointer<WelcomeView> view, int page, WelcomePlayer::Turn turn);
    static QCoro::Task<> revealBackdrop(QPointer<WelcomeView> view, double after);
    static QCoro::Task<> finish(QPointer<WelcomeView> view, double wait, WelcomePlayer::Turn turn);

    WelcomePlayer::Turn turn(int index, double time);
    WelcomePlayer::Turn playerTurn(IntroPicture picture, int index, double time);
    void layOutAgainIfNeeded();
    void updateMotion();
    void scheduleLayout();
    void layOutTexts();
    void setRevealedPage(std::optional<int> page);
    void setBusy(bool busy);
    void animate(AnimatedValue &value, double target, const IntroAnimation &animation);
    void refreshFrames();
    std::optional<double> smallestTextTop() const;
    QImage backdropLayer(const QSizeF &size) const;
    // The backdrop scaled up to the canvas's pixels, for a backdrop that stays as it is from frame to frame.
    QImage backdropPicture(const QSizeF &size, qreal ratio) const;
    IntroInteraction interaction() const;
    QSizeF canvasSize() const;

    WelcomeContent m_content;
    QList<BackdropStyle> m_styles;
    bool m_reducesMotion;
    bool m_reducesTransparency;
    QPointer<IntroClock> m_clock;
    std::function<void()> m_onFinish;

    std::optional<WelcomePlayer> m_player;
    double m_clockOrigin;
    std::optional<int> m_revealedPage;
    bool m_isBusy = true;
    bool m_isMoving = true;
    bool m_isInteractive = false;
    AnimatedValue m_layerOpacity{1.0};
    AnimatedValue m_backdropPage{0.0};
    AnimatedValue m_blackOpacity{0.0};
    AnimatedValue m_pictureOpacity{0.0};
    AnimatedValue m_pictureScale{1.08};
    AnimatedValue m_pictureBlur{24.0};
    QHash<QString, QPainterPath> m_outlines;
    QHash<int, double> m_textTops;
    std::optional<double> m_stageBottom;
    double m_yawOffset = 0;
    double m_yawAtDragStart = 0;
    bool m_isFinishing = false;
    int m_currentPage = -1;
    quint64 m_resizeGeneration = 0;

    bool m_started = false;
    bool m_hasStarted = false;
    bool m_hasBeenSized = false;
    bool m_finished = false;
    std::optional<QPointF> m_dragStart;
    bool m_dragging = false;
    int m_paintCount = 0;
    int m_rebuildCount = 0;
    // The last backdrop layer and what it was drawn for: a resting page draws the same one every frame.
    struct BackdropKey {
        QSizeF size;
        double page, scale, blur;
        bool operator==(const BackdropKey &) const = default;
    };
    mutable std::optional<BackdropKey> m_backdropKey;
    mutable QImage m_backdropLayer;
    // The layer at full size, once a second frame has asked for the same layer (the first of a new one is
    // scaled as it is drawn: while the pages turn every frame has a new one).
    mutable bool m_backdropReused = false;
    mutable QImage m_backdropFull;
    QList<WelcomePageText *> m_pageTexts;
    WelcomeReadyText *m_readyText = nullptr;
};

} // namespace GlassIntroKit
