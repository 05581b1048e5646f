// The web bot mode's page comes from the maker the application registers, with the live session and the
// placeholder; without one the placeholder shows.
#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/Shell/TarselBotHome.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;

TEST(TarselBotPageMaker, TarselBotHomeShowsTheRegisteredPage)
{
    LiveSessionModel live({});
    EXPECT_FALSE(TarselBotPageMaker::action());
    {
        TarselBotHome home(&live);
        EXPECT_NE(home.findChild<TarselBotHomePlaceholder *>(), nullptr);
    }

    LiveSessionModel *given = nullptr;
    QWidget *placeholder = nullptr;
    TarselBotPageMaker::action() = [&](LiveSessionModel *session, SystemAccessibility *,
                                       std::function<QWidget *(QWidget *)> makePlaceholder,
                                       std::function<void()>, QWidget *parent) {
        given = session;
        auto *page = new QLabel(QStringLiteral("web page"), parent);
        page->setObjectName(QStringLiteral("registered-page"));
        placeholder = makePlaceholder(page);
        return page;
    };
    {
        TarselBotHome home(&live);
        EXPECT_EQ(given, &live);
        const auto *page = home.findChild<QLabel *>(QStringLiteral("registered-page"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), &home);
        // The page's placeholder is the mode's own, inside the page.
        ASSERT_NE(qobject_cast<TarselBotHomePlaceholder *>(placeholder), nullptr);
        EXPECT_EQ(placeholder->parentWidget(), page);
        EXPECT_EQ(home.findChildren<TarselBotHomePlaceholder *>().size(), 1);
    }
    TarselBotPageMaker::action() = nullptr;
}
