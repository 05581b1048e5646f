#include "TarselMac/Conversation/ConversationHeader.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::ConversationChoice;

ConversationHeader::ConversationHeader(const ConversationChoice &choice, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("conversation-header"));
    setMinimumHeight(56);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = ViewInk::styledLabel(QString(), TextStyle::headline, this, QStringLiteral("name"));
    texts->addWidget(m_name);
    m_status = ViewInk::styledLabel(QString(), TextStyle::caption, this, QStringLiteral("status"));
    ViewInk::setInk(m_status, TarselAppearance::secondaryInk().resolve(this));
    texts->addWidget(m_status);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addLayout(texts);
    row->setAlignment(texts, Qt::AlignVCenter);
    row->addStretch(1);
    // A teammate's memory and activity sheets.
    m_memory = new QPushButton(QStringLiteral("Memory"), this);
    m_memory->setObjectName(QStringLiteral("native-bot-memory"));
    m_activity = new QPushButton(QStringLiteral("Activity"), this);
    m_activity->setObjectName(QStringLiteral("native-bot-activity"));
    for (QPushButton *button : {m_memory, m_activity}) {
        button->setAccessibleName(button->text());
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    connect(m_memory, &QPushButton::clicked, this, &ConversationHeader::memoryRequested);
    connect(m_activity, &QPushButton::clicked, this, &ConversationHeader::activityRequested);
    update(choice);
}

void ConversationHeader::update(const ConversationChoice &choice)
{
    const bool teammate = choice.kind == ConversationChoice::Kind::teammate;
    // The identity is replaced only when its look changes: a flower is drawn once for a colour and state.
    const std::pair<QString, bool> look =
        teammate ? std::pair{choice.bot.color, choice.bot.busy == true} : std::pair{QString(), false};
    if (!m_identity || m_flowerLook != (teammate ? std::optional(look) : std::nullopt)) {
        delete m_identity;
        if (teammate) {
            m_identity = new FlowerView(choice.bot.color, choice.bot.busy == true, -4, this);
            m_flowerLook = look;
        } else {
            m_identity = ViewInk::symbolLabel(QStringLiteral("person.3"),
                                              TarselAppearance::secondaryInk().resolve(this), 22, this);
            m_flowerLook.reset();
        }
        m_identity->setObjectName(QStringLiteral("identity"));
        m_identity->setFixedSize(28, 28);
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_identity);
    }
    m_name->setText(teammate ? choice.bot.name : choice.room.name);
    m_status->setText(teammate ? TarselMacCore::ConversationRules::teammateStatusLine(choice.bot)
                               : QString());
    m_status->setVisible(teammate);
    m_memory->setVisible(teammate);
    m_activity->setVisible(teammate);
    if (teammate) {
        m_memory->setToolTip(u"See and edit what " + choice.bot.name + u" remembers");
        m_activity->setToolTip(u"Why " + choice.bot.name +
                               u" did what it did, and every permission it asked for");
    }
}

void ConversationHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

} // namespace TarselMac
