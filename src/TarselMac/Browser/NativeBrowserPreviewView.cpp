/*
 * Shows a teammate's remote browser as a page image with rows of controls around it, and lets a
 * person act in that page. Two models hold the state: one for the preview, one for the take-over
 * input. The view builds its widgets once, and a control only starts an operation on a model. Each
 * model's changed signal then leads to refresh(), which rewrites, shows or hides the widgets from
 * both models. A take-over input is followed by a read of the preview, so that its effect appears
 * early. Polling follows visibility: it starts when the view is shown and ends when it is hidden.
 */
#include "TarselMac/Browser/NativeBrowserPreviewView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/EmptyStateView.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Browser/BrowserTakeoverMapping.h"
#include "TarselMacCore/Browser/UnavailableBrowserPreviewTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// Fails when awaited, as a request that could not be sent.
QCoro::Task<BrowserPanelState> noSession()
{
    // Thrown inside a coroutine, the error is kept in the task and comes out at the caller's
    // co_await, not at the call itself.
    throw TarselTransportError::noSession();
    // Never reached, but it is what makes this function a coroutine. Without it the throw would
    // leave the plain call directly, before the caller had a task to await.
    co_return BrowserPanelState{};
}

} // namespace

QCoro::Task<BrowserPanelState> UnavailableTakeover::browserTakeover(QString, BrowserTakeoverAction) const
{
    return noSession();
}

namespace {

// The left and right margin shared by the rows of the panel, so that their contents line up.
constexpr int sideMargin = 16;

// Joins two fonts: the family comes from the desktop's fixed font, the size from the text style as
// resolved against the widget's own font. Addresses therefore keep the size of the labels around
// them.
QFont monospaced(TextStyle style, const QWidget *widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(textStyleFont(style, widget->font()).pointSizeF());
    return font;
}

// Makes a text button that does not become a dialog's default. A prominent one gets its colours
// from the appearance as it stands at this moment, written into the style sheet as plain colour
// names.
QPushButton *button(const QString &title, const QString &objectName, QWidget *parent, bool prominent = false)
{
    QPushButton *control = PageKit::nonDefaultButton(title, objectName, parent);
    if (prominent) {
        const QColor accent = TarselAppearance::accent().resolve(parent);
        const QColor ink = TarselAppearance::accentInk().resolve(parent);
        // The third colour is for the disabled state: lighter(150) raises the accent's brightness
        // by half, so a brightness of 100 becomes 150. The style sheet replaces the native
        // drawing, so the disabled look has to be given here too.
        control->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; "
                                              "padding: 4px 12px; } QPushButton:disabled { background: %3; }")
                                   .arg(accent.name(), ink.name(), accent.lighter(150).name()));
    }
    return control;
}

// A button with a symbol and no text. The one label serves as both tooltip and accessible name, as
// nothing else on the button tells what it does.
QPushButton *symbolButton(const QString &symbol, const QString &label, const QString &objectName,
                          QWidget *parent)
{
    auto *control = new QPushButton(parent);
    control->setObjectName(objectName);
    ViewInk::setPaletteSymbol(control, symbol);
    control->setToolTip(label);
    control->setAccessibleName(label);
    // In a dialog, Qt makes push buttons auto-default, and Return in a line edit could then press
    // one of them. The address and typing fields use Return for themselves.
    control->setAutoDefault(false);
    return control;
}

QProgressBar *spinner(QWidget *parent, const QString &objectName)
{
    auto *busy = new QProgressBar(parent);
    busy->setObjectName(objectName);
    busy->setAccessibleName(QStringLiteral("Working"));
    // An equal minimum and maximum of 0 puts the bar in its busy state, moving without a
    // percentage. The text is switched off below because there is no progress to print.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(36, 8);
    return busy;
}

// The 7-point dot of the status strip.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    // Called on each refresh, so it repaints only when the value differs from the one already
    // drawn.
    void setRunning(bool running)
    {
        if (running == m_running)
            return;
        m_running = running;
        update();
    }
    bool running() const { return m_running; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The idle colour is resolved at paint time, so it follows the appearance; the running
        // colour is fixed.
        painter.setBrush(m_running ? QColor(ViewInk::systemGreen)
                                   : TarselAppearance::secondaryInk().resolve(this));
        painter.drawEllipse(rect());
    }

private:
    bool m_running = false;
};

} // namespace

// The transparent layer over the shown page image: a single click becomes a click on the hosted page. It
// takes nothing else (no double click, drag, wheel or keys) and is outlined in the accent colour.
class BrowserClickLayer : public QWidget {
public:
    // The callback gets the point together with the layer's size, since the point means nothing on
    // the page without the size at which the image is shown. Both are in the layer's own
    // coordinates, and place() keeps the layer exactly over the image.
    BrowserClickLayer(std::function<void(QPointF, QSizeF)> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("browser-takeover-click-layer"));
        setAttribute(Qt::WA_TranslucentBackground);
        // Clicking the page leaves the keyboard focus where it was, for example in the typing
        // field, so a person can select a field on the page and go on typing.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        AccessibleControls::markAsButton(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(TarselAppearance::accent().resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path and reaches 1 to either side. The inset of 1 keeps
        // the outline inside the widget: at a width of 100 the right edge runs at 99 and covers 98
        // to 100.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Assigned rather than only set, so pressing another button while the left one is held
        // cancels the click. Accepting the event keeps it from travelling on to the parent
        // widgets.
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A release counts only when it ends a left press that began on this layer and was not
        // cancelled.
        if (!m_pressed || event->button() != Qt::LeftButton)
            return;
        m_pressed = false;
        // As with an ordinary button, dragging off the layer before letting go sends nothing. The
        // pressed flag is already cleared by now, so the callback runs with the layer ready for
        // the next press.
        if (rect().contains(event->position().toPoint()))
            m_onClick(event->position(), QSizeF(size()));
    }
    // The second press of a double click is not another click.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Qt delivers press, release, double click, release. The first pair has sent its click;
        // with the flag cleared here, the last release stops at the guard in mouseReleaseEvent, so
        // a double click gives one click in all.
        m_pressed = false;
        event->accept();
    }

private:
    std::function<void(QPointF, QSizeF)> m_onClick;
    // True from a left press until its release, or until another button or a double click cancels
    // it.
    bool m_pressed = false;
};

// The page-image region: the latest image scaled to fit with an 8-point margin on a dark ground, or a
// placeholder while there is none (or its bytes are not an image).
class BrowserFrameRegion : public QWidget {
public:
    // The three children are placed by hand in place(), not by a layout, because the image has to
    // keep its proportions and the placeholder has to sit in the centre.
    explicit BrowserFrameRegion(std::function<void(QPointF, QSizeF)> onClick, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("browser-preview-frame"));
        setAccessibleName(QStringLiteral("Browser page"));
        setMinimumHeight(220);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

        m_image = new ImageView(this);
        // The layer is a child of the image, not of the region: it moves and hides with the image,
        // and its coordinates start at the image's corner, so clicks on the dark margin never
        // reach it.
        m_layer = new BrowserClickLayer(std::move(onClick), m_image);
        m_layer->hide();

        m_placeholder = new QWidget(this);
        auto *column = new QVBoxLayout(m_placeholder);
        column->setSpacing(8);
        m_spinner = spinner(m_placeholder, QStringLiteral("browser-preview-frame-spinner"));
        column->addWidget(m_spinner, 0, Qt::AlignHCenter);
        m_caption = ViewInk::styledLabel(QString(), TextStyle::caption, m_placeholder,
                                         QStringLiteral("browser-preview-frame-placeholder"));
        ViewInk::setInk(m_caption, QColor(0xB0, 0xB0, 0xB0));
        m_caption->setAlignment(Qt::AlignCenter);
        column->addWidget(m_caption, 0, Qt::AlignHCenter);
    }

    BrowserClickLayer *layer() const { return m_layer; }

    // Decodes only bytes it has not seen; bytes that are not an image leave no image.
    void setFrame(const std::optional<QByteArray> &bytes)
    {
        // A poll may bring the same image again. Equal content is skipped before decoding, and so
        // is a second empty value when there was none before.
        if (bytes == m_bytes)
            return;
        // Kept even when decoding fails below, so the same unreadable bytes are not decoded again
        // at the next refresh.
        m_bytes = bytes;
        m_image->picture = bytes ? QImage::fromData(*bytes) : QImage();
        // Geometry first, as the new picture may have another shape or be missing. The explicit
        // update() is still needed: a picture of the same size leaves the geometry as it was, and
        // Qt would then have no reason to repaint.
        place();
        m_image->update();
    }
    // True only for a decoded picture; bytes that were received but could not be read count as no
    // image.
    bool hasImage() const { return !m_image->picture.isNull(); }

    void setPlaceholder(bool spinning, const QString &text)
    {
        if (m_spinner->isVisibleTo(this) == spinning && m_caption->text() == text)
            return;
        m_spinner->setVisible(spinning);
        m_caption->setText(text);
        // A new caption changes the placeholder's size hint, and no layout of the region reacts to
        // that, so it is centred again here.
        place();
    }
    void setLayerShown(bool shown, const QString &accessibleName)
    {
        m_layer->setAccessibleName(accessibleName);
        // Needs the current frame, so setFrame() has to come first, as it does in refresh(). This
        // is the one place that shows the layer; place() can only hide it.
        m_layer->setVisible(shown && hasImage());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Black at 230 of 255, about 90 percent, so a little of the canvas painted by the view
        // behind it comes through.
        painter.fillRect(rect(), QColor(0, 0, 0, 230));
    }
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Stretches the picture over its whole rectangle without regard to proportions; it looks right
    // because place() gives the widget the picture's own shape. Whoever assigns the picture must
    // also call update().
    class ImageView : public QWidget {
    public:
        explicit ImageView(QWidget *parent)
            : QWidget(parent)
        {
            setObjectName(QStringLiteral("browser-preview-frame-image"));
            setAccessibleName(QStringLiteral("Latest browser page image"));
        }
        QImage picture;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect(), picture);
        }
    };

    // Shows either the image or the placeholder, never both. It has to run whenever the region's
    // size, the picture or the caption changes.
    void place()
    {
        const QRect room = rect().marginsRemoved(QMargins(8, 8, 8, 8));
        if (hasImage() && room.width() > 0 && room.height() > 0) {
            // For example, a region of 816 by 416 leaves a room of 800 by 400. A picture of 1280
            // by 800 then becomes 640 by 400, limited by the height, and is placed at x = 8 + (800
            // - 640) / 2 = 88 and y = 8. A picture smaller than the room is enlarged in the same
            // way.
            const QSize fitted = m_image->picture.size().scaled(room.size(), Qt::KeepAspectRatio);
            m_image->setGeometry(QRect(room.x() + (room.width() - fitted.width()) / 2,
                                       room.y() + (room.height() - fitted.height()) / 2, fitted.width(),
                                       fitted.height()));
            // The image's rect(), not its geometry(): the layer's position is relative to the
            // image, so it starts at 0, 0.
            m_layer->setGeometry(m_image->rect());
            m_image->show();
            m_placeholder->hide();
        } else {
            // Also taken when the region is too small to leave any room inside the margin, even if
            // there is a picture.
            m_image->hide();
            m_layer->hide();
            const QSize hint = m_placeholder->sizeHint();
            m_placeholder->setGeometry(
                QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
            m_placeholder->show();
        }
    }

    // The bytes last handed to setFrame(), kept only to recognise a repeat; the decoded picture
    // lives in the image view.
    std::optional<QByteArray> m_bytes;
    ImageView *m_image;
    BrowserClickLayer *m_layer;
    QWidget *m_placeholder;
    QProgressBar *m_spinner;
    QLabel *m_caption;
};

namespace {

// An input to the hosted browser, then a read so its effect shows before the next poll. The read runs
// whether the input was sent, refused or failed.
QCoro::Task<> actIn(QPointer<BrowserTakeoverModel> takeover, QPointer<BrowserPreviewModel> model,
                    std::optional<BrowserTakeoverAction> action, bool typed)
{
    // Both models arrive as guarded pointers held by value in the coroutine, because the view that
    // owns them may be destroyed while a request is under way. Each is tested just before its use,
    // the second one after the first wait has ended.
    if (takeover) {
        // For typed text the take-over model sends the text it already holds, and the action is
        // ignored. Otherwise the action is passed on as it is, even when it is empty.
        auto sending = typed ? takeover->sendText() : takeover->send(std::move(action));
        co_await std::move(sending);
    }
    if (model) {
        auto reading = model->refresh();
        co_await std::move(reading);
    }
}

// A model operation started by a control: it runs on by itself and shows through the model.
void launch(QCoro::Task<> task)
{
    // Dropping a QCoro task does not cancel it: the coroutine began when it was called and keeps
    // its own frame until it ends. Nobody awaits the result, so an outcome that a person should
    // see has to be published by the model.
    Q_UNUSED(task);
}

} // namespace

// Makes both models for one bot and hands them to the other constructor as raw pointers; release()
// gives up ownership because that constructor makes the view their parent. A null take-over
// transport is replaced by one that refuses, so the take-over model gets a usable object either
// way.
NativeBrowserPreviewView::NativeBrowserPreviewView(std::shared_ptr<const BrowserPreviewTransport> preview,
                                                   std::shared_ptr<const BrowserTakeoverTransport> takeover,
                                                   const QString &botId, const QString &botName,
                                                   QWidget *parent)
    : NativeBrowserPreviewView(
          BrowserPreviewModel::forSession(botId, std::move(preview)).release(),
          new BrowserTakeoverModel(botId, takeover ? std::move(takeover)
                                                   : std::make_shared<const UnavailableTakeover>()),
          botName, parent)
{
}

// Takes ownership of both models, which must not be null, and deletes them with the view as its
// children.
NativeBrowserPreviewView::NativeBrowserPreviewView(BrowserPreviewModel *model, BrowserTakeoverModel *takeover,
                                                   const QString &botName, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_takeover(takeover)
    , m_botName(botName)
{
    model->setParent(this);
    takeover->setParent(this);
    setObjectName(QStringLiteral("native-browser-preview"));
    setAccessibleName(QStringLiteral("Browser preview"));
    // The order matters: refresh() writes to widgets without testing them, so all of them must
    // exist before a model's signal can reach it. The last call fills in the labels, which were
    // built empty.
    build();
    connect(model, &BrowserPreviewModel::changed, this, &NativeBrowserPreviewView::refresh);
    connect(takeover, &BrowserTakeoverModel::changed, this, &NativeBrowserPreviewView::refresh);
    refresh();
}

// The order of the calls is the order on screen from top to bottom. Rows that do not apply are
// hidden by refresh() and take no space, so none is ever rebuilt. The controls are connected last,
// since that step touches buttons from nearly every row.
void NativeBrowserPreviewView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(ViewInk::hairline(this));
    column->addWidget(agentRow());
    m_agentDivider = ViewInk::hairline(this);
    column->addWidget(m_agentDivider);
    column->addWidget(statusStrip());
    column->addWidget(errorLine());
    column->addWidget(pollErrorRow());
    column->addWidget(addressBar());
    column->addWidget(takeoverBar());
    column->addWidget(startPrompt());
    addPageImage(column);
    column->addWidget(runningFooter());
    wireControls();
}

// The header: the teammate's name, the profile and its switch.
QWidget *NativeBrowserPreviewView::header()
{
    auto *header = new QWidget(this);
    QHBoxLayout *headerRow = PageKit::row(header, 10, {sideMargin, 12, sideMargin, 12});
    QLabel *globe =
        ViewInk::symbolLabel(QStringLiteral("globe"), TarselAppearance::accent().resolve(this), 22, header);
    // The globe is decoration beside a title that already names the panel, so it has no name of
    // its own to be read out.
    globe->setAccessibleName(QString());
    headerRow->addWidget(globe);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(ViewInk::styledLabel(QStringLiteral("Browser preview"), TextStyle::headline, header,
                                           QStringLiteral("browser-preview-title")));
    titles->addWidget(PageKit::secondaryLabel(m_botName, TextStyle::caption, header,
                                              QStringLiteral("browser-preview-bot-name"), PageKit::Wrap::no));
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    // Empty for now: refresh() names the profile and shows the label only while a preview runs.
    // The stretch before it pushes it to the far edge.
    m_profileLabel = PageKit::secondaryLabel(QString(), TextStyle::caption, header,
                                             QStringLiteral("browser-preview-profile"), PageKit::Wrap::no);
    headerRow->addWidget(m_profileLabel);
    return header;
}

// The page the teammate's browser tool visited.
QWidget *NativeBrowserPreviewView::agentRow()
{
    m_agentRow = new QWidget(this);
    m_agentRow->setObjectName(QStringLiteral("browser-preview-agent"));
    QHBoxLayout *agentLine = PageKit::row(m_agentRow, 8, {sideMargin, 8, sideMargin, 8});
    auto *agentText = new QVBoxLayout;
    agentText->setSpacing(0);
    agentText->addWidget(PageKit::secondaryLabel(QStringLiteral("Agent browsing"), TextStyle::caption,
                                                 m_agentRow, {}, PageKit::Wrap::no));
    m_agentUrl = PageKit::secondaryLabel(QString(), TextStyle::caption, m_agentRow,
                                         QStringLiteral("browser-preview-agent-url"), PageKit::Wrap::no);
    m_agentUrl->setFont(monospaced(TextStyle::caption, this));
    // With an ignored width hint, a long address cannot widen the panel. The label takes what the
    // row has left, and refresh() shortens the text to fit.
    m_agentUrl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    agentText->addWidget(m_agentUrl);
    agentLine->addLayout(agentText, 1);
    agentLine->addSpacing(8);
    m_openAgent =
        button(QStringLiteral("Open in preview"), QStringLiteral("browser-preview-open-agent"), this);
    agentLine->addWidget(m_openAgent);
    return m_agentRow;
}

// Status strip
QWidget *NativeBrowserPreviewView::statusStrip()
{
    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("browser-preview-status"));
    AccessibleControls::markAsGroup(status);
    status->setAccessibleName(QStringLiteral("Preview status"));
    QHBoxLayout *statusLine = PageKit::row(status, 8, {sideMargin, 8, sideMargin, 8});
    // The spinner and the dot share this spot; refresh() shows exactly one of them.
    m_statusSpinner = spinner(status, QStringLiteral("browser-preview-status-spinner"));
    statusLine->addWidget(m_statusSpinner);
    m_statusDot = new StatusDot(status);
    m_statusDot->setObjectName(QStringLiteral("browser-preview-status-dot"));
    statusLine->addWidget(m_statusDot);
    m_status = PageKit::secondaryLabel(QString(), TextStyle::caption, status,
                                       QStringLiteral("browser-preview-status-text"), PageKit::Wrap::no);
    statusLine->addWidget(m_status);
    statusLine->addStretch(1);
    m_statusRetry = button(QStringLiteral("Retry"), QStringLiteral("browser-preview-status-retry"), status);
    statusLine->addWidget(m_statusRetry);
    return status;
}

// Error line
QWidget *NativeBrowserPreviewView::errorLine()
{
    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(QStringLiteral("browser-preview-error"));
    QHBoxLayout *errorRow = PageKit::row(m_errorLine, 6, {sideMargin, 0, sideMargin, 6});
    // Aligned to the top so that the symbol stays beside the first line when the message wraps.
    errorRow->addWidget(ViewInk::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                             QColor(ViewInk::systemRed), 12, m_errorLine),
                        0, Qt::AlignTop);
    m_errorText = ViewInk::styledLabel(QString(), TextStyle::caption, m_errorLine,
                                       QStringLiteral("browser-preview-error-text"));
    ViewInk::setInk(m_errorText, QColor(ViewInk::systemRed));
    m_errorText->setWordWrap(true);
    // Lets a person select the message and copy it, for example into a report.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorRow->addWidget(m_errorText, 1);
    return m_errorLine;
}

// Poll-error row
QWidget *NativeBrowserPreviewView::pollErrorRow()
{
    // Separate from the error line because the two are independent: a failed poll can show here
    // while an action's error or the server's own shows above it.
    m_pollErrorRow = new QWidget(this);
    m_pollErrorRow->setObjectName(QStringLiteral("browser-preview-poll-error"));
    QHBoxLayout *pollLine = PageKit::row(m_pollErrorRow, 8, {sideMargin, 0, sideMargin, 6});
    m_pollErrorText =
        PageKit::secondaryLabel(QString(), TextStyle::caption, m_pollErrorRow,
                                QStringLiteral("browser-preview-poll-error-text"), PageKit::Wrap::no);
    m_pollErrorText->setWordWrap(true);
    pollLine->addWidget(m_pollErrorText, 1, Qt::AlignVCenter);
    m_pollRetry =
        button(QStringLiteral("Retry"), QStringLiteral("browser-preview-poll-retry"), m_pollErrorRow);
    pollLine->addWidget(m_pollRetry);
    return m_pollErrorRow;
}

// Address bar
QWidget *NativeBrowserPreviewView::addressBar()
{
    m_addressBar = new QWidget(this);
    m_addressBar->setObjectName(QStringLiteral("browser-preview-address-bar"));
    QHBoxLayout *addressLine = PageKit::row(m_addressBar, 8, {sideMargin, 4, sideMargin, 8});
    // The view never writes to this field, so an address being typed is not overwritten when the
    // page moves on or a poll arrives. The address of the current page is shown in the footer
    // instead.
    m_address = new QLineEdit(m_addressBar);
    m_address->setObjectName(QStringLiteral("browser-preview-address"));
    m_address->setAccessibleName(QStringLiteral("Web address"));
    m_address->setPlaceholderText(QStringLiteral("Enter a web address"));
    m_address->setClearButtonEnabled(false);
    addressLine->addWidget(m_address, 1);
    m_go = button(QStringLiteral("Go"), QStringLiteral("browser-preview-go"), m_addressBar, true);
    addressLine->addWidget(m_go);
    m_reload = symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload current page"),
                            QStringLiteral("browser-preview-reload"), m_addressBar);
    addressLine->addWidget(m_reload);
    m_stop = symbolButton(QStringLiteral("xmark"), QStringLiteral("Stop browser preview"),
                          QStringLiteral("browser-preview-stop"), m_addressBar);
    addressLine->addWidget(m_stop);
    return m_addressBar;
}

// The take-over bar: who is acting, and the controls to act in the page.
QWidget *NativeBrowserPreviewView::takeoverBar()
{
    m_takeoverBar = new QWidget(this);
    m_takeoverBar->setObjectName(QStringLiteral("browser-takeover-bar"));
    auto *barColumn = new QVBoxLayout(m_takeoverBar);
    barColumn->setContentsMargins(sideMargin, 0, sideMargin, 8);
    barColumn->setSpacing(8);
    auto *switchLine = new QHBoxLayout;
    switchLine->setSpacing(10);
    m_takeControl =
        button(QStringLiteral("Take control"), QStringLiteral("browser-takeover-toggle"), m_takeoverBar);
    // A switch rather than a command: its checked state mirrors m_controlling, which decides
    // whether the controls below and the click layer can show.
    m_takeControl->setCheckable(true);
    ViewInk::setPaletteSymbol(m_takeControl, QStringLiteral("cursorarrow.click.2"));
    switchLine->addWidget(m_takeControl);
    m_linkState = PageKit::secondaryLabel(QString(), TextStyle::caption, m_takeoverBar,
                                          QStringLiteral("browser-takeover-link"), PageKit::Wrap::no);
    switchLine->addWidget(m_linkState);
    switchLine->addStretch(1);
    barColumn->addLayout(switchLine);
    // Everything below the switch sits in one widget, so refresh() can show or hide it in a single
    // call, including the error and the instruction.
    m_takeoverControls = new QWidget(m_takeoverBar);
    m_takeoverControls->setObjectName(QStringLiteral("browser-takeover-controls"));
    auto *controlsColumn = new QVBoxLayout(m_takeoverControls);
    controlsColumn->setContentsMargins(0, 0, 0, 0);
    controlsColumn->setSpacing(8);
    auto *controlsLine = new QHBoxLayout;
    controlsLine->setSpacing(8);
    m_typed = new QLineEdit(m_takeoverControls);
    m_typed->setObjectName(QStringLiteral("browser-takeover-text"));
    m_typed->setPlaceholderText(QStringLiteral("Type into the selected field"));
    m_typed->setAccessibleName(QStringLiteral("Text to type in the browser"));
    controlsLine->addWidget(m_typed, 1);
    m_type = button(QStringLiteral("Type"), QStringLiteral("browser-takeover-type"), m_takeoverControls);
    controlsLine->addWidget(m_type);
    for (const BrowserTakeoverAction::Key key :
         {BrowserTakeoverAction::Key::enter, BrowserTakeoverAction::Key::tab,
          BrowserTakeoverAction::Key::backspace}) {
        const QString name = BrowserTakeoverAction::keyName(key);
        QPushButton *press = button(name, u"browser-takeover-key-"_qs + name.toLower(), m_takeoverControls);
        // The key is captured by value: the loop variable is gone by the time the button is
        // pressed.
        connect(press, &QPushButton::clicked, this, [this, key] { act(BrowserTakeoverAction::key(key)); });
        controlsLine->addWidget(press);
        // Collected so that refresh() can disable these buttons together while an input is being
        // sent. The Type button stays out of the list because it also depends on there being text.
        m_takeoverButtons << press;
    }
    // A negative distance scrolls up and a positive one down, so both buttons share the same code
    // and differ only in the sign of 600.
    for (const auto &[symbol, label, name, delta] :
         {std::tuple{u"chevron.up"_qs, u"Scroll up"_qs, u"browser-takeover-scroll-up"_qs, -600.0},
          std::tuple{u"chevron.down"_qs, u"Scroll down"_qs, u"browser-takeover-scroll-down"_qs, 600.0}}) {
        QPushButton *scroll = symbolButton(symbol, label, name, m_takeoverControls);
        // A plain copy for the lambda, as not every compiler lets a lambda capture a structured
        // binding such as delta.
        const double amount = delta;
        connect(scroll, &QPushButton::clicked, this,
                [this, amount] { act(BrowserTakeoverMapping::scroll(amount)); });
        controlsLine->addWidget(scroll);
        m_takeoverButtons << scroll;
    }
    controlsColumn->addLayout(controlsLine);
    m_takeoverError = ViewInk::styledLabel(QString(), TextStyle::caption, m_takeoverControls,
                                           QStringLiteral("browser-takeover-error"));
    ViewInk::setInk(m_takeoverError, QColor(ViewInk::systemOrange));
    m_takeoverError->setWordWrap(true);
    controlsColumn->addWidget(m_takeoverError);
    QLabel *instruction =
        PageKit::secondaryLabel(u"You’re acting in "_qs + m_botName +
                                    u"’s browser. Click the page to select, then type or press keys."_qs,
                                TextStyle::caption2, m_takeoverControls,
                                QStringLiteral("browser-takeover-instruction"), PageKit::Wrap::no);
    instruction->setWordWrap(true);
    controlsColumn->addWidget(instruction);
    barColumn->addWidget(m_takeoverControls);
    return m_takeoverBar;
}

// Start prompt
QWidget *NativeBrowserPreviewView::startPrompt()
{
    // Takes the place of the address bar and footer while no preview runs; refresh() switches
    // between the two layouts.
    m_startPrompt = new QWidget(this);
    m_startPrompt->setObjectName(QStringLiteral("browser-preview-start-prompt"));
    auto *promptColumn = new QVBoxLayout(m_startPrompt);
    promptColumn->setContentsMargins(sideMargin, 4, sideMargin, 12);
    promptColumn->setSpacing(10);
    promptColumn->addWidget(
        ViewInk::styledLabel(QStringLiteral("Open a separate browser preview for this assistant."),
                             TextStyle::callout, m_startPrompt));
    QLabel *explanation = PageKit::secondaryLabel(
        QStringLiteral("The page is shown as an image. Use the address bar to navigate; "
                       "page input and clicking are unavailable here."),
        TextStyle::caption, m_startPrompt, {}, PageKit::Wrap::no);
    explanation->setWordWrap(true);
    promptColumn->addWidget(explanation);
    auto *startLine = new QHBoxLayout;
    startLine->setSpacing(8);
    m_startBot = button(QStringLiteral("Open preview"), QStringLiteral("browser-preview-start-bot"),
                        m_startPrompt, true);
    startLine->addWidget(m_startBot);
    m_startGuest =
        button(QStringLiteral("Guest preview"), QStringLiteral("browser-preview-start-guest"), m_startPrompt);
    startLine->addWidget(m_startGuest);
    startLine->addStretch(1);
    promptColumn->addLayout(startLine);
    return m_startPrompt;
}

// Running footer
QWidget *NativeBrowserPreviewView::runningFooter()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("browser-preview-footer"));
    auto *footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setContentsMargins(sideMargin, 10, sideMargin, 12);
    footerColumn->setSpacing(9);
    auto *footerLine = new QHBoxLayout;
    footerLine->setSpacing(12);
    auto *pageColumn = new QVBoxLayout;
    pageColumn->setSpacing(3);
    m_pageTitle = ViewInk::styledLabel(QString(), TextStyle::caption, m_footer,
                                       QStringLiteral("browser-preview-page-title"));
    QFont medium = m_pageTitle->font();
    medium.setWeight(QFont::Medium);
    m_pageTitle->setFont(medium);
    pageColumn->addWidget(m_pageTitle);
    m_pageUrl = PageKit::secondaryLabel(QString(), TextStyle::caption, m_footer,
                                        QStringLiteral("browser-preview-page-url"), PageKit::Wrap::no);
    m_pageUrl->setFont(monospaced(TextStyle::caption, this));
    m_pageUrl->setWordWrap(true);
    m_pageUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pageUrl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Room for two lines and 2 pixels more: with a line spacing of 16 the limit is 34. A longer
    // address wraps but is cut off there, so it cannot push the page image away.
    m_pageUrl->setMaximumHeight(2 * m_pageUrl->fontMetrics().lineSpacing() + 2);
    pageColumn->addWidget(m_pageUrl);
    footerLine->addLayout(pageColumn, 1);
    footerLine->addSpacing(8);
    // The two buttons work as a pair: refresh() disables the one whose profile is in use, which
    // also marks the current choice.
    m_profileBot =
        button(QStringLiteral("Bot profile"), QStringLiteral("browser-preview-profile-bot"), m_footer);
    footerLine->addWidget(m_profileBot, 0, Qt::AlignTop);
    m_profileGuest =
        button(QStringLiteral("Guest"), QStringLiteral("browser-preview-profile-guest"), m_footer);
    footerLine->addWidget(m_profileGuest, 0, Qt::AlignTop);
    footerColumn->addLayout(footerLine);
    QLabel *profiles = PageKit::secondaryLabel(
        QStringLiteral("Bot profile keeps preview data between sessions. Guest data is "
                       "temporary and removed when the preview closes. Images can lag "
                       "while a page loads."),
        TextStyle::caption2, m_footer, QStringLiteral("browser-preview-profile-note"), PageKit::Wrap::no);
    profiles->setWordWrap(true);
    footerColumn->addWidget(profiles);
    return m_footer;
}

void NativeBrowserPreviewView::addPageImage(QVBoxLayout *column)
{
    // The callback is stored in a widget deep inside the region, so it holds a guarded pointer and
    // does nothing once the view is gone.
    QPointer<NativeBrowserPreviewView> self(this);
    m_frameRegion = new BrowserFrameRegion(
        [self](QPointF point, QSizeF size) {
            if (self)
                self->act(BrowserTakeoverMapping::click(point, size));
        },
        this);
    // The region and the empty state below have the same stretch and refresh() shows only one of
    // them, so whichever is visible takes all the spare height and the rows around it stay in
    // place.
    column->addWidget(m_frameRegion, 1);
    // Where no page image is on its way, the page says so and what to do, instead of an empty black frame.
    m_empty = new EmptyStateView(QString(), QStringLiteral("globe"), QString(), this);
    m_empty->setObjectName(QStringLiteral("browser-preview-empty"));
    column->addWidget(m_empty, 1);
}

// Each control starts its operation and returns; the outcome comes back through the model.
void NativeBrowserPreviewView::wireControls()
{
    connect(m_openAgent, &QPushButton::clicked, this, [this] {
        // Tested again at the click, since the model may have dropped the agent's page after the
        // row was last drawn.
        if (m_model && m_model->agent())
            launch(m_model->openAgentPage(m_model->agent()->url));
    });
    for (QPushButton *retry : {m_statusRetry, m_pollRetry})
        connect(retry, &QPushButton::clicked, this, [this] { launch(m_model->refresh()); });
    // Go depends on the field having text, so each change of it has to run a refresh; the models
    // do not signal for it.
    connect(m_address, &QLineEdit::textChanged, this, &NativeBrowserPreviewView::refresh);
    connect(m_address, &QLineEdit::returnPressed, this, &NativeBrowserPreviewView::navigate);
    connect(m_go, &QPushButton::clicked, this, &NativeBrowserPreviewView::navigate);
    connect(m_reload, &QPushButton::clicked, this, [this] {
        // Reloading is a navigation to the address the state reports, not to whatever stands in
        // the address field. The address is optional and is tested before it is read.
        if (m_model->state() && m_model->state()->url)
            launch(m_model->navigate(*m_model->state()->url));
    });
    connect(m_stop, &QPushButton::clicked, this, [this] { launch(m_model->stop()); });
    connect(m_startBot, &QPushButton::clicked, this,
            [this] { launch(m_model->start(BrowserPreviewProfile::bot)); });
    connect(m_startGuest, &QPushButton::clicked, this,
            [this] { launch(m_model->start(BrowserPreviewProfile::guest)); });
    connect(m_profileBot, &QPushButton::clicked, this,
            [this] { launch(m_model->switchProfile(BrowserPreviewProfile::bot)); });
    connect(m_profileGuest, &QPushButton::clicked, this,
            [this] { launch(m_model->switchProfile(BrowserPreviewProfile::guest)); });
    // refresh() sets the button from the same flag. The value is then already equal, so no second
    // toggled signal follows and the two do not call each other without end.
    connect(m_takeControl, &QPushButton::toggled, this, [this](bool on) {
        m_controlling = on;
        refresh();
    });
    // textEdited fires for a person's edits only. When refresh() writes the model's text into the
    // field, it is not sent back to the model.
    connect(m_typed, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_takeover->setText(text); });
    connect(m_typed, &QLineEdit::returnPressed, this, &NativeBrowserPreviewView::sendText);
    connect(m_type, &QPushButton::clicked, this, &NativeBrowserPreviewView::sendText);
}

// True when the preview model has no action under way. Take-over input has its own busy flag and
// does not count here.
bool NativeBrowserPreviewView::idle() const
{
    return !m_model->busy().has_value();
}

// The first match wins: an action under way, then the lack of a state, then what the state says.
// So closing a running preview reads "Closing preview…" although the state still says it runs.
QString NativeBrowserPreviewView::statusText(const BrowserPreviewModel &model)
{
    if (const auto &busy = model.busy()) {
        switch (*busy) {
        case BrowserPreviewAction::start:
            return QStringLiteral("Opening preview…");
        case BrowserPreviewAction::stop:
            return QStringLiteral("Closing preview…");
        case BrowserPreviewAction::navigate:
            return QStringLiteral("Loading address…");
        case BrowserPreviewAction::profile:
            return QStringLiteral("Switching profile…");
        }
    }
    const auto &state = model.state();
    // Without a state there is nothing to report yet; the error decides whether the first read
    // failed or is still awaited.
    if (!state)
        return model.error() ? QStringLiteral("Preview status unavailable")
                             : QStringLiteral("Checking preview…");
    if (state->running)
        return state->error ? QStringLiteral("Preview needs attention") : QStringLiteral("Preview open");
    return QStringLiteral("No preview open");
}

QString NativeBrowserPreviewView::linkText(const BrowserTakeoverModel &takeover)
{
    switch (takeover.status()) {
    case BrowserTakeoverModel::Status::live:
        // A live link still shows "Sending…" while an input is on its way, the same words as for
        // the updating status.
        return takeover.busy() ? QStringLiteral("Sending…") : QStringLiteral("Live");
    case BrowserTakeoverModel::Status::updating:
        return QStringLiteral("Sending…");
    case BrowserTakeoverModel::Status::disconnected:
        return QStringLiteral("Disconnected");
    }
    // Reached only by a value outside the cases above; it also gives each path through the
    // function a return.
    return QStringLiteral("Live");
}

// Draws the whole panel from the two models and m_controlling, whatever has changed, so it can be
// called at any time and any number of times. Setters that would disturb the person or cost work
// are guarded by a comparison.
void NativeBrowserPreviewView::refresh()
{
    if (!m_model || !m_takeover)
        return;
    const BrowserPreviewModel &model = *m_model;
    const auto &state = model.state();
    const bool isIdle = idle();
    const bool running = state && state->running;

    // Header
    m_profileLabel->setVisible(running);
    if (running)
        m_profileLabel->setText(state->profile == BrowserPreviewProfile::guest
                                    ? QStringLiteral("Guest profile")
                                    : QStringLiteral("Bot profile"));

    // Agent page
    const bool hasAgent = model.agent().has_value();
    m_agentRow->setVisible(hasAgent);
    m_agentDivider->setVisible(hasAgent);
    if (hasAgent) {
        const QString &url = model.agent()->url;
        m_agentUrl->setToolTip(url);
        // Cut in the middle, which keeps both the host and the end of the address. The width is
        // taken as at least 120, since before the first layout the label may be narrower than it
        // will be. The full address stays in the tooltip and the accessible name.
        m_agentUrl->setText(
            m_agentUrl->fontMetrics().elidedText(url, Qt::ElideMiddle, qMax(120, m_agentUrl->width())));
        m_agentUrl->setAccessibleName(url);
    }
    m_openAgent->setEnabled(isIdle);

    // Status strip
    const bool spinning = !isIdle || !state;
    m_statusSpinner->setVisible(spinning);
    m_statusDot->setVisible(!spinning);
    // The member is declared as a more general widget type because StatusDot is local to this
    // file. The cast holds because statusStrip() is the one place that assigns it.
    static_cast<StatusDot *>(m_statusDot)->setRunning(running);
    m_status->setText(statusText(model));
    // Only for a first read that failed. Once a state is known, errors show in their own line, and
    // a failed poll brings its own Retry.
    m_statusRetry->setVisible(!state && model.error());
    m_statusRetry->setEnabled(isIdle);

    // Error line: the model's own failure wins over the server's.
    const std::optional<QString> error = model.error() ? model.error() : state ? state->error : std::nullopt;
    m_errorLine->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));

    // Poll-error row
    m_pollErrorRow->setVisible(model.pollError().has_value());
    // With an image still on screen the point is that it may be old, so the row says that. Without
    // one, the reason itself is given.
    if (model.pollError())
        m_pollErrorText->setText(
            model.frame() ? QStringLiteral("Preview refresh failed. The last image remains visible.")
                          : QStringLiteral("Could not refresh preview: ") + *model.pollError());
    m_pollRetry->setEnabled(isIdle);

    // Running or stopped layout
    m_addressBar->setVisible(running);
    m_startPrompt->setVisible(!running);
    m_footer->setVisible(running);
    // An address of spaces only counts as empty, in line with the check in navigate().
    m_go->setEnabled(isIdle && !m_address->text().trimmed().isEmpty());
    // Reloading an empty address would only be refused before it is sent.
    m_reload->setEnabled(isIdle && state && state->url && !state->url->trimmed().isEmpty());
    m_stop->setEnabled(isIdle);
    // Both start buttons wait for a first state, because until then it is not known whether a
    // preview is already running.
    m_startBot->setEnabled(isIdle && state);
    m_startGuest->setEnabled(isIdle && state);

    // Take-over bar
    const bool takeoverShown = running && state->takeoverEnabled;
    m_takeoverBar->setVisible(takeoverShown);
    m_takeControl->setChecked(m_controlling);
    m_linkState->setVisible(m_controlling);
    m_takeoverControls->setVisible(m_controlling);
    const BrowserTakeoverModel &takeover = *m_takeover;
    m_linkState->setText(linkText(takeover));
    // Setting the text would move the cursor to the end, so it is done only when the model holds
    // something else than the field. During typing the two are equal and the cursor stays.
    if (m_typed->text() != takeover.text())
        m_typed->setText(takeover.text());
    // Not trimmed, unlike the address: a single space is valid input for a page.
    m_type->setEnabled(!takeover.busy() && !takeover.text().isEmpty());
    for (QPushButton *control : std::as_const(m_takeoverButtons))
        control->setEnabled(!takeover.busy());
    m_takeoverError->setVisible(takeover.error().has_value());
    m_takeoverError->setText(takeover.error().value_or(QString()));

    // Page image: the frame while one is on its way (a preview runs or opens) or still shown.
    m_frameRegion->setFrame(model.frame());
    const bool failed = model.error() || model.pollError();
    const bool opening = model.busy() == BrowserPreviewAction::start;
    // The last image keeps the region visible after a stop for as long as the model still holds
    // it. While a preview is opening, the region shows already, with its placeholder.
    const bool awaited = running || opening || m_frameRegion->hasImage();
    m_frameRegion->setVisible(awaited);
    m_empty->setVisible(!awaited);
    // A failure matters here only before the first state. Once it is known that no preview runs,
    // the page offers to open one even if the latest request failed.
    if (!state && failed)
        m_empty->setTexts(QStringLiteral("Page preview unavailable"),
                          QStringLiteral("Choose Retry to ask this teammate’s browser again."));
    else if (!state)
        m_empty->setTexts(QStringLiteral("Checking preview…"), QString());
    else
        m_empty->setTexts(QStringLiteral("No preview open"),
                          QStringLiteral("Choose Open preview to watch this teammate’s browser here. A guest "
                                         "preview keeps nothing once it closes."));
    // The spinner runs only while just an image is missing. During an action the status strip
    // already spins, and after a failure nothing is on its way.
    m_frameRegion->setPlaceholder(isIdle && !failed, failed ? QStringLiteral("Page preview unavailable")
                                                            : QStringLiteral("Waiting for a page image…"));
    // Both conditions are needed: m_controlling keeps its value while the bar is hidden, so on its
    // own it could leave the page clickable with no visible switch to turn it off.
    m_frameRegion->setLayerShown(takeoverShown && m_controlling,
                                 u"Click in "_qs + m_botName + u"’s browser"_qs);

    // Running footer
    m_pageTitle->setText(state && state->title && !state->title->isEmpty() ? *state->title
                                                                           : QStringLiteral("Current page"));
    m_pageUrl->setText(state && state->url ? *state->url : QStringLiteral("No address loaded"));
    // Empty without a state, and an empty value differs from both profiles, so neither button
    // would count as the current one. The footer is hidden in that case.
    const std::optional<BrowserPreviewProfile> profile = state ? std::optional(state->profile) : std::nullopt;
    m_profileBot->setEnabled(isIdle && profile != BrowserPreviewProfile::bot);
    m_profileGuest->setEnabled(isIdle && profile != BrowserPreviewProfile::guest);
}

void NativeBrowserPreviewView::navigate()
{
    const QString address = m_address->text().trimmed();
    // Return in the field gets here even while Go is disabled, so the empty case has to be caught
    // again.
    if (address.isEmpty())
        return;
    launch(m_model->navigate(address));
}

// The common way in for page clicks, keys and scrolling. An empty action is passed on as well, and
// the read after it still takes place.
void NativeBrowserPreviewView::act(std::optional<BrowserTakeoverAction> action)
{
    launch(actIn(m_takeover, m_model, std::move(action), false));
}

void NativeBrowserPreviewView::sendText()
{
    // No text is passed: the take-over model already has it from the typing field's edits. The
    // flag selects sendText() in actIn().
    launch(actIn(m_takeover, m_model, std::nullopt, true));
}

void NativeBrowserPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can repeat, for example when a minimised window is restored. The flag makes sure
    // that polling is started once for each time it was stopped.
    if (!m_polling && m_model) {
        m_polling = true;
        m_model->pollContinuously();
    }
}

void NativeBrowserPreviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The counterpart of showEvent(): clearing the flag lets the next show start polling again,
    // and a hide without an earlier start does nothing.
    if (m_polling && m_model) {
        m_polling = false;
        m_model->deactivate();
    }
}

void NativeBrowserPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Painted by hand from the appearance at each repaint, so the rows, which lie on top of it,
    // share one ground that follows a change of appearance.
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

} // namespace TarselMac

#include "moc_NativeBrowserPreviewView.cpp"
