/*
 * Draws the card as a child widget stretched over its parent and keeps it in line with the model.
 * The decision to show is not made here: redraw() reads the decision, the wording and the state of
 * the attempt from the model and puts them into the labels and buttons. It runs on the model's
 * changed signal, on a resize of the parent and on a palette change. Clicks, Return and Escape go
 * the other way, into the model, whose signal brings the outcome back to redraw(). Changes of
 * account and of application state go through refreshForKey(), which starts an asynchronous read
 * without waiting for it.
 */
#include "TarselMac/Drive/DriveConnectStepOverlay.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Drive/MacDriveConnectStepModel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace TarselMac {

using TarselMacCore::DriveConnectStepModel;

namespace {

// The card's panel: the window colour of the appearance in a rounded rectangle.
class CardPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is read at paint time, so an update() is enough after a change of appearance. The
    // corners outside the rounded shape stay unpainted and let the backdrop through.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
    }

private:
    static constexpr double cornerRadius = 16;
};

} // namespace

DriveConnectStepOverlay::DriveConnectStepOverlay(MacDriveConnectStepModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_active(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    setObjectName(QStringLiteral("driveConnectStep"));
    // The model now lives as long as the overlay, which is what the plain m_model pointer relies
    // on.
    m_model->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    // It holds the keyboard while it shows: a screen reader arriving on it hears what it is.
    setAccessibleName(QStringLiteral("Connect Google Drive"));

    m_card = new CardPanel(this);
    m_card->setObjectName(QStringLiteral("driveStep.card"));
    m_card->setFixedWidth(cardWidth);
    m_card->setAccessibleName(QStringLiteral("Connect Google Drive"));
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    // 0.33 * 255 is 84.15, cut to an alpha of 84.
    shadow->setColor(QColor(0, 0, 0, int(0.33 * 255)));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    m_card->setGraphicsEffect(shadow);

    auto *rows = new QVBoxLayout(m_card);
    rows->setContentsMargins(24, 24, 24, 24);
    rows->setSpacing(14);
    m_title = PageKit::wrappedLabel({}, m_card, QStringLiteral("driveStep.title"));
    QFont titleFont = textStyleFont(TextStyle::title2, font());
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_body = PageKit::wrappedLabel({}, m_card, QStringLiteral("driveStep.body"));
    m_stays = PageKit::wrappedLabel({}, m_card, QStringLiteral("driveStep.stays"));
    m_stays->setFont(textStyleFont(TextStyle::callout, font()));
    m_message = PageKit::wrappedLabel({}, m_card, QStringLiteral("driveStep.message"));
    m_message->setFont(textStyleFont(TextStyle::callout, font()));
    for (QLabel *label : {m_title, m_body, m_stays, m_message})
        rows->addWidget(label);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_skip = new QPushButton(QStringLiteral("Not now"), m_card);
    m_skip->setObjectName(QStringLiteral("driveStep.skip"));
    m_skip->setAccessibleName(QStringLiteral("Not now"));
    m_skip->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_card);
    m_cancel->setObjectName(QStringLiteral("driveStep.cancel"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_cancel->setAutoDefault(false);
    m_connect = new QPushButton(m_card);
    m_connect->setObjectName(QStringLiteral("driveStep.connect"));
    m_connect->setDefault(true);
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    rows->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, m_model, &MacDriveConnectStepModel::skip);
    connect(m_cancel, &QPushButton::clicked, m_model, &MacDriveConnectStepModel::cancelAttempt);
    connect(m_connect, &QPushButton::clicked, m_model, &MacDriveConnectStepModel::connect);
    connect(m_model, &MacDriveConnectStepModel::changed, this, &DriveConnectStepOverlay::redraw);
    // Inactive, hidden and suspended all count as not active, so moving between them starts no
    // read; only crossing into or out of the active state does.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (active == m_active)
            return;
        m_active = active;
        refreshForKey();
    });

    if (parent) {
        // A child is not told when its parent is resized, hence the filter. It sees later resizes
        // only, so the present size is taken over here.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // A child that is not explicitly hidden would appear together with its parent. redraw() needs
    // all the widgets above and shows the overlay only if the step asks for it.
    hide();
    redraw();
    refreshForKey();
}

void DriveConnectStepOverlay::setAccount(std::optional<TarselMacCore::ZerezuvAccount> account)
{
    if (account == m_account && m_refreshedOnce)
        return;
    m_account = std::move(account);
    refreshForKey();
}

void DriveConnectStepOverlay::refreshForKey()
{
    m_refreshedOnce = true;
    // The coroutine runs up to its first suspension inside this call, so the model's changed
    // signal has already caused one redraw() when it returns.
    auto refreshing = m_model->refresh(m_account);
    Q_UNUSED(refreshing); // runs on; the step's answer redraws the card
}

// Sets everything from the model each time, so it can be called repeatedly. Texts and visibility
// come before adjustSize(), because the card's height follows from them, and the move comes after
// it, because centring needs the final size.
void DriveConnectStepOverlay::redraw()
{
    const DriveConnectStepModel *step = m_model->step();
    const bool shows = step->decision().isShown();
    const bool skippable = step->decision().isSkippable();
    const auto copy = step->copy();
    m_title->setText(copy.title);
    m_body->setText(copy.body);
    m_stays->setText(copy.stays);
    // The labels take the ink of the appearance the window now draws in.
    for (QLabel *label : {m_title, m_body, m_message}) {
        QPalette ink = label->palette();
        // A colour set on a label no longer follows the parent's palette, so it has to be set
        // again after each change of appearance. Setting it on the labels raises no PaletteChange
        // on the overlay, so redraw() does not call itself.
        ink.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        label->setPalette(ink);
    }
    QPalette secondary = m_stays->palette();
    secondary.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(this));
    m_stays->setPalette(secondary);
    m_message->setText(step->message().value_or(QString()));
    // A hidden label takes no room in the layout, so the card shrinks when there is no message.
    m_message->setVisible(step->message().has_value());
    m_skip->setVisible(skippable);
    m_cancel->setVisible(m_model->awaitsBrowser());
    m_connect->setText(step->connecting() ? QStringLiteral("Opening Google\u2026")
                                          : QStringLiteral("Connect Google Drive"));
    m_connect->setAccessibleName(m_connect->text());
    m_connect->setEnabled(!step->connecting());
    m_card->update();
    m_card->adjustSize();
    // In a window 1000 wide the card of 440 starts at 280. A card 360 high in a window 300 high
    // would start at -30; the floor of 0 keeps its title in view.
    m_card->move((width() - m_card->width()) / 2, qMax(0, (height() - m_card->height()) / 2));
    // Raising and focusing happen only when the visibility has to change, so a redraw of a card
    // already on screen does not pull the focus off its buttons.
    if (shows != isVisible()) {
        setVisible(shows);
        if (shows) {
            raise();
            setFocus(Qt::OtherFocusReason);
        }
    }
    // The backdrop's darkness depends on the decision, which can change while the card stays up.
    update();
}

bool DriveConnectStepOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        redraw();
    }
    return QWidget::eventFilter(watched, event);
}

void DriveConnectStepOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The alpha is 51 for a step that can be skipped and 114 for one that cannot.
    const double opacity = m_model->step()->decision().isSkippable() ? skippableBackdrop : requiredBackdrop;
    painter.fillRect(rect(), QColor(0, 0, 0, int(opacity * 255)));
}

// The backdrop takes every click, so nothing reaches the window below it.
void DriveConnectStepOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void DriveConnectStepOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void DriveConnectStepOverlay::keyPressEvent(QKeyEvent *event)
{
    // Escape stands for "Not now". When the step cannot be skipped that button is hidden, and the
    // key is swallowed without effect.
    if (event->key() == Qt::Key_Escape) {
        if (m_skip->isVisible())
            m_skip->click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The button is disabled while an attempt runs, so Return cannot start a second one.
        if (m_connect->isEnabled())
            m_connect->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The card's panel and secondary ink follow a change of appearance.
void DriveConnectStepOverlay::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        redraw();
    QWidget::changeEvent(event);
}

} // namespace TarselMac

#include "moc_DriveConnectStepOverlay.cpp"
