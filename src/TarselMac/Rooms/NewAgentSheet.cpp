/*
 * Collects an optional name and asks a FirstAgentModel to create an agent, with the widgets acting
 * as a view of that model. Typed text flows into the model, the footer's primary button starts the
 * creation or closes the sheet, and each change the model announces either accepts the dialog or
 * redraws the name field and footer. No outcome is kept in the sheet itself: refresh() works
 * everything out from the model's name, message and two progress flags.
 */
#include "TarselMac/Rooms/NewAgentSheet.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Rooms/RoomSheetFooter.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::FirstAgentModel;

NewAgentSheet::NewAgentSheet(TarselMacCore::FirstAgentLinks links, QWidget *parent)
    : QDialog(parent)
    , m_model(new FirstAgentModel(std::move(links), this))
{
    setObjectName(QStringLiteral("new-agent-sheet"));
    setWindowTitle(QStringLiteral("New agent"));
    setAccessibleName(windowTitle());
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once it closes, and the model goes with it as its child, so a
    // pointer to either must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 0);
    body->setSpacing(4);
    QLabel *title = ViewInk::styledLabel(windowTitle(), TextStyle::title2, this, QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    body->addWidget(title);
    QLabel *about = ViewInk::styledLabel(
        QStringLiteral("An agent is a teammate with its own conversation, memory and tools. It asks before "
                       "risky steps, and you approve here or on your phone. Once you have two, put them in a "
                       "room together."),
        TextStyle::callout, this, QStringLiteral("subtitle"));
    about->setWordWrap(true);
    ViewInk::setInk(about, TarselAppearance::secondaryInk().resolve(this));
    body->addWidget(about);
    body->addSpacing(12);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("new-agent-name"));
    m_name->setPlaceholderText(QStringLiteral("Name (optional)"));
    m_name->setAccessibleName(QStringLiteral("Agent name (optional)"));
    body->addWidget(m_name);
    column->addLayout(body);
    column->addStretch(1);

    m_footer = new RoomSheetFooter(this);
    column->addWidget(m_footer);
    // Drawn 420 by 230 at the body font: a larger font widens the sheet and makes it as tall as its
    // wrapped words need there, within the screen.
    QSize size(grownWithFont(420, font()), 230);
    // 230 is the least height before the screen limit: if the layout needs 270 at the chosen width
    // the sheet becomes 270 tall, and if it needs 200 it stays at 230.
    size.setHeight(std::max(size.height(), column->totalHeightForWidth(size.width())));
    // Without a parent the primary screen sets the limit, and with no screen at all the size stays
    // as computed.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    // textEdited fires for the user's typing only, so the setText() in refresh() does not come
    // back into the model as an edit.
    connect(m_name, &QLineEdit::textEdited, m_model, &FirstAgentModel::setName);
    connect(m_footer, &RoomSheetFooter::cancel, this, &QDialog::reject);
    connect(m_footer, &RoomSheetFooter::primary, this, &NewAgentSheet::primary);
    connect(m_model, &FirstAgentModel::changed, this, [this] {
        // The session has selected the new teammate's conversation: nothing is left to say here.
        if (m_model->hasCreated() && !m_model->message()) {
            accept();
            return;
        }
        refresh();
    });
    // The footer's primary button has no title until the first refresh passes it one.
    refresh();
}

// One button serves two stages: before creation it starts the request, and afterwards, when the
// sheet is still open because of a message, it only closes. Testing hasCreated() first is what
// keeps a second press from reaching create().
void NewAgentSheet::primary()
{
    if (m_model->hasCreated()) {
        accept();
        return;
    }
    m_model->create();
}

void NewAgentSheet::refresh()
{
    // The text is written only when it differs, because setText() moves the cursor to the end and
    // would disturb someone typing in the middle of the name.
    if (m_name->text() != m_model->name())
        m_name->setText(m_model->name());
    m_name->setReadOnly(m_model->isCreating() || m_model->hasCreated());
    // The flags give three looks. Idle shows "Create agent" with Cancel, creating adds the
    // progress bar and disables the button, and created with a message shows "Done" without
    // Cancel, since there is nothing left to call off.
    TarselMacCore::RoomSheetFooter footer;
    footer.hint = m_model->message();
    footer.isWarning = m_model->message().has_value();
    footer.isSaving = m_model->isCreating();
    footer.primaryDisabled = m_model->isCreating();
    footer.showsCancel = !m_model->hasCreated();
    footer.primaryTitle = m_model->hasCreated() ? QStringLiteral("Done") : QStringLiteral("Create agent");
    m_footer->show(footer);
}

} // namespace TarselMac

#include "moc_NewAgentSheet.cpp"
