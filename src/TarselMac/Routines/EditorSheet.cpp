/*
 * Builds the common frame of an editing sheet and routes its confirm button and Return key to the
 * subclass's save(). A subclass calls addCommonRows first, may add rows of its own to the returned
 * form, and then hands that form to addActionBar, which installs the sheet's layout. Both calls
 * must come before the sheet takes keys, since keyPressEvent uses the prompt and the confirm
 * button unchecked.
 */
#include "TarselMac/Routines/EditorSheet.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

// The prefix names the sheet and starts its controls' object names: "sheet" would give
// "sheet.name" and "sheet.confirm".
EditorSheet::EditorSheet(const QString &prefix, QWidget *parent)
    : QDialog(parent)
    , m_prefix(prefix)
{
    setObjectName(prefix);
    setWindowModality(Qt::WindowModal);
    // Closing destroys the sheet, so a pointer kept elsewhere must be a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
}

QFormLayout *EditorSheet::addCommonRows(const CommonRows &rows)
{
    auto *form = new QFormLayout;
    m_name = new QLineEdit(rows.name, this);
    m_name->setObjectName(m_prefix + QStringLiteral(".name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setPlaceholderText(rows.namePlaceholder);
    form->addRow(QStringLiteral("Name"), m_name);

    m_teammate = new QComboBox(this);
    m_teammate->setObjectName(m_prefix + QStringLiteral(".teammate"));
    AccessibleControls::nameChoice(m_teammate, QStringLiteral("Teammate"));
    for (const auto &bot : rows.teammates)
        m_teammate->addItem(bot.name, bot.id);
    // findData gives -1 when no teammate has this id, and index -1 leaves the box with no choice
    // instead of the first teammate.
    m_teammate->setCurrentIndex(m_teammate->findData(rows.botId));
    form->addRow(QStringLiteral("Teammate"), m_teammate);

    m_prompt = new QPlainTextEdit(rows.prompt, this);
    m_prompt->setObjectName(m_prefix + QStringLiteral(".prompt"));
    m_prompt->setAccessibleName(rows.promptTitle);
    // Tab moves on to the next control instead of typing a tab character into the prompt.
    m_prompt->setTabChangesFocus(true);
    if (rows.promptMinimumHeight > 0)
        m_prompt->setMinimumHeight(rows.promptMinimumHeight);
    inkPrompt();
    form->addRow(rows.promptTitle, m_prompt);
    return form;
}

void EditorSheet::addActionBar(QFormLayout *form, const QString &confirmTitle, int width)
{
    auto *bar = new QHBoxLayout;
    m_problem = PageKit::plainLabel(QString(), this, m_prefix + QStringLiteral(".problem"));
    ViewInk::setInk(m_problem, QColor(0xFF, 0x95, 0x00));
    m_cancel =
        PageKit::nonDefaultButton(QStringLiteral("Cancel"), m_prefix + QStringLiteral(".cancel"), this);
    m_confirm = PageKit::button(confirmTitle, m_prefix + QStringLiteral(".confirm"), this);
    m_confirm->setDefault(true);
    bar->addWidget(m_problem, 1);
    bar->addWidget(m_cancel);
    bar->addWidget(m_confirm);
    // A widget holds one top-level layout, so addActionBar may run only once for a sheet.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bar);
    // The height comes from the size hint, so this must follow the adding of the form and the bar.
    resize(width, sizeHint().height());
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The lambda calls the virtual save() at click time, which reaches the subclass's version.
    connect(m_confirm, &QPushButton::clicked, this, [this] { save(); });
}

// Sets a resolved colour that does not follow the appearance, so it must be called again after a
// change. Starting from the prompt's own palette keeps its other roles.
void EditorSheet::inkPrompt()
{
    QPalette promptPalette = m_prompt->palette();
    promptPalette.setColor(QPalette::Base, TarselAppearance::panel().resolve(this));
    m_prompt->setPalette(promptPalette);
}

void EditorSheet::keyPressEvent(QKeyEvent *event)
{
    // Return confirms only while the confirm button is enabled; Escape is "Cancel".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_prompt->hasFocus()) {
        if (m_confirm->isEnabled())
            save();
        // Accepted even when nothing was saved, so the key goes no further while the confirm
        // button is disabled.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace TarselMac
