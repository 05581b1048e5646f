/*
 * Runs the welcome from its first fade to the finale: a WelcomePlayer supplies the moving picture,
 * text blocks lie over it, and a backdrop is blended between pages. Showing the view starts a
 * chain of coroutines; each turn hides the texts, asks the player for the next motion, then waits
 * for its text time and its settle time. Button presses lead to advance, or from the ready screen
 * to beginFinale, which ends in the finish callback. Resizing moves the texts at once but rebuilds
 * the picture later, at rest. Painting composes black, backdrop and scene into one image from the
 * current animated values.
 */
#include "GlassIntroKit/Welcome/WelcomeView.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Glass/SymbolOutlines.h"
#include "GlassIntroKit/Motion/IntroClock.h"
#include "GlassIntroKit/Welcome/Backdrop/WelcomeBackdrop.h"
#include "GlassIntroKit/Welcome/Motions/Finale/FinaleMotion.h"
#include "GlassIntroKit/Welcome/Rendering/FrameRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/SceneLayer.h"
#include "GlassIntroKit/Welcome/Text/WelcomeTextBlock.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace GlassIntroKit {

namespace {

constexpr double compactWidth = 640;
// Added to the wait for the settle time, so the check for movement falls after it and not right on
// it.
constexpr double settleMargin = 0.05;
constexpr double resizeDebounce = 0.25;
constexpr double dragMinimum = 10;
// A drag of 100 points changes the yaw by 1.
constexpr double yawPerPoint = 0.01;

IntroAnimation pageTurnCurve(double duration)
{
    return IntroAnimation::timingCurve(0.45, 0, 0.25, 1, duration);
}

} // namespace

// The clock must not be null here, as its time is read at once. Members are initialised in the
// order of their declaration, so m_content has to be declared before m_styles, which is built from
// it.
WelcomeView::WelcomeView(WelcomeContent content, bool reducesMotion, bool reducesTransparency,
                         IntroClock *clock, std::function<void()> onFinish, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_styles(backdropStyles(m_content))
    , m_reducesMotion(reducesMotion)
    , m_reducesTransparency(reducesTransparency)
    , m_clock(clock)
    , m_onFinish(std::move(onFinish))
    , m_clockOrigin(clock->now())
{
    setObjectName(QStringLiteral("glassIntroWelcome"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The ready screen counts as one more page after the last. With 3 pages the texts have indices
    // 0 to 2, the ready screen has 3, and the dots are told of 4.
    const int pages = int(m_content.pages.size());
    for (int i = 0; i < pages; ++i) {
        auto *text = new WelcomePageText(clock, m_content.pages[i], i, pages + 1, m_content.continueButton,
                                         reducesMotion, reducesTransparency, this, this);
        text->onPress = [this, i] { advance(i); };
        // These tops feed smallestTextTop and context, so the picture is laid out around the
        // measured texts.
        text->onTopChange = [this, i](double top) { m_textTops.insert(i, top); };
        m_pageTexts.append(text);
    }
    m_readyText = new WelcomeReadyText(clock, pages, pages + 1, m_content.startTitle, m_content.startButton,
                                       reducesMotion, reducesTransparency, this);
    m_readyText->onPress = [this] { beginFinale(); };
    // Each frame also checks whether further frames are needed, which is how the requests end once
    // everything has come to rest.
    connect(clock, &IntroClock::frame, this, [this] {
        update();
        refreshFrames();
    });
    layOutTexts();
}

WelcomeView::~WelcomeView()
{
    // Withdraws the request made in refreshFrames, so the clock does not keep running frames for a
    // view that is gone.
    if (m_clock)
        m_clock->requestFrames(this, false);
}

// The list has one style per page and the ocean style at index pages, so the backdrop can turn to
// the ready screen like to another page.
QList<BackdropStyle> WelcomeView::backdropStyles(const WelcomeContent &content)
{
    QList<BackdropStyle> styles;
    for (const GlassIntroPage &page : content.pages)
        styles.append(BackdropStyle(page.background, IntroPictureKind::of(page.visual)));
    styles.append(BackdropStyle(WelcomeBackdrop::oceanPoints, WelcomeBackdrop::oceanColors, std::nullopt,
                                WelcomeBackdrop::solid(WelcomeBackdrop::oceanColors)));
    return styles;
}

// Segment starts, text times and settle times are on this scale, counted from m_clockOrigin. The
// animated values use the clock's own time instead, so the two must not be mixed.
double WelcomeView::elapsed() const
{
    return m_clock ? m_clock->now() - m_clockOrigin : 0;
}

// Without a clock nothing can be in motion, so this getter and the similar ones below return the
// value's target.
double WelcomeView::backdropPage() const
{
    return m_clock ? m_backdropPage.value(m_clock->now()) : m_backdropPage.target();
}

double WelcomeView::blackOpacity() const
{
    return m_clock ? m_blackOpacity.value(m_clock->now()) : m_blackOpacity.target();
}

double WelcomeView::pictureOpacity() const
{
    return m_clock ? m_pictureOpacity.value(m_clock->now()) : m_pictureOpacity.target();
}

void WelcomeView::fadeLayer(double opacity, const IntroAnimation &animation)
{
    // Setting the value directly also works without a clock, whereas animate would then do
    // nothing.
    if (animation.kind() == IntroAnimation::Kind::none)
        m_layerOpacity.set(opacity);
    else
        animate(m_layerOpacity, opacity, animation);
    update();
}

double WelcomeView::layerOpacity() const
{
    return m_clock ? m_layerOpacity.value(m_clock->now()) : m_layerOpacity.target();
}

double WelcomeView::pictureScale() const
{
    return m_clock ? m_pictureScale.value(m_clock->now()) : m_pictureScale.target();
}

double WelcomeView::pictureBlur() const
{
    return m_clock ? m_pictureBlur.value(m_clock->now()) : m_pictureBlur.target();
}

// At least 1 by 1, because composed divides by the canvas size when it scales the picture.
QSizeF WelcomeView::canvasSize() const
{
    return QSizeF(std::max(double(width()), 1.0), std::max(double(height()), 1.0));
}

IntroInteraction WelcomeView::interaction() const
{
    return IntroInteraction{m_reducesMotion, m_yawOffset};
}

// The highest text block among the measured pages sets one stage bottom for all of them: tops of
// 520 and 480 give 480. It is empty until a top has been reported.
std::optional<double> WelcomeView::smallestTextTop() const
{
    std::optional<double> smallest;
    for (double top : m_textTops)
        smallest = smallest ? std::min(*smallest, top) : top;
    return smallest;
}

// Gathers what a motion needs to draw page index. The index after the last page is valid too, for
// the ready screen and the finale; it gets no page symbols or graph. m_outlines and m_stageBottom
// are read as they are now, so they must be up to date before the call.
IntroContext WelcomeView::context(int index) const
{
    const int pages = int(m_content.pages.size());
    const QSizeF size = canvasSize();
    IntroContext context{IntroCanvas{size, m_content.mark.bodyDiameterRatio, m_stageBottom},
                         m_content.mark.outline};
    context.outlines = m_outlines;
    context.page = index;
    if (index >= 0 && index < pages) {
        context.symbols = m_content.pages[index].symbols;
        context.graph = m_content.pages[index].graph;
    }
    context.centerSymbol = m_content.centerSymbol(index);
    context.scene = m_content.sceneLook(index);
    context.markSymbol = m_content.markSymbol();
    context.words = m_content.finale;
    // Until the page's text is measured, its top is taken to lie at 70 percent of the height, for
    // instance 560 of 800. layOutAgainIfNeeded uses the same fallback, and the two have to agree.
    context.textTop = m_textTops.contains(index) ? m_textTops.value(index) : 0.7 * size.height();
    return context;
}

void WelcomeView::animate(AnimatedValue &value, double target, const IntroAnimation &animation)
{
    if (!m_clock)
        return;
    value.animate(target, m_clock->now(), animation);
    // Without this the value would change on the clock but no frame would be requested to show it.
    refreshFrames();
}

// Asks for frames while a value animates or the player's picture moves. m_isMoving is set by
// playerTurn and worked out anew by updateMotion, so a turn keeps requesting frames until
// updateMotion finds it at rest.
void WelcomeView::refreshFrames()
{
    if (!m_clock)
        return;
    const double now = m_clock->now();
    const bool animating = m_layerOpacity.isAnimating(now) || m_blackOpacity.isAnimating(now) ||
                           m_pictureOpacity.isAnimating(now) || m_pictureScale.isAnimating(now) ||
                           m_pictureBlur.isAnimating(now) || m_backdropPage.isAnimating(now);
    m_clock->requestFrames(this, animating || (m_player && m_isMoving));
}

// An empty optional equals no index, so passing nullopt hides every block. With 3 pages, 3 reveals
// the ready screen.
void WelcomeView::setRevealedPage(std::optional<int> page)
{
    m_revealedPage = page;
    for (int i = 0; i < m_pageTexts.size(); ++i)
        m_pageTexts[i]->setRevealed(page == i);
    m_readyText->setRevealed(page == int(m_pageTexts.size()));
}

// Besides disabling the buttons, the flag is tested in advance and beginFinale, so a press that
// still arrives during a turn has no effect.
void WelcomeView::setBusy(bool busy)
{
    m_isBusy = busy;
    for (WelcomePageText *text : m_pageTexts)
        text->setActionsEnabled(!busy);
    m_readyText->setActionsEnabled(!busy);
}

void WelcomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding and showing the view again must not restart the welcome.
    if (m_started)
        return;
    m_started = true;
    // Nobody awaits the task; the coroutine goes on by itself. It holds a QPointer instead of
    // this, because the view may be destroyed while it is suspended.
    auto task = start(QPointer<WelcomeView>(this));
    Q_UNUSED(task);
}

void WelcomeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutTexts();
    // The first size is the canvas the view starts with; later ones are changes of it.
    if (m_hasBeenSized && event->oldSize() != event->size())
        scheduleLayout();
    m_hasBeenSized = true;
}

// Places each page's text 24 points from the sides with its bottom edge 36 or 56 points above the
// view's. In a view 1000 by 700, a text 200 high gets a width of 952 and a top of 700 - 56 - 200 =
// 444.
void WelcomeView::layOutTexts()
{
    const bool compact = width() < compactWidth;
    const int bottom = compact ? 36 : 56;
    const int w = std::max(width() - 48, 0);
    for (WelcomePageText *text : m_pageTexts) {
        // Comes before the height is measured, since it changes the title's font and with it the
        // height.
        text->setCompact(compact);
        const int h = text->layout()->hasHeightForWidth() ? text->layout()->heightForWidth(w)
                                                          : text->sizeHint().height();
        text->setGeometry(24, height() - bottom - h, w, h);
        text->reportTop();
    }
    m_readyText->setCompact(compact);
    m_readyText->setGeometry(24, 0, w, height());
}

// Flow.

QCoro::Task<> WelcomeView::start(QPointer<WelcomeView> view)
{
    if (!view || !view->m_clock)
        co_return;
    view->m_clockOrigin = view->m_clock->now();
    // A first player without outlines, so there is something to paint while the symbols are being
    // traced.
    view->m_player = WelcomePlayer::launching(view->context(0));
    auto traced = SymbolOutlines::outlines(view->m_content.tracedSymbols());
    QHash<QString, QPainterPath> outlines = co_await std::move(traced);
    // The view or the clock may have gone during the wait, so both are checked again before use;
    // the other coroutines do the same after their waits.
    if (!view || !view->m_clock)
        co_return;
    // Outlines and stage bottom are stored before the player is built again, because context reads
    // both.
    view->m_outlines = std::move(outlines);
    view->m_stageBottom = view->smallestTextTop();
    // The clock starts again once the symbols are traced.
    view->m_clockOrigin = view->m_clock->now();
    view->m_player = WelcomePlayer::launching(view->context(0));
    view->m_hasStarted = true;
    const bool rm = view->m_reducesMotion;
    view->animate(view->m_blackOpacity, 1, IntroAnimation::easeInOut(rm ? 0.35 : 0.6));
    const WelcomePlayer::Turn turn = view->turn(0, 0);
    if (rm) {
        const IntroAnimation reveal = IntroAnimation::easeOut(0.35);
        view->animate(view->m_pictureOpacity, 1, reveal);
        view->animate(view->m_pictureScale, 1, reveal);
        view->animate(view->m_pictureBlur, 0, reveal);
    } else {
        // The backdrop's fade takes 3 seconds and starts 2.8 before the text, but no sooner than
        // 0.6. A text time of 5 starts it at 2.2 and ends it at 5.2, just after the text begins to
        // appear.
        auto backdrop = revealBackdrop(view, std::max(turn.textTime - 2.8, 0.6));
        Q_UNUSED(backdrop);
    }
    auto settled = settle(view, 0, turn);
    co_await std::move(settled);
}

QCoro::Task<> WelcomeView::revealBackdrop(QPointer<WelcomeView> view, double after)
{
    QPointer<IntroClock> clock = view->m_clock;
    auto wait = clock->sleep(after);
    co_await std::move(wait);
    if (!view)
        co_return;
    const IntroAnimation reveal = IntroAnimation::easeInOut(3.0);
    view->animate(view->m_pictureOpacity, 1, reveal);
    view->animate(view->m_pictureScale, 1, reveal);
    view->animate(view->m_pictureBlur, 0, reveal);
}

// Hands the player the picture's rules: whether it can continue from the previous picture's
// handoff, whether it arrives empty, and how to make its motion from the chosen entry. The caller
// must have checked m_player. Dragging stays off and frames stay on until updateMotion runs after
// the turn.
WelcomePlayer::Turn WelcomeView::playerTurn(IntroPicture picture, int index, double time)
{
    const WelcomePlayer::Turn turn = m_player->turn(
        time, interaction(),
        [picture](const IntroHandoff &handoff) { return IntroPictureKind::continues(picture, handoff); },
        IntroPictureKind::arrivesEmpty(picture),
        [this, picture, index](const IntroEntry &entry) {
            return IntroPictureKind::motionType(picture).make(entry, context(index));
        });
    m_isMoving = true;
    m_isInteractive = false;
    refreshFrames();
    update();
    return turn;
}

WelcomePlayer::Turn WelcomeView::turn(int index, double time)
{
    // Runs while m_currentPage still names the page being left, so that the old picture matches
    // the present size before the new one takes over from it.
    layOutAgainIfNeeded();
    if (!m_player)
        return WelcomePlayer::Turn{time, time};
    m_currentPage = index;
    return playerTurn(m_content.picture(index), index, time);
}

// Waits twice: until the text time, when the block is revealed and its button freed, and until the
// settle time. With 10 seconds elapsed, a text time of 11.2 and a settle time of 12.5, it sleeps
// 1.2 and then 1.35 seconds. A finale begun meanwhile ends it early.
QCoro::Task<> WelcomeView::settle(QPointer<WelcomeView> view, int page, WelcomePlayer::Turn turn)
{
    if (!view)
        co_return;
    QPointer<IntroClock> clock = view->m_clock;
    const bool rm = view->m_reducesMotion;
    // The lower bound leaves the previous block a moment to fade out even when the text time is
    // already here.
    auto toText = clock->sleep(std::max(turn.textTime - view->elapsed(), rm ? 0.3 : 0.35));
    co_await std::move(toText);
    if (!view || !clock || view->m_isFinishing)
        co_return;
    view->setRevealedPage(page);
    view->setBusy(false);
    auto toSettle = clock->sleep(std::max(turn.settleTime - view->elapsed(), 0.0) + settleMargin);
    co_await std::move(toSettle);
    if (!view || view->m_isFinishing)
        co_return;
    // A resize during the turn was left alone by scheduleLayout, so it is caught up with here.
    view->layOutAgainIfNeeded();
    view->updateMotion();
}

void WelcomeView::advance(int index)
{
    // A press counts just for the page that is revealed now, so a second click or a block on its
    // way out cannot skip a page.
    if (m_isBusy || m_revealedPage != index || !m_player)
        return;
    // After the last page this is the ready screen's index, which has a backdrop style and a
    // picture of its own.
    const int next = index + 1;
    setBusy(true);
    setRevealedPage(std::nullopt);
    animate(m_backdropPage, next, pageTurnCurve(m_reducesMotion ? 0.4 : 2.2));
    const WelcomePlayer::Turn turned = turn(next, elapsed());
    auto task = settle(QPointer<WelcomeView>(this), next, turned);
    Q_UNUSED(task);
}

void WelcomeView::beginFinale()
{
    const int pages = int(m_content.pages.size());
    // The finale can begin from the ready screen alone, and once.
    if (m_isBusy || m_isFinishing || m_revealedPage != pages || !m_player)
        return;
    setBusy(true);
    // Set before the turn: from here on settle stops at its next check and layOutAgainIfNeeded
    // leaves the player alone, so a resize cannot replace the finale with a resting picture.
    m_isFinishing = true;
    setRevealedPage(std::nullopt);
    const double t = elapsed();
    // Goes past turn, so m_currentPage keeps its value and no relayout takes place.
    const WelcomePlayer::Turn turned = playerTurn(IntroPicture::finale, pages, t);
    const WelcomePlayer::Segment &last = m_player->segments().last();
    const auto *finale = dynamic_cast<const FinaleMotion *>(last.motion.get());
    // blackStart counts from the segment's start. A segment starting at 20 with a black start of
    // 3.5 leaves a wait of 3.5 seconds when 20 have elapsed. If the motion is of another type, the
    // wait lasts until the segment starts.
    const double black = finale ? finale->reveal().blackStart() : 0;
    auto task = finish(QPointer<WelcomeView>(this), std::max(last.start + black - t, 0.0), turned);
    Q_UNUSED(task);
}

// Ends the welcome in order: the backdrop fades to black, the motion plays to its settle time, the
// black fades away, and then the callback runs.
QCoro::Task<> WelcomeView::finish(QPointer<WelcomeView> view, double wait, WelcomePlayer::Turn turn)
{
    QPointer<IntroClock> clock = view->m_clock;
    const bool rm = view->m_reducesMotion;
    auto toBlack = clock->sleep(wait);
    co_await std::move(toBlack);
    if (!view || !clock)
        co_return;
    view->animate(view->m_pictureOpacity, 0, IntroAnimation::easeInOut(rm ? 0.3 : 0.8));
    auto toSettle = clock->sleep(std::max(turn.settleTime - view->elapsed(), rm ? 0.6 : 0.0));
    co_await std::move(toSettle);
    if (!view || !clock)
        co_return;
    view->animate(view->m_blackOpacity, 0, IntroAnimation::easeInOut(rm ? 0.2 : 0.5));
    // Slightly longer than the fade just started, 0.52 against 0.5 or 0.22 against 0.2, so the
    // black is gone when the callback runs.
    auto toEnd = clock->sleep(rm ? 0.22 : 0.52);
    co_await std::move(toEnd);
    if (!view || view->m_finished)
        co_return;
    view->m_finished = true;
    if (view->m_onFinish)
        view->m_onFinish();
}

// Compares the canvas and text top that the last motion was built for with the present ones. If
// they differ, the whole player is replaced by a single segment holding the same page at rest, so
// a turn still under way would be cut short.
void WelcomeView::layOutAgainIfNeeded()
{
    if (!m_player || m_isFinishing || m_currentPage < 0)
        return;
    // Updated before the comparison and before context is called for the rebuilt motion, which
    // reads it.
    m_stageBottom = smallestTextTop();
    const WelcomePlayer::Segment &last = m_player->segments().last();
    const IntroContext &was = last.motion->context();
    const QSizeF size = canvasSize();
    const double textTop =
        m_textTops.contains(m_currentPage) ? m_textTops.value(m_currentPage) : 0.7 * size.height();
    // The page's own text top counts too: a page laid out before its texts were measured is rebuilt.
    if (was.canvas.size == size && was.canvas.bodyDiameterRatio == m_content.mark.bodyDiameterRatio &&
        was.canvas.stageBottom == m_stageBottom && was.textTop == textTop)
        return;
    // True when the picture had continued from the one before it, which the resting motion has to
    // know to end in the same pose.
    const bool carriesOn = !std::holds_alternative<Entry::FromSeed>(last.entry) &&
                           !std::holds_alternative<Entry::Empty>(last.entry);
    const WelcomeContent::Resting resting = m_content.restingMotion(
        m_currentPage, carriesOn, interaction(), [this](int page) { return context(page); });
    // Already at rest now: its start plus its settle time must not round to just after now, or the page
    // would count as moving until the next relayout. Where the rebuilt motion is at rest from the replaced
    // segment's start too, that start stays, so a live picture (a turning scene) carries on where it was
    // instead of jumping to the pose of its settle time.
    const double now = elapsed();
    const double settle = resting.motion->settleTime();
    double start = last.start;
    // With 10 seconds elapsed and a settle time of 3, a start of 5 is kept, since 8 has passed. A
    // start of 8 would settle at 11, so it becomes 7.
    if (!(start + settle <= now)) {
        start = now - settle;
        // The subtraction may round so that the sum lands just above now; stepping to the next
        // lower double ends that.
        while (start + settle > now)
            start = std::nextafter(start, -std::numeric_limits<double>::infinity());
    }
    m_player = WelcomePlayer({WelcomePlayer::Segment{resting.motion, start, resting.entry, std::nullopt}});
    ++m_rebuildCount;
    update();
}

void WelcomeView::updateMotion()
{
    if (!m_player)
        return;
    const double t = elapsed();
    m_isMoving = m_player->isMoving(t, interaction());
    const WelcomePlayer::Segment &last = m_player->segments().last();
    // A turn can append a segment that starts later, and until then its scene must not react to
    // drags.
    m_isInteractive = t >= last.start && last.motion->isInteractive();
    refreshFrames();
    update();
}

void WelcomeView::scheduleLayout()
{
    if (!m_clock)
        return;
    // Each resize raises the number, so of several waiting calls just the newest acts. Resizes at
    // 1.0 and 1.1 seconds call back at 1.25 and 1.35, and the first finds its number outdated.
    const quint64 generation = ++m_resizeGeneration;
    m_clock->callAt(m_clock->now() + resizeDebounce, this, [this, generation] {
        if (generation != m_resizeGeneration || !m_player)
            return;
        const WelcomePlayer::Segment &last = m_player->segments().last();
        // While the motion is still running it is left to finish; settle then does the relayout.
        if (elapsed() >= last.start + last.motion->settleTime()) {
            layOutAgainIfNeeded();
            updateMotion();
        }
    });
}

// Drawing.

QImage WelcomeView::composed(qreal ratio) const
{
    const QSizeF size = QSizeF(std::max(width(), 1), std::max(height(), 1));
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect(QPointF(0, 0), size);

    if (const double black = blackOpacity(); black > 0) {
        painter.setOpacity(black);
        painter.fillRect(rect, Qt::black);
        painter.setOpacity(1);
    }

    if (const double opacity = pictureOpacity(); opacity > 0) {
        painter.setOpacity(opacity);
        // Painted at full size without the small layer, and so without its blur, softening and
        // scaling.
        if (m_reducesTransparency)
            WelcomeBackdrop(m_styles, backdropPage(), m_reducesMotion, true).paint(painter, size);
        else
            painter.drawImage(rect, backdropPicture(size, ratio));
        painter.setOpacity(1);
    }

    if (m_player) {
        const double t = elapsed();
        const IntroCanvas canvas = m_player->canvas(t);
        const IntroFrame frame = m_player->frame(t, interaction());
        if (canvas.size == size) {
            FrameRenderer::paint(painter, frame, canvas.size, m_content);
        } else {
            // While the window is resized the picture keeps its canvas, scaled to fit and centred.
            const double k =
                std::min(size.height() / canvas.size.height(), size.width() / canvas.size.width());
            // A canvas of 800 by 600 in a window of 1000 by 600 gives k = 1 and a target from x
            // 100 to 900.
            const QRectF target(rect.center().x() - canvas.size.width() * k / 2,
                                rect.center().y() - canvas.size.height() * k / 2, canvas.size.width() * k,
                                canvas.size.height() * k);
            // The part of the image under the target is copied in first, so the scene is drawn
            // over the same background as when the sizes match.
            QImage sub((canvas.size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            sub.setDevicePixelRatio(ratio);
            sub.fill(Qt::transparent);
            {
                QPainter p(&sub);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                // The source rectangle of drawImage is in image pixels, hence the factor ratio.
                p.drawImage(QRectF(QPointF(0, 0), canvas.size), image,
                            QRectF(target.topLeft() * ratio, target.size() * ratio));
            }
            {
                QPainter p(&sub);
                FrameRenderer::paint(p, frame, canvas.size, m_content);
            }
            painter.drawImage(target, sub);
        }
    }
    return image;
}

QImage WelcomeView::backdropLayer(const QSizeF &size) const
{
    // Holds the values that change what is drawn below. Anything else the layer comes to depend on
    // has to join the key, or an outdated layer would be reused.
    const BackdropKey key{size, backdropPage(), pictureScale(), m_reducesMotion ? 0 : pictureBlur()};
    if (m_backdropKey == key) {
        m_backdropReused = true;
        return m_backdropLayer;
    }
    m_backdropReused = false;
    // The full-size copy was made from the old layer and must go with it.
    m_backdropFull = QImage();
    // Drawn small (it is soft), softened at the bottom like the scene, scaled about the centre and
    // blurred.
    const double scale = SceneLayer::renderScale;
    const QSize small(std::max(1, int(std::lround(size.width() * scale))),
                      std::max(1, int(std::lround(size.height() * scale))));
    QImage layer(small, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::black);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Read from the last call up: the view's centre moves to the origin, is scaled by the zoom
        // and the layer's reduction, and lands on the small layer's centre.
        p.translate(small.width() / 2.0, small.height() / 2.0);
        p.scale(key.scale * scale, key.scale * scale);
        p.translate(-size.width() / 2, -size.height() / 2);
        WelcomeBackdrop(m_styles, key.page, m_reducesMotion, false).paint(p, size);
    }
    layer = SceneLayer::softened(layer);
    // The blur is given in view points, so it shrinks with the layer.
    if (key.blur > 0)
        BoxBlur::blur(layer, key.blur * scale, BoxBlur::Edges::extend);
    m_backdropKey = key;
    m_backdropLayer = layer;
    return layer;
}

QImage WelcomeView::backdropPicture(const QSizeF &size, qreal ratio) const
{
    const QImage layer = backdropLayer(size);
    // A new key returns the small layer, which the caller stretches. The full-size copy is made
    // when the same key comes a second time, so a moving backdrop does not build one for every
    // frame.
    if (!m_backdropReused)
        return layer;
    const QSize pixels = (size * ratio).toSize();
    if (m_backdropFull.size() != pixels || m_backdropFull.devicePixelRatio() != ratio) {
        // Scaled as a painter draws it: the same pixels as drawing the small layer straight away.
        m_backdropFull = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_backdropFull.setDevicePixelRatio(ratio);
        m_backdropFull.fill(Qt::transparent);
        QPainter p(&m_backdropFull);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), size), layer);
    }
    return m_backdropFull;
}

void WelcomeView::paintEvent(QPaintEvent *)
{
    ++m_paintCount;
    const qreal ratio = devicePixelRatioF();
    const double opacity = layerOpacity();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    // The opacity applies to the finished image, so black, backdrop and scene fade as one instead
    // of showing through each other.
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), composed(ratio));
}

// Drags turn a 3-D page's scene.

void WelcomeView::mousePressEvent(QMouseEvent *event)
{
    if (!hasDragSurface()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStart = event->position();
    m_dragging = false;
}

void WelcomeView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart || !hasDragSurface()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF translation = event->position() - *m_dragStart;
    // Movement in any direction counts towards the 10 points, though just the horizontal part
    // turns the scene. Once passed, the drag goes on even if the pointer returns close to its
    // start.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < dragMinimum)
        return;
    m_dragging = true;
    // Counted from the start of the drag, not added up per event: an earlier yaw of 0.3 and 50
    // points to the right give 0.8.
    m_yawOffset = m_yawAtDragStart + yawPerPoint * translation.x();
    update();
}

void WelcomeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragStart) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Keeps the reached yaw as the base of the next drag; a plain click leaves it unchanged.
    if (m_dragging)
        m_yawAtDragStart = m_yawOffset;
    m_dragStart.reset();
    m_dragging = false;
}

} // namespace GlassIntroKit

#include "moc_WelcomeView.cpp"
