#include "TarselMac/Routines/WebhookEditor.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/TarselAppearance.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace TarselMac {

using namespace TarselMacCore;

WebhookEditor::WebhookEditor(WebhooksModel *model, QList<ZuzodozizOrir::Bot> teammates, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("webhookEditor"));
    setWindowTitle(QStringLiteral("New webhook"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    if (!teammates.isEmpty())
        m_draft.botId = teammates.first().id;

    auto *form = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("webhookEditor.name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("New support ticket"));
    form->addRow(QStringLiteral("Name"), m_name);
    m_teammate = new QComboBox(this);
    m_teammate->setObjectName(QStringLiteral("webhookEditor.teammate"));
    AccessibleControls::nameChoice(m_teammate, QStringLiteral("Teammate"));
    for (const auto &bot : teammates)
        m_teammate->addItem(bot.name, bot.id);
    form->addRow(QStringLiteral("Teammate"), m_teammate);
    m_prompt = new QPlainTextEdit(this);
    m_prompt->setObjectName(QStringLiteral("webhookEditor.prompt"));
    m_prompt->setAccessibleName(QStringLiteral("What to do when it’s called"));
    m_prompt->setTabChangesFocus(true);
    QPalette promptPalette = m_prompt->palette();
    promptPalette.setColor(QPalette::Base, TarselAppearance::panel().resolve(this));
    m_prompt->setPalette(promptPalette);
    form->addRow(QStringLiteral("What to do when it’s called"), m_prompt);
    auto *note = new QLabel(
        QStringLiteral(
            "It runs on this teammate’s own engine. You get the URL once, right after creating it."),
        this);
    note->setWordWrap(true);
    form->addRow(QString(), note);

    auto *bar = new QHBoxLayout;
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("webhookEditor.problem"));
    m_problem->setTextFormat(Qt::PlainText);
    QPalette orange = m_problem->palette();
    orange.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
    m_problem->setPalette(orange);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("webhookEditor.cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    m_confirm = new QPushButton(QStringLiteral("Create"), this);
    m_confirm->setObjectName(QStringLiteral("webhookEditor.confirm"));
    m_confirm->setAccessibleName(m_confirm->text());
    m_confirm->setDefault(true);
    bar->addWidget(m_problem, 1);
    bar->addWidget(cancel);
    bar->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bar);
    resize(480, sizeHint().height());

    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(m_teammate, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &WebhookEditor::save);
    refresh();
}

void WebhookEditor::readForm()
{
    m_draft.name = m_name->text();
    m_draft.prompt = m_prompt->toPlainText();
    m_draft.botId = m_teammate->currentIndex() >= 0 ? m_teammate->currentData().toString() : QString();
}

void WebhookEditor::refresh()
{
    readForm();
    const auto problem = m_draft.problem();
    m_problem->setText(problem.value_or(QString()));
    m_confirm->setEnabled(!problem && !m_saving);
    m_confirm->setText(m_saving ? QStringLiteral("Creating…") : QStringLiteral("Create"));
}

void WebhookEditor::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_prompt->hasFocus()) {
        if (m_confirm->isEnabled())
            save();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WebhookEditor::save()
{
    readForm();
    if (m_saving || m_draft.problem() || !m_model)
        return;
    m_saving = true;
    refresh();
    saveIn(this, m_model, m_draft);
}

QCoro::Task<> WebhookEditor::saveIn(QPointer<WebhookEditor> self, QPointer<WebhooksModel> model,
                                    WebhookDraft draft)
{
    auto creating = model->create(std::move(draft));
    const bool created = co_await std::move(creating);
    if (!self)
        co_return;
    self->m_saving = false;
    if (created)
        self->accept();
    else
        self->refresh();
}

} // namespace TarselMac

#include "moc_WebhookEditor.cpp"
