/*
 * Collects a new webhook's name, task and teammate into a draft and asks the model to create it.
 * Edits pass through refresh(), which reads the form, shows the draft's problem and sets the
 * confirm button. save() starts a coroutine that closes the sheet on success or hands the form
 * back on failure.
 */
#include "TarselMac/Routines/WebhookEditor.h"

#include "TarselMac/Appearance/PageKit.h"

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
    : EditorSheet(QStringLiteral("webhookEditor"), parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("New webhook"));
    setAccessibleName(windowTitle());
    if (!teammates.isEmpty())
        m_draft.botId = teammates.first().id;

    QFormLayout *form =
        addCommonRows({QString(), QStringLiteral("New support ticket"), teammates, m_draft.botId,
                       QStringLiteral("What to do when it’s called"), QString()});
    form->addRow(QString(),
                 PageKit::wrappedLabel(QStringLiteral("It runs on this teammate’s own engine. You get "
                                                      "the URL once, right after creating it."),
                                       this));
    addActionBar(form, QStringLiteral("Create"), 480);

    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(m_teammate, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // The rows were filled before the signals were connected, so the first check is made by hand.
    refresh();
}

void WebhookEditor::readForm()
{
    m_draft.name = m_name->text();
    m_draft.prompt = m_prompt->toPlainText();
    // With no teammate selected the index is -1 and the id becomes empty.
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

void WebhookEditor::save()
{
    readForm();
    // Stops a second save while one runs, an incomplete draft, and a save after the model has
    // gone.
    if (m_saving || m_draft.problem() || !m_model)
        return;
    m_saving = true;
    refresh();
    saveIn(this, m_model, m_draft);
}

QCoro::Task<> WebhookEditor::saveIn(QPointer<WebhookEditor> self, QPointer<WebhooksModel> model,
                                    WebhookDraft draft)
{
    // Works on guarded pointers and its own draft, not on `this`: the sheet can be deleted while
    // the request runs. The task starts at once, so the model save() has just checked is still
    // there for this call.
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
