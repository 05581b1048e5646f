#include "TarselMac/Routines/WebhooksView.h"

#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Routines/EmptyState.h"
#include "TarselMac/Routines/SecretReveal.h"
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
#include <QToolButton>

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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = plainLabel(QStringLiteral("Webhooks"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(
        plainLabel(QStringLiteral("A secret URL another service can call to start work on a teammate."), this,
                   TarselAppearance::secondaryInk().resolve(this)));
    header->addLayout(titles, 1);
    m_newWebhook =
        new QPushButton(SymbolRegistry::icon(QStringLiteral("plus"), palette().buttonText().color()),
                        QStringLiteral("New webhook"), this);
    m_newWebhook->setObjectName(QStringLiteral("webhooks.new"));
    m_newWebhook->setAccessibleName(QStringLiteral("New webhook"));
    header->addWidget(m_newWebhook, 0, Qt::AlignTop);
    layout->addLayout(header);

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

    m_noticeStrip = new QWidget(this);
    auto *strip = new QHBoxLayout(m_noticeStrip);
    strip->setContentsMargins(20, 0, 20, 8);
    m_notice = plainLabel(QString(), m_noticeStrip);
    m_notice->setObjectName(QStringLiteral("webhooks.notice"));
    m_notice->setWordWrap(true);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), m_noticeStrip);
    dismiss->setObjectName(QStringLiteral("webhooks.dismissNotice"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setFlat(true);
    strip->addWidget(m_notice, 1);
    strip->addWidget(dismiss);
    layout->addWidget(m_noticeStrip);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    m_content = new QStackedWidget(this);
    m_content->addWidget(new QWidget(m_content)); // nothing loaded yet
    m_empty = new EmptyState(m_content);
    m_content->addWidget(m_empty);
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("webhooks.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(16, 6, 16, 6);
    m_rows->addStretch();
    scroll->setWidget(m_list);
    m_content->addWidget(scroll);
    layout->addWidget(m_content, 1);

    connect(m_newWebhook, &QPushButton::clicked, this, &WebhooksView::openEditor);
    connect(dismiss, &QPushButton::clicked, this, [this] { m_model->dismissNotice(); });
    connect(m_reveal, &SecretReveal::doneClicked, this, [this] { m_model->dismissSecret(); });
    connect(m_empty, &EmptyState::buttonClicked, this, [this] { m_model->load(); });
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
    syncRows();
}

void WebhooksView::syncRows()
{
    QHash<QString, Row> kept;
    int position = 0;
    for (const WebhookItem &webhook : m_model->webhooks()) {
        Row row = m_rowsById.take(webhook.id);
        const auto attempts = m_model->attempts(webhook.id, WebhooksModel::attemptsPerRow);
        const QString teammate = teammateName(webhook.botId);
        if (!row.widget || row.webhook != webhook || row.attempts != attempts || row.teammate != teammate) {
            delete row.widget;
            row = {makeRow(webhook), webhook, attempts, teammate};
        }
        // The switch follows the loaded state, also when the row itself did not change.
        if (auto *toggle = row.widget->findChild<QCheckBox *>(QStringLiteral("webhookRow.switch")))
            toggle->setChecked(webhook.enabled);
        m_rows->insertWidget(position++, row.widget);
        kept.insert(webhook.id, row);
    }
    for (const Row &gone : std::as_const(m_rowsById))
        delete gone.widget;
    m_rowsById = kept;
}

QWidget *WebhooksView::makeRow(const WebhookItem &webhook)
{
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
    auto *subtitle = plainLabel(teammateName(webhook.botId) + QStringLiteral(" · ") + webhook.statusLabel(),
                                row, TarselAppearance::secondaryInk().resolve(this), true);
    subtitle->setObjectName(QStringLiteral("webhookRow.subtitle"));
    titles->addWidget(name);
    titles->addWidget(subtitle);
    top->addLayout(titles, 1);
    auto *toggle = new QCheckBox(row);
    toggle->setObjectName(QStringLiteral("webhookRow.switch"));
    toggle->setChecked(webhook.enabled);
    toggle->setAccessibleName((webhook.enabled ? QStringLiteral("Pause ") : QStringLiteral("Turn on ")) +
                              webhook.name);
    toggle->setEnabled(webhook.enabled || !webhook.verificationPending.value_or(false));
    auto *actions = new QToolButton(row);
    actions->setObjectName(QStringLiteral("webhookRow.actions"));
    actions->setAccessibleName(QStringLiteral("Actions for ") + webhook.name);
    actions->setIcon(SymbolRegistry::icon(QStringLiteral("ellipsis.circle"), palette().buttonText().color()));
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
    connect(toggle, &QCheckBox::clicked, row, [model, webhook](bool on) { model->setEnabled(webhook, on); });
    connect(test, &QAction::triggered, row, [model, webhook] { model->test(webhook); });
    connect(rotate, &QAction::triggered, row, [this, webhook] { confirmRotate(webhook); });
    connect(remove, &QAction::triggered, row, [this, webhook] { confirmDelete(webhook); });

    for (const WebhookAttemptItem &attempt : m_model->attempts(webhook.id, WebhooksModel::attemptsPerRow)) {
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
