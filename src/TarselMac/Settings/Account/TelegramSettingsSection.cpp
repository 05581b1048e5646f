/*
 * Shows the Telegram status held by an AccountExtrasModel and starts connecting, linking and
 * disconnecting through it. The constructor lays out the rows for the different stages, wires them
 * and calls refresh, which chooses the rows to show from the status, the error and the busy flag.
 * Refresh runs again when the model signals a change and when the token text changes. Connecting
 * is a coroutine that outlasts the click, so it works on guarded pointers and its own copy of the
 * token.
 */
#include "TarselMac/Settings/Account/TelegramSettingsSection.h"
#include "Platform/PlatformWords.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
namespace Kit = AccountSectionKit;

namespace {

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. The model and the field are guarded because either may be destroyed before the answer
// arrives. The field is emptied on success alone; after a failure the token stays there to be
// corrected or sent again.
QCoro::Task<> connectBot(QPointer<AccountExtrasModel> model, QString token, QPointer<QLineEdit> field)
{
    if (!model)
        co_return;
    auto connecting = model->connect(std::move(token));
    const bool connected = co_await std::move(connecting);
    if (connected && field)
        field->clear();
}

} // namespace

TelegramSettingsSection::TelegramSettingsSection(AccountExtrasModel *model, QWidget *parent)
    : QGroupBox(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("native-telegram"));
    Kit::setTitle(this, QStringLiteral("Telegram"));
    auto *column = new QVBoxLayout(this);

    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setMaximumHeight(8);
    progress->setAccessibleName(QStringLiteral("Loading Telegram status"));
    m_loading = progress;
    column->addWidget(m_loading);

    m_line = ViewInk::styledLabel({}, TextStyle::body, this, QStringLiteral("native-telegram-status"));
    m_line->setWordWrap(true);
    column->addWidget(m_line);

    column->addWidget(instructionRow());
    addTokenRows(column);
    column->addWidget(connectedRow());
    m_error = Kit::alert({}, ViewInk::systemOrange, this, QStringLiteral("native-telegram-error"));
    column->addWidget(m_error);
    // Wiring comes after the rows are built, since it connects to their widgets, and refresh comes
    // last to fill the empty labels and hide the rows that do not apply.
    wireModel();
    refresh();
}

// The command that links a Telegram account, with "Copy".
QWidget *TelegramSettingsSection::instructionRow()
{
    m_instructionRow = new QWidget(this);
    auto *instructionLine = new QHBoxLayout(m_instructionRow);
    instructionLine->setContentsMargins(0, 0, 0, 0);
    m_instruction = ViewInk::styledLabel({}, TextStyle::callout, m_instructionRow,
                                         QStringLiteral("native-telegram-instruction"));
    m_instruction->setWordWrap(true);
    // Selectable by mouse and keyboard, so the instruction can also be copied by hand.
    m_instruction->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    instructionLine->addWidget(m_instruction, 1);
    QPushButton *copy = Kit::button(QStringLiteral("Copy"), QStringLiteral("native-telegram-copy"),
                                    m_instructionRow, QStringLiteral("Copy the link command"));
    instructionLine->addWidget(copy);

    // Reads the code when clicked, so a renewed code is the one copied: a link code of abc123 puts
    // "/start abc123" on the clipboard. If the model, the status or the code is absent, the
    // clipboard is left as it was.
    connect(copy, &QPushButton::clicked, this, [this] {
        if (m_model && m_model->telegram() && m_model->telegram()->linkCode)
            QApplication::clipboard()->setText(QStringLiteral("/start ") + *m_model->telegram()->linkCode);
    });
    return m_instructionRow;
}

// No bot yet: the token field, what happens to the token, and "Connect".
void TelegramSettingsSection::addTokenRows(QVBoxLayout *column)
{
    m_token = new QLineEdit(this);
    m_token->setObjectName(QStringLiteral("native-telegram-token"));
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(QStringLiteral("Bot token from @BotFather"));
    m_token->setAccessibleName(QStringLiteral("Telegram bot token"));
    column->addWidget(m_token);

    // The note and "Connect" share a row widget, so refresh can hide them together, alongside the
    // token field.
    m_connectRow = new QWidget(this);
    auto *connectLine = new QHBoxLayout(m_connectRow);
    connectLine->setContentsMargins(0, 0, 0, 0);
    connectLine->addWidget(
        Kit::note(Platform::PlatformWords::local(QStringLiteral(
                      "Tarsel sends the token to your server once and doesn’t keep it on this Mac.")),
                  m_connectRow),
        1);
    m_connect = Kit::button(QStringLiteral("Connect"), QStringLiteral("native-telegram-connect"),
                            m_connectRow, QStringLiteral("Connect Telegram bot"));
    connectLine->addWidget(m_connect);
    column->addWidget(m_connectRow);
}

// A connected bot: "Show link code" and "Disconnect".
QWidget *TelegramSettingsSection::connectedRow()
{
    m_connectedRow = new QWidget(this);
    auto *connectedLine = new QHBoxLayout(m_connectedRow);
    connectedLine->setContentsMargins(0, 0, 0, 0);
    // Given no accessible name here because refresh changes the title and sets the name to match.
    m_linkCode = Kit::button(QStringLiteral("Show link code"), QStringLiteral("native-telegram-link-code"),
                             m_connectedRow);
    connectedLine->addWidget(m_linkCode);
    connectedLine->addStretch(1);
    QPushButton *disconnectButton =
        Kit::button(QStringLiteral("Disconnect"), QStringLiteral("native-telegram-disconnect"),
                    m_connectedRow, QStringLiteral("Disconnect Telegram bot"));
    connectedLine->addWidget(disconnectButton);

    connect(disconnectButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->disconnect();
    });
    return m_connectedRow;
}

// Needs the token field and both buttons to exist already. Typing triggers refresh so that
// "Connect" is enabled or disabled as the text changes. "Copy" and "Disconnect" are connected
// where their rows are built.
void TelegramSettingsSection::wireModel()
{
    // Return in the token field does nothing: only "Connect" sends it.
    connect(m_token, &QLineEdit::textChanged, this, &TelegramSettingsSection::refresh);
    // The text is read at the click, so later edits do not alter what is sent. The returned task
    // is not kept: a QCoro task starts at once and runs on by itself after its handle is dropped.
    connect(m_connect, &QPushButton::clicked, this,
            [this] { connectBot(m_model, m_token->text(), m_token); });
    connect(m_linkCode, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->linkCode();
    });
    connect(m_model, &AccountExtrasModel::changed, this, &TelegramSettingsSection::refresh);
}

void TelegramSettingsSection::refresh()
{
    if (!m_model)
        return;
    const std::optional<TelegramStatus> &status = m_model->telegram();
    const bool busy = m_model->busy();
    // Loading means that neither a status nor an error has arrived. An error without a status
    // hides the bar and leaves the error line as the only visible part.
    m_loading->setVisible(!status && !m_model->telegramError());
    m_line->setVisible(status.has_value());
    const std::optional<QString> instruction = status ? status->linkInstruction() : std::nullopt;
    m_instructionRow->setVisible(instruction.has_value());
    m_instruction->setText(instruction.value_or(QString()));
    const bool connected = status && status->connected;
    // Both conditions matter: while no status is known, neither the token rows nor the connected
    // row may show, since it is not yet clear which applies.
    m_token->setVisible(status && !connected);
    m_connectRow->setVisible(status && !connected);
    // Reads the field's present text, so the button stays off until the text passes the token
    // check and no operation is running.
    m_connect->setEnabled(!busy && TelegramRules::looksLikeBotToken(m_token->text()));
    m_connectedRow->setVisible(connected);
    // Disabling the row disables both of its buttons at once.
    m_connectedRow->setEnabled(!busy);
    // An absent linked value counts as not linked, so a connected bot still offers the link code
    // button. Once linked is true the button disappears and "Disconnect" remains.
    const bool linked = status && status->linked.value_or(false);
    m_linkCode->setVisible(connected && !linked);
    // With a code already present, the same button offers a replacement and its title says so.
    m_linkCode->setText(status && status->linkCode ? QStringLiteral("New code")
                                                   : QStringLiteral("Show link code"));
    m_linkCode->setAccessibleName(m_linkCode->text());
    // Without a status the old text is left in place, which does not show because the label was
    // hidden above.
    if (status) {
        m_line->setText(status->line());
        m_line->setAccessibleName(status->line());
    }
    // Set independently of the status, so an error can appear beneath a connected bot's rows as
    // well as on its own.
    m_error->setVisible(m_model->telegramError().has_value());
    m_error->setText(m_model->telegramError().value_or(QString()));
}

} // namespace TarselMac

#include "moc_TelegramSettingsSection.cpp"
