#include "TarselMac/Routines/WebhooksView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"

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

QLabel *plainLabel(const QString &text, QWidget *parent, const QColor &color = QColor(), bool small = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
    }
    return label;
}

QMessageBox *confirmation(QWidget *parent, const QString &title, const QString &message,
                          const QString &action, const QString &name)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Webhooks"), title,
                                QMessageBox::NoButton, parent);
    box->setInformativeText(message);
    box->setObjectName(name);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *confirm = box->addButton(action, QMessageBox::DestructiveRole);
    confirm->setObjectName(name + QStringLiteral(".confirm"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(name + QStringLiteral(".cancel"));
    box->setDefaultButton(cancel);
    return box;
}

} // namespace

WebhooksView::WebhooksView(std::unique_ptr<WebhooksModel> model, RoutinesPageLinks links, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_links(std::move(links))
{
    setObjectName(QStringLiteral("webhooksView"));
    PageParts parts = PageParts::header(
        this, QStringLiteral("webhooks"), QStringLiteral("Webhooks"),
        QStringLiteral("A secret URL another service can call to start work on a teammate."),
        QStringLiteral("New webhook"));
    m_parts = parts;
    m_newWebhook = parts.create;
    QVBoxLayout *layout = parts.layout;

    m_banner = plainLabel(QString(), this, orange);
    m_banner->setObjectName(QStringLiteral("webhooks.banner"));
    m_banner->setWordWrap(true);
    m_banner->setContentsMargins(20, 0, 20, 8);
    layout->addWidget(m_banner);

    m_reveal = new SecretReveal(this);
    auto *revealBox = new QHBoxLayout;
    revealBox->setContentsMargins(20, 0, 20, 8);
    revealBox->addWidget(m_reveal);
    layout->addLayout(revealBox);

    m_parts.addNoticeAndContent(this, QStringLiteral("webhooks"), std::nullopt);
    m_noticeStrip = m_parts.noticeStrip;
    m_notice = m_parts.notice;
    m_content = m_parts.content;
    m_empty = m_parts.empty;
    m_list = m_parts.list;
    m_rows = m_parts.rows;
    QPushButton *dismiss = m_parts.dismiss;

    connect(m_newWebhook, &QPushButton::clicked, this, &WebhooksView::openEditor);
    connect(dismiss, &QPushButton::clicked, this, [this] { m_model->dismissNotice(); });
    connect(m_reveal, &SecretReveal::doneClicked, this, [this] { m_model->dismissSecret(); });
    connect(m_empty, &EmptyState::buttonClicked, this, [this] { m_model->load(); });
    m_listModel = std::make_unique<WebhookListModel>(
        m_model.get(), [this](const QString &botId) { return teammateName(botId); });
    // A changed webhook's row is made again: its parts hold the webhook they act on.
    m_rowWidgets = new RowWidgets(
        m_listModel.get(), m_rows, [this](int row) { return makeRow(m_listModel->at(row)); },
        [this](QWidget *, int row) { return makeRow(m_listModel->at(row)); }, this);
    for (auto signal : {&WebhooksModel::phaseChanged, &WebhooksModel::overviewChanged,
                        &WebhooksModel::noticeChanged, &WebhooksModel::revealedChanged})
        connect(m_model.get(), signal, this, &WebhooksView::showState);
    showState();
    m_model->load();
}

WebhooksView::~WebhooksView()
{
    if (m_editor)
        delete m_editor;
}

WebhookEditor *WebhooksView::editor() const
{
    return m_editor;
}

QString WebhooksView::teammateName(const QString &botId) const
{
    for (const auto &bot : m_links.teammates ? m_links.teammates() : QList<ZuzodozizOrir::Bot>())
        if (bot.id == botId)
            return bot.name;
    return QStringLiteral("Removed teammate");
}

void WebhooksView::showState()
{
    m_newWebhook->setEnabled(m_links.teammates && !m_links.teammates().isEmpty());
    const auto &overview = m_model->overview();
    const bool banner = overview && (!overview->ingress.available || overview->ingress.error);
    m_banner->setVisible(banner);
    if (banner)
        m_banner->setText(overview->ingress.error.value_or(
            QStringLiteral("The webhook listener isn’t running on this server.")));
    m_reveal->setVisible(m_model->revealed().has_value());
    if (const auto &revealed = m_model->revealed())
        m_reveal->show(*revealed);
    m_notice->setText(m_model->notice().value_or(QString()));
    m_noticeStrip->setVisible(m_model->notice().has_value());

    const auto &phase = m_model->phase();
    if (phase.kind == WebhooksModel::Phase::Kind::failed) {
        m_empty->show(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Webhooks unavailable"),
                      phase.message, QStringLiteral("Try again"));
        m_content->setCurrentIndex(1);
    } else if (phase.kind == WebhooksModel::Phase::Kind::loading) {
        m_content->setCurrentIndex(0);
    } else if (m_model->webhooks().isEmpty()) {
        m_empty->show(QStringLiteral("link"), QStringLiteral("No webhooks yet"),
                      QStringLiteral("Let a form, a repo or a calendar start work on a teammate."));
        m_content->setCurrentIndex(1);
    } else {
        m_content->setCurrentIndex(2);
    }
    // The switches follow the loaded state, also in rows that did not change (a flip the server refused).
    const QList<QWidget *> &rows = m_rowWidgets->widgets();
    for (int i = 0; i < rows.size(); ++i)
        if (auto *toggle = rows.at(i)->findChild<QCheckBox *>(QStringLiteral("webhookRow.switch")))
            toggle->setChecked(m_listModel->at(i).webhook.enabled);
}

void WebhooksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first showing follows the load that began with the view.
    if (std::exchange(m_shownBefore, true))
        m_model->load();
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
    if (m_follow)
        m_follow->stop();
}

void WebhooksView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_rowWidgets && m_parts.followAppearance(this))
        m_rowWidgets->updateAll();
}

void WebhooksView::teammatesChanged()
{
    m_newWebhook->setEnabled(m_links.teammates && !m_links.teammates().isEmpty());
    m_listModel->sync();
}

QWidget *WebhooksView::makeRow(const WebhookListRow &listed)
{
    const WebhookItem &webhook = listed.webhook;
    auto *row = new QWidget(m_list);
    row->setObjectName(QStringLiteral("webhookRow.") + webhook.id);
    auto *layout = new QVBoxLayout(row);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 6, 0, 6);
    auto *top = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *name = plainLabel(webhook.name, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *subtitle = plainLabel(listed.teammate + QStringLiteral(" · ") + webhook.statusLabel(), row,
                                TarselAppearance::secondaryInk().resolve(this), true);
    subtitle->setObjectName(QStringLiteral("webhookRow.subtitle"));
    titles->addWidget(name);
    titles->addWidget(subtitle);
    top->addLayout(titles, 1);
    auto *toggle = new SwitchCheckBox(row);
    toggle->setObjectName(QStringLiteral("webhookRow.switch"));
    toggle->setChecked(webhook.enabled);
    toggle->setAccessibleName((webhook.enabled ? QStringLiteral("Pause ") : QStringLiteral("Turn on ")) +
                              webhook.name);
    toggle->setEnabled(webhook.enabled || !webhook.verificationPending.value_or(false));
    auto *actions = new QToolButton(row);
    actions->setObjectName(QStringLiteral("webhookRow.actions"));
    actions->setAccessibleName(QStringLiteral("Actions for ") + webhook.name);
    ViewInk::setPaletteSymbol(actions, QStringLiteral("ellipsis.circle"));
    actions->setAutoRaise(true);
    actions->setPopupMode(QToolButton::InstantPopup);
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
    connect(test, &QAction::triggered, row, [model, webhook] { model->test(webhook); });
    connect(rotate, &QAction::triggered, row, [this, webhook] { confirmRotate(webhook); });
    connect(remove, &QAction::triggered, row, [this, webhook] { confirmDelete(webhook); });

    for (const WebhookAttemptItem &attempt : listed.attempts) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        const bool rejected = attempt.outcome == u"rejected";
        auto *icon = new QLabel(row);
        icon->setPixmap(SymbolRegistry::tintedPixmap(
            rejected ? QStringLiteral("xmark.circle") : QStringLiteral("arrow.down.circle"),
            rejected ? orange : TarselAppearance::secondaryInk().resolve(this), 14, devicePixelRatioF()));
        auto *label = plainLabel(attempt.outcomeLabel(), row, QColor(), true);
        label->setObjectName(QStringLiteral("attemptLine.outcome"));
        const QString time =
            LocaleDateText::dayMonthTime(QDateTime::fromMSecsSinceEpoch(qint64(attempt.receivedAt), Qt::UTC));
        line->addWidget(icon);
        line->addWidget(label);
        line->addWidget(plainLabel(time, row, TarselAppearance::secondaryInk().resolve(this), true));
        const auto detail = attempt.reason ? attempt.reason : attempt.eventName;
        if (detail)
            line->addWidget(plainLabel(*detail, row, TarselAppearance::secondaryInk().resolve(this), true),
                            1);
        line->addStretch();
        layout->addLayout(line);
    }
    return row;
}

void WebhooksView::openEditor()
{
    QList<ZuzodozizOrir::Bot> offered;
    for (const auto &bot : m_links.teammates ? m_links.teammates() : QList<ZuzodozizOrir::Bot>())
        if (!bot.hidden.value_or(false))
            offered.append(bot);
    if (m_editor)
        delete m_editor;
    m_editor = new WebhookEditor(m_model.get(), offered, this);
    m_editor->open();
}

void WebhooksView::confirmRotate(const WebhookItem &webhook)
{
    auto *box = confirmation(
        this, QStringLiteral("Make a new secret for ") + webhook.name + u'?',
        QStringLiteral("The current URL stops working at once. Update the service that calls it."),
        QStringLiteral("New secret"), QStringLiteral("webhooks.confirmRotate"));
    connect(box->findChild<QPushButton *>(QStringLiteral("webhooks.confirmRotate.confirm")),
            &QAbstractButton::clicked, this, [model = QPointer(m_model.get()), webhook] {
                if (model)
                    model->rotate(webhook);
            });
    box->open();
}

void WebhooksView::confirmDelete(const WebhookItem &webhook)
{
    auto *box = confirmation(this, QStringLiteral("Delete ") + webhook.name + u'?',
                             QStringLiteral("Calls to its URL will be refused."), QStringLiteral("Delete"),
                             QStringLiteral("webhooks.confirmDelete"));
    connect(box->findChild<QPushButton *>(QStringLiteral("webhooks.confirmDelete.confirm")),
            &QAbstractButton::clicked, this, [model = QPointer(m_model.get()), webhook] {
                if (model)
                    model->remove(webhook);
            });
    box->open();
}

} // namespace TarselMac

#include "moc_WebhooksView.cpp"
