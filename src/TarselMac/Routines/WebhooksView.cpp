/*
 * Shows the account's webhooks and passes the user's actions to the model it owns. Data comes back
 * through the model's signals: showState() redraws the parts around the list from the model's
 * current state, while the list model and RowWidgets update the rows. Actions do not edit the rows
 * themselves; a row changes when the model's data does. While the view is on screen a timer keeps
 * asking the model for fresh data.
 */
#include "TarselMac/Routines/WebhooksView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Routines/EmptyState.h"
#include "TarselMac/Routines/PageParts.h"
#include "TarselMac/Routines/RowWidgets.h"
#include "TarselMac/Routines/SecretReveal.h"
#include "TarselMac/Routines/SwitchCheckBox.h"
#include "TarselMac/Routines/WebhookEditor.h"
#include "TarselMacCore/Dates/LocaleDateText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

const QColor orange(0xFF, 0x95, 0x00);

} // namespace

WebhooksView::WebhooksView(std::unique_ptr<WebhooksModel> model, RoutinesPageLinks links, QWidget *parent)
    : RoutinesPage(QStringLiteral("webhooksView"), std::move(links), parent)
    , m_model(std::move(model))
{
    // The order matters: wiring needs the widgets, showState() needs the row widgets made while
    // wiring, and loading comes last so that its signals find their slots connected.
    buildPage();
    wireModel();
    showState();
    m_model->load();
}

void WebhooksView::buildPage()
{
    m_parts = PageParts::header(
        this, QStringLiteral("webhooks"), QStringLiteral("Webhooks"),
        QStringLiteral("A secret URL another service can call to start work on a teammate."),
        QStringLiteral("New webhook"));
    QVBoxLayout *layout = m_parts.layout;

    // Between the header and the notice: the listener's banner and the new URL panel.
    m_banner = PageKit::wrappedLabel(QString(), this, QStringLiteral("webhooks.banner"));
    ViewInk::setInk(m_banner, orange);
    m_banner->setContentsMargins(20, 0, 20, 8);
    layout->addWidget(m_banner);

    m_reveal = new SecretReveal(this);
    auto *revealBox = new QHBoxLayout;
    revealBox->setContentsMargins(20, 0, 20, 8);
    revealBox->addWidget(m_reveal);
    layout->addLayout(revealBox);

    // Added after the banner and the panel, which places the notice and the list below them.
    m_parts.addNoticeAndContent(this, QStringLiteral("webhooks"), std::nullopt);
}

void WebhooksView::wireModel()
{
    connect(m_parts.create, &QPushButton::clicked, this, &WebhooksView::openEditor);
    connect(m_parts.dismiss, &QPushButton::clicked, this, [this] { m_model->dismissNotice(); });
    connect(m_reveal, &SecretReveal::doneClicked, this, [this] { m_model->dismissSecret(); });
    connect(m_parts.empty, &EmptyState::buttonClicked, this, [this] { m_model->load(); });
    // Made before showState() is connected below, because that slot reads both the list model and
    // the row widgets. The callback lets the list model look up a teammate's name from the page's
    // current fleet.
    m_listModel = std::make_unique<WebhookListModel>(
        m_model.get(), [this](const QString &botId) { return teammateName(botId); });
    // A changed webhook's row is made again: its parts hold the webhook they act on.
    m_rowWidgets = new RowWidgets(
        m_listModel.get(), m_parts.rows, [this](int row) { return makeRow(m_listModel->at(row)); },
        [this](QWidget *, int row) { return makeRow(m_listModel->at(row)); }, this);
    // One slot serves all four signals: it rereads the whole state, so it does not matter which
    // signal comes first or whether several follow one another.
    for (auto signal : {&WebhooksModel::phaseChanged, &WebhooksModel::overviewChanged,
                        &WebhooksModel::noticeChanged, &WebhooksModel::revealedChanged})
        connect(m_model.get(), signal, this, &WebhooksView::showState);
}

WebhooksView::~WebhooksView()
{
    // The sheet is a child of this view, and children are deleted after the members. Deleting it
    // here makes it go before m_model does.
    if (m_editor)
        delete m_editor;
}

WebhookEditor *WebhooksView::editor() const
{
    return m_editor;
}

void WebhooksView::showState()
{
    m_parts.create->setEnabled(anyTeammate());
    const auto &overview = m_model->overview();
    // No banner until an overview has arrived. After that an error is enough even if the listener
    // is available, and an unavailable listener without an error gets the standard sentence below.
    const bool banner = overview && (!overview->ingress.available || overview->ingress.error);
    m_banner->setVisible(banner);
    if (banner)
        m_banner->setText(overview->ingress.error.value_or(
            QStringLiteral("The webhook listener isn’t running on this server.")));
    // "Done" does not hide the panel directly: it has the model drop the secret, and the panel
    // goes when this line runs again with nothing revealed.
    m_reveal->setVisible(m_model->revealed().has_value());
    if (const auto &revealed = m_model->revealed())
        m_reveal->show(*revealed);
    m_parts.notice->setText(m_model->notice().value_or(QString()));
    m_parts.noticeStrip->setVisible(m_model->notice().has_value());

    const auto &phase = m_model->phase();
    // Failure and loading are checked before the empty list, so "No webhooks yet" is not shown for
    // a list that has yet to arrive. Page 1 serves both the failure and the empty list, page 0 the
    // loading state and page 2 the rows.
    if (phase.kind == WebhooksModel::Phase::Kind::failed) {
        m_parts.empty->show(QStringLiteral("exclamationmark.triangle"),
                            QStringLiteral("Webhooks unavailable"), phase.message,
                            QStringLiteral("Try again"));
        m_parts.content->setCurrentIndex(1);
    } else if (phase.kind == WebhooksModel::Phase::Kind::loading) {
        m_parts.content->setCurrentIndex(0);
    } else if (m_model->webhooks().isEmpty()) {
        m_parts.empty->show(QStringLiteral("link"), QStringLiteral("No webhooks yet"),
                            QStringLiteral("Let a form, a repo or a calendar start work on a teammate."));
        m_parts.content->setCurrentIndex(1);
    } else {
        m_parts.content->setCurrentIndex(2);
    }
    // The switches follow the loaded state, also in rows that did not change (a flip the server refused).
    const QList<QWidget *> &rows = m_rowWidgets->widgets();
    // RowWidgets keeps its list in the model's order, so index i is the same webhook in both.
    for (int i = 0; i < rows.size(); ++i)
        if (auto *toggle = rows.at(i)->findChild<QCheckBox *>(QStringLiteral("webhookRow.switch")))
            toggle->setChecked(m_listModel->at(i).webhook.enabled);
}

void WebhooksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor has already asked for the first load, so this one is for a later return to
    // the screen.
    if (shownAgain())
        m_model->load();
    // Made at the first show and reused afterwards; start() on a timer that is already running
    // just begins its interval again.
    if (!m_follow) {
        m_follow = new QTimer(this);
        m_follow->setInterval(followIntervalMs);
        connect(m_follow, &QTimer::timeout, this, [this] { m_model->refreshQuietly(); });
    }
    m_follow->start();
}

void WebhooksView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The timer does not exist until the view has been shown once.
    if (m_follow)
        m_follow->stop();
}

void WebhooksView::teammatesChanged()
{
    m_parts.create->setEnabled(anyTeammate());
    // Has the list model work out its rows again with the current names, so that rows whose
    // teammate was renamed are made again and the others keep their widgets.
    m_listModel->sync();
}

// Builds one row from scratch: titles, switch, menu and attempt lines. The handlers capture the
// webhook by value, so they do not rely on `listed` after the call, and the row is their context
// object, so the menu's connections end with it.
QWidget *WebhooksView::makeRow(const WebhookListRow &listed)
{
    const WebhookItem &webhook = listed.webhook;
    auto *row = new QWidget(m_parts.list);
    row->setObjectName(QStringLiteral("webhookRow.") + webhook.id);
    auto *layout = new QVBoxLayout(row);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 6, 0, 6);
    auto *top = new QHBoxLayout;
    top->addLayout(PageParts::rowTitles(webhook.name,
                                        listed.teammate + QStringLiteral(" · ") + webhook.statusLabel(),
                                        QStringLiteral("webhookRow.subtitle"), row),
                   1);
    QCheckBox *toggle =
        PageParts::rowSwitch(QStringLiteral("webhookRow.switch"), webhook.name, webhook.enabled, row);
    // A webhook that is off and still awaiting verification cannot be switched on, but one that is
    // on can be switched off whatever its verification state. A missing flag counts as not
    // pending.
    toggle->setEnabled(webhook.enabled || !webhook.verificationPending.value_or(false));
    QToolButton *actions = PageParts::rowActions(QStringLiteral("webhookRow.actions"), webhook.name, row);
    auto *menu = new QMenu(actions);
    QAction *test = menu->addAction(QStringLiteral("Send a test call"));
    QAction *rotate = menu->addAction(QStringLiteral("New secret…"));
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete…"));
    actions->setMenu(menu);
    top->addWidget(toggle, 0, Qt::AlignTop);
    top->addWidget(actions, 0, Qt::AlignTop);
    layout->addLayout(top);

    WebhooksModel *model = m_model.get();
    AccessibleControls::onToggled(
        toggle, row, [webhook] { return webhook.enabled; },
        [model, webhook](bool on) { model->setEnabled(webhook, on); });
    // A test call goes straight to the model, while the two actions that put the current URL out
    // of use ask for confirmation first.
    connect(test, &QAction::triggered, row, [model, webhook] { model->test(webhook); });
    connect(rotate, &QAction::triggered, row, [this, webhook] { confirmRotate(webhook); });
    connect(remove, &QAction::triggered, row, [this, webhook] { confirmDelete(webhook); });

    for (const WebhookAttemptItem &attempt : listed.attempts)
        addAttemptLine(layout, attempt, row);
    return row;
}

void WebhooksView::addAttemptLine(QVBoxLayout *layout, const WebhookAttemptItem &attempt, QWidget *row)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    // Outcomes other than "rejected" get the neutral arrow, including ones this code does not
    // know.
    const bool rejected = attempt.outcome == u"rejected";
    auto *icon = new QLabel(row);
    icon->setPixmap(SymbolRegistry::tintedPixmap(
        rejected ? QStringLiteral("xmark.circle") : QStringLiteral("arrow.down.circle"),
        rejected ? orange : TarselAppearance::secondaryInk().resolve(this), 14, devicePixelRatioF()));
    QLabel *label = PageKit::plainLabel(attempt.outcomeLabel(), row, QStringLiteral("attemptLine.outcome"));
    PageKit::scaleFont(label, 0.9);
    // The time is in milliseconds since the epoch: 60000 stands for 00:01 UTC on 1 January 1970.
    const QString time =
        LocaleDateText::dayMonthTime(QDateTime::fromMSecsSinceEpoch(qint64(attempt.receivedAt), Qt::UTC));
    line->addWidget(icon);
    line->addWidget(label);
    line->addWidget(PageParts::secondaryLine(time, row));
    // A reason takes precedence over the event's name; with neither, the line ends after the time.
    const auto detail = attempt.reason ? attempt.reason : attempt.eventName;
    if (detail)
        line->addWidget(PageParts::secondaryLine(*detail, row), 1);
    // Without a detail this takes the spare width and keeps the texts at the left; with one, the
    // detail's stretch of 1 claims that width.
    line->addStretch();
    layout->addLayout(line);
}

void WebhooksView::openEditor()
{
    // One sheet at a time: an earlier one goes with whatever was typed in it. If it was still
    // saving, its coroutine finds the sheet gone and ends without touching the new one.
    if (m_editor)
        delete m_editor;
    m_editor = new WebhookEditor(m_model.get(), offeredTeammates(), this);
    m_editor->open();
}

void WebhooksView::confirmRotate(const WebhookItem &webhook)
{
    QMessageBox *box = confirmation(
        QStringLiteral("Webhooks"), QStringLiteral("Make a new secret for ") + webhook.name + u'?',
        QStringLiteral("The current URL stops working at once. Update the service that calls it."),
        QStringLiteral("New secret"), QStringLiteral("webhooks.confirmRotate"), QStringLiteral("confirm"));
    // The button is found by the two names passed above joined with a dot, so
    // "webhooks.confirmRotate" and "confirm" must change together with this string. The webhook is
    // copied because open() returns at once, and the row that asked may be replaced before the
    // user answers.
    connect(box->findChild<QPushButton *>(QStringLiteral("webhooks.confirmRotate.confirm")),
            &QAbstractButton::clicked, this, [model = QPointer(m_model.get()), webhook] {
                if (model)
                    model->rotate(webhook);
            });
    box->open();
}

void WebhooksView::confirmDelete(const WebhookItem &webhook)
{
    QMessageBox *box =
        confirmation(QStringLiteral("Webhooks"), QStringLiteral("Delete ") + webhook.name + u'?',
                     QStringLiteral("Calls to its URL will be refused."), QStringLiteral("Delete"),
                     QStringLiteral("webhooks.confirmDelete"), QStringLiteral("confirm"));
    // Follows the same naming rule as confirmRotate(). The model is held by a guarded pointer, so
    // an answer that comes after it has gone does nothing.
    connect(box->findChild<QPushButton *>(QStringLiteral("webhooks.confirmDelete.confirm")),
            &QAbstractButton::clicked, this, [model = QPointer(m_model.get()), webhook] {
                if (model)
                    model->remove(webhook);
            });
    box->open();
}

} // namespace TarselMac

#include "moc_WebhooksView.cpp"
