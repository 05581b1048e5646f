#include "TarselMac/Shell/TarselBotHome.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMacCore/Shell/AppMode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace TarselMac {

TarselBotHomePlaceholder::TarselBotHomePlaceholder(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tarsel-bot-home"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(10);
    layout->addStretch();
    auto *flower = new FlowerView(std::nullopt, false, -4, this);
    flower->setFixedSize(64, 64);
    layout->addWidget(flower, 0, Qt::AlignHCenter);
    QLabel *tagline =
        ViewInk::styledLabel(TarselMacCore::AppModes::tagline(TarselMacCore::AppMode::tarselBot),
                             TextStyle::title3, this, QStringLiteral("tarselBotHome.tagline"));
    QFont font = tagline->font();
    font.setWeight(QFont::DemiBold);
    tagline->setFont(font);
    tagline->setAlignment(Qt::AlignCenter);
    layout->addWidget(tagline);
    QLabel *text = ViewInk::styledLabel(
        QStringLiteral("Tell Tarsel Bot what you need. Work moves In progress → Needs review → Done, and "
                       "nothing is final until you accept it."),
        TextStyle::callout, this, QStringLiteral("tarselBotHome.text"));
    ViewInk::setInk(text, TarselAppearance::secondaryInk().resolve(this));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setMaximumWidth(420);
    // Centred by the row's stretches rather than by an alignment: an aligned item gets its size hint's
    // width, narrower than the height the layout asked for, and the wrapped text was cut off.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(text, 100);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch();
}

void TarselBotHomePlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

TarselBotHome::TarselBotHome(TarselMacCore::LiveSessionModel *live, const TarselBotPage &page,
                             SystemAccessibility *accessibility, std::function<void()> leave, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tarselBotHome"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The hosted web bot where the application makes it (it alone links the browser engine); it shows the
    // placeholder itself while there is no page to load.
    if (page.make && live) {
        layout->addWidget(page.make(
            live, page.navigator, accessibility,
            [](QWidget *owner) { return new TarselBotHomePlaceholder(owner); }, std::move(leave), this));
        return;
    }
    layout->addWidget(new TarselBotHomePlaceholder(this));
}

} // namespace TarselMac

#include "moc_TarselBotHome.cpp"
