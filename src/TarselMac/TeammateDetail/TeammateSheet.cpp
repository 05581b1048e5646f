/*
 * Opens the activity and memory views of one teammate as window-modal sheets. Each opener first
 * needs a session root, then creates a sheet that deletes itself on close, the models for the bot
 * and the view that shows them, hands the view to the sheet and opens it. Callbacks given to the
 * views hold only guarded pointers, because the sheet or the window can be gone by the time they
 * run.
 */
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMac/TeammateDetail/BotActivityView.h"
#include "TarselMac/TeammateDetail/BotMemoryView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include "TarselMac/Appearance/TextStyle.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

TeammateSheet::TeammateSheet(const QString &objectName, QSize size, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    // Qt deletes the closed sheet through deleteLater(), so a button inside the content can close
    // it and still return from its handler.
    setAttribute(Qt::WA_DeleteOnClose);
    // Drawn for the body font: a larger font gets a larger sheet, within the screen.
    QSize grown(grownWithFont(size.width(), font()), grownWithFont(size.height(), font()));
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        grown = grown.boundedTo(screen->availableGeometry().size());
    resize(grown);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void TeammateSheet::setContent(QWidget *content)
{
    m_content = content;
    layout()->addWidget(content);
    // Title and minimum size are read once, so the content must have set both before it is passed
    // in.
    setWindowTitle(content->accessibleName());
    setMinimumSize(content->minimumSize());
}

TeammateSheet *TeammateSheets::openActivity(LiveSessionModel *live, const ZuzodozizOrir::Bot &bot,
                                            QWidget *parent)
{
    const std::shared_ptr<SessionRoot> root = live ? live->sessionRoot() : nullptr;
    if (!root)
        return nullptr;
    auto *sheet = new TeammateSheet(QStringLiteral("activity-sheet"), QSize(640, 560), parent);
    QPointer<TeammateSheet> guard(sheet);
    BotActivityView::Actions actions;
    actions.close = [guard] {
        if (guard)
            guard->close();
    };
    // The conversation shows in the window the sheet belongs to.
    actions.openThread = [window = QPointer(LiveWindowState::of(parent))](const QString &threadId) {
        if (window)
            window->reveal(threadId);
    };
    auto *model = new BotActivityModel(bot.id, SessionRoot::botActivity(root));
    sheet->setContent(
        new BotActivityView(bot.name, model, BotActivityView::Tab::why, std::move(actions), false, sheet));
    // open() returns at once and the sheet deletes itself on close, so a caller that keeps the
    // returned pointer has to guard it.
    sheet->open();
    return sheet;
}

TeammateSheet *TeammateSheets::openMemory(LiveSessionModel *live, const ZuzodozizOrir::Bot &bot,
                                          QWidget *parent)
{
    const std::shared_ptr<SessionRoot> root = live ? live->sessionRoot() : nullptr;
    if (!root)
        return nullptr;
    auto *sheet = new TeammateSheet(QStringLiteral("memory-sheet"), QSize(600, 620), parent);
    QPointer<TeammateSheet> guard(sheet);
    const std::shared_ptr<const BotMemoryClient> client = SessionRoot::botMemory(root);
    auto *model = new BotMemoryModel(bot.id, client);
    // One client backs both models and fills two parameters of this one, so the facts and the
    // memory text go through the same object.
    auto *facts = new MemoryFactsModel(bot.id, client, client);
    sheet->setContent(new BotMemoryView(
        bot.name, model, facts, BotMemoryView::Section::facts,
        [guard] {
            if (guard)
                guard->close();
        },
        false, sheet));
    sheet->open();
    return sheet;
}

} // namespace TarselMac

#include "moc_TeammateSheet.cpp"
