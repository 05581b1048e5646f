// The web bot mode's page comes from the maker the application hands down, with the live session, the
// navigator and the placeholder; without one the placeholder shows.
#include "TarselMac/Navigation/TarselBotPageMaker.h"

#include "Platform/Preferences.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Shell/TarselBotHome.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;

TEST(TarselBotPageMaker, TarselBotHomeShowsTheGivenPage)
{
    LiveSessionModel live({});
    TarselBotNavigator navigator(std::make_shared<Platform::Preferences>(), [] {});
    {
        TarselBotHome home(&live);
        EXPECT_NE(home.findChild<TarselBotHomePlaceholder *>(), nullptr);
    }

    LiveSessionModel *given = nullptr;
    TarselBotNavigator *givenNavigator = nullptr;
    QWidget *placeholder = nullptr;
    TarselBotPage page;
    page.navigator = &navigator;
    page.make = [&](LiveSessionModel *session, TarselBotNavigator *pageNavigator, SystemAccessibility *,
                    std::function<QWidget *(QWidget *)> makePlaceholder, std::function<void()>,
                    QWidget *parent) {
        given = session;
        givenNavigator = pageNavigator;
        auto *page = new QLabel(QStringLiteral("web page"), parent);
        page->setObjectName(QStringLiteral("registered-page"));
        placeholder = makePlaceholder(page);
        return page;
    };
    {
        TarselBotHome home(&live, page);
        EXPECT_EQ(given, &live);
        EXPECT_EQ(givenNavigator, &navigator);
        const auto *page = home.findChild<QLabel *>(QStringLiteral("registered-page"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), &home);
        // The page's placeholder is the mode's own, inside the page.
        ASSERT_NE(qobject_cast<TarselBotHomePlaceholder *>(placeholder), nullptr);
        EXPECT_EQ(placeholder->parentWidget(), page);
        EXPECT_EQ(home.findChildren<TarselBotHomePlaceholder *>().size(), 1);
    }
}

// The placeholder's wrapped sentence is given the height its width needs, centred, in a wide window and a
// narrow one (a centring alignment once gave it its size hint's width and cut off its second line).
TEST(TarselBotPageMaker, PlaceholderTextIsNeverCutOff)
{
    for (const QSize size : {QSize(1040, 700), QSize(360, 500)}) {
        TarselBotHomePlaceholder placeholder;
        placeholder.resize(size);
        placeholder.show();
        QApplication::processEvents();
        const auto *text = placeholder.findChild<QLabel *>(QStringLiteral("tarselBotHome.text"));
        ASSERT_NE(text, nullptr);
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << size.width();
        EXPECT_LE(text->width(), 420);
        EXPECT_LE(std::abs(text->geometry().center().x() - placeholder.rect().center().x()), 1)
            << size.width();
    }
}
