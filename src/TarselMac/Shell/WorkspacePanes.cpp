#include "TarselMac/Shell/WorkspacePanes.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::PaletteItem;

namespace {

// An empty pane that says which feature will fill it.
void namePane(QWidget *pane, const char *objectName, const QString &accessibleName)
{
    pane->setObjectName(QLatin1String(objectName));
    pane->setAccessibleName(accessibleName);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
}

} // namespace

EmptyStateView::EmptyStateView(const QString &title, const QString &symbol, const QString &description,
                               QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch();
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    layout->addWidget(ViewInk::symbolLabel(symbol, secondary, 40, this), 0, Qt::AlignHCenter);
    QLabel *heading =
        ViewInk::styledLabel(title, TextStyle::title3, this, QStringLiteral("emptyState.title"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    if (!description.isEmpty()) {
        QLabel *text = ViewInk::styledLabel(description, TextStyle::callout, this,
                                            QStringLiteral("emptyState.description"));
        ViewInk::setInk(text, secondary);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addStretch();
}

DeliverablesLibraryView::DeliverablesLibraryView(TarselMacCore::LiveSessionModel *,
                                                 TarselMacCore::DeliverableLibraryModel *, QWidget *parent)
    : QWidget(parent)
{
    namePane(this, "deliverablesLibrary", QStringLiteral("Deliverables"));
}

LiveTodayView::LiveTodayView(const TarselMacCore::ZerezuvAccount &, QWidget *parent)
    : QWidget(parent)
{
    namePane(this, "liveToday", QStringLiteral("Today"));
}

NativeAssistantConversationView::NativeAssistantConversationView(const TarselMacCore::ZerezuvAccount &,
                                                                 TarselMacCore::LiveSessionModel *, bool,
                                                                 QWidget *parent)
    : QWidget(parent)
{
    namePane(this, "nativeAssistantConversation", QStringLiteral("Ask Tarsel"));
}

NativeBrowserPreviewView::NativeBrowserPreviewView(const TarselMacCore::ZerezuvAccount &,
                                                   const QString &botId, const QString &botName,
                                                   QWidget *parent)
    : QWidget(parent)
{
    namePane(this, "nativeBrowserPreview", botName);
    setProperty("botId", botId);
}

ConversationStandIn::ConversationStandIn(TarselMacCore::LiveSessionModel *live, QWidget *parent)
    : QWidget(parent)
    , m_live(live)
{
    namePane(this, "liveConversation", QStringLiteral("Conversation"));
    m_title =
        ViewInk::styledLabel(QString(), TextStyle::headline, this, QStringLiteral("liveConversation.title"));
    m_title->setContentsMargins(16, 12, 16, 12);
    layout()->addWidget(m_title);
    static_cast<QVBoxLayout *>(layout())->addStretch();
    QObject::connect(live, &TarselMacCore::LiveSessionModel::changed, this, &ConversationStandIn::refresh);
    refresh();
}

void ConversationStandIn::refresh()
{
    QString name;
    const std::optional<QString> &thread = m_live->selectedThreadId();
    if (thread) {
        for (const ZuzodozizOrir::Bot &bot : m_live->fleet().bots) {
            if (bot.threadId == *thread) {
                name = bot.name;
                break;
            }
        }
        if (name.isEmpty()) {
            for (const ZuzodozizOrir::Room &room : m_live->fleet().groups) {
                if (room.threadId == *thread) {
                    name = room.name;
                    break;
                }
            }
        }
    }
    m_title->setText(name);
}

WorkbenchInspectorStandIn::WorkbenchInspectorStandIn(const QUuid &browserRevision, QWidget *parent)
    : QWidget(parent)
{
    namePane(this, "workbenchInspector", QStringLiteral("Inspector"));
    setProperty("browserRevision", browserRevision);
}

CommandPaletteView::CommandPaletteView(QList<PaletteItem> items,
                                       std::function<void(const PaletteItem &)> onItem,
                                       std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_items(std::move(items))
    , m_onItem(std::move(onItem))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("commandPalette"));
    setWindowTitle(QStringLiteral("Go to or Search"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(580, 420);
    auto *layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("commandPalette.search"));
    m_search->setPlaceholderText(QStringLiteral("Go to or search"));
    layout->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("commandPalette.list"));
    layout->addWidget(m_list, 1);
    QObject::connect(m_search, &QLineEdit::textChanged, this, &CommandPaletteView::filter);
    QObject::connect(m_search, &QLineEdit::returnPressed, this,
                     [this] { choose(qMax(0, m_list->currentRow())); });
    QObject::connect(m_list, &QListWidget::itemActivated, this,
                     [this](QListWidgetItem *item) { choose(m_list->row(item)); });
    filter(QString());
}

void CommandPaletteView::filter(const QString &text)
{
    m_list->clear();
    const QString query = text.trimmed();
    for (int i = 0; i < m_items.size(); ++i) {
        const PaletteItem &item = m_items[i];
        if (!query.isEmpty() && !item.title.contains(query, Qt::CaseInsensitive))
            continue;
        auto *row = new QListWidgetItem(item.title + QStringLiteral("\n") + item.subtitle, m_list);
        row->setData(Qt::UserRole, i);
        row->setData(Qt::AccessibleTextRole, item.title);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void CommandPaletteView::choose(int index)
{
    QListWidgetItem *row = m_list->item(index);
    if (!row || m_closed)
        return;
    const PaletteItem item = m_items.value(row->data(Qt::UserRole).toInt());
    m_closed = true;
    if (m_onItem)
        m_onItem(item);
    if (m_onClose)
        m_onClose();
}

void CommandPaletteView::reject()
{
    if (!m_closed) {
        m_closed = true;
        if (m_onClose)
            m_onClose();
    }
    QDialog::reject();
}

} // namespace TarselMac
