/*
 * Lets the user delete the account by typing its e-mail, pressing a button and confirming in a
 * dialog. The button is enabled from the typed text and the model's busy flag, which are checked
 * again whenever either source signals a change. Confirming starts a coroutine that sends the
 * typed text to the model and waits. Success empties the field and runs the caller's callback,
 * while a failure text is stored in the model, from where the redraw takes it.
 */
#include "TarselMac/Settings/Account/DeleteAccountSection.h"
#include "Platform/PlatformWords.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

namespace {

// Weak pointers and a copied callback are passed by value so that they stay usable across the
// wait, even if the section is closed meanwhile.
QCoro::Task<> deleteAccount(QPointer<AccountExtrasModel> model, QPointer<QLineEdit> field,
                            std::function<void()> onDeleted)
{
    if (!model || !field)
        co_return;
    // The text is read when the dialog is confirmed, not when the button was clicked.
    auto deleting = model->deleteAccount(field->text());
    const AccountDeletionResult result = co_await std::move(deleting);
    if (result.kind == AccountDeletionResult::Kind::deleted) {
        // Tested again because the field may have been destroyed during the wait. Clearing a
        // filled field emits textChanged, so the button's state is updated before the callback
        // runs.
        if (field)
            field->clear();
        if (onDeleted)
            onDeleted();
    } else if (model) {
        // Stored in the model and not written to the label, because refresh overwrites the label
        // with the model's message.
        model->setDeletionMessage(result.text);
    }
}

} // namespace

DeleteAccountSection::DeleteAccountSection(AccountExtrasModel *model, std::function<void()> onDeleted,
                                           QWidget *parent)
    : QGroupBox(parent)
    , m_model(model)
    , m_onDeleted(std::move(onDeleted))
{
    setObjectName(QStringLiteral("native-delete-account"));
    Kit::setTitle(this, QStringLiteral("Delete account"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(
        Kit::note(QStringLiteral("Deletes your Tarsel account and, on the server, its teammates, "
                                 "rooms, keys and Telegram link. This can’t be undone."),
                  this, {}, TextStyle::callout));
    m_typed = new QLineEdit(this);
    m_typed->setObjectName(QStringLiteral("native-delete-account-email"));
    m_typed->setPlaceholderText(QStringLiteral("Type your account email to confirm"));
    m_typed->setAccessibleName(QStringLiteral("Account email confirmation"));
    // Only a hint to input methods; it does not check what is typed.
    m_typed->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_typed);
    auto *row = new QHBoxLayout;
    m_message = Kit::alert({}, ViewInk::systemOrange, this, QStringLiteral("native-delete-account-message"));
    row->addWidget(m_message, 1);
    m_delete =
        Kit::button(QStringLiteral("Delete account…"), QStringLiteral("native-delete-account-button"), this);
    row->addWidget(m_delete);
    column->addLayout(row);

    connect(m_typed, &QLineEdit::textChanged, this, &DeleteAccountSection::refresh);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // The callback holds the model and the field weakly and does not capture the section,
        // because the dialog is owned by the window and may outlast it.
        Kit::confirm(
            this, QStringLiteral("native-delete-account-confirm"),
            QStringLiteral("Delete your Tarsel account?"),
            Platform::PlatformWords::local(QStringLiteral(
                "Everything on the server for this account is removed. You’ll be signed out on this Mac.")),
            QStringLiteral("Delete account"),
            [model = m_model, field = QPointer(m_typed), onDeleted = m_onDeleted] {
                deleteAccount(model, field, onDeleted);
            });
    });
    connect(model, &AccountExtrasModel::changed, this, &DeleteAccountSection::refresh);
    refresh();
}

void DeleteAccountSection::refresh()
{
    if (!m_model)
        return;
    // The typed text is the only account detail given to this check, as the second argument is
    // empty.
    m_delete->setEnabled(!m_model->busy() && AccountDeletionRules::confirms(m_typed->text(), std::nullopt));
    m_message->setVisible(m_model->deletionMessage().has_value());
    m_message->setText(m_model->deletionMessage().value_or(QString()));
}

} // namespace TarselMac

#include "moc_DeleteAccountSection.cpp"
