// The first section of the "Companion" tab for services that cannot run: the status row, the switch that
// shows the phase rather than the click, and a reason that is shown once.
#include "support/TaskRunner.h"

#include "TarselMac/Settings/CompanionSettingsView.h"
#include "TarselMac/Settings/StackedSettingsNote.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;

QStringList shownNotes(const QWidget &page)
{
    QStringList notes;
    for (const auto *note : page.findChildren<StackedSettingsNote *>()) {
        if (note->isVisibleTo(&page) && note->isError())
            notes << note->text();
    }
    return notes;
}

TEST(CompanionSettingsView, aReasonTheCompanionCannotStartIsShownOnceAndTheSwitchStaysOff)
{
    const NodeRuntime runtime{u"/usr/bin/node"_qs, NodeVersion{23, 4, 0}, NodeRuntime::Source::loginShell};
    const LocalServiceDiscovery discovery{
        std::nullopt, std::nullopt,
        LocalServiceDiscoveryIssue{LocalServiceDiscoveryIssue::ServerFilesMissing{runtime}}};
    LocalServices services(std::nullopt, discovery, {});
    CompanionSettingsView page(&services, nullptr);
    page.resize(640, 700);
    page.show();
    auto *title = page.findChild<QLabel *>(u"companion-status-title"_qs);
    auto *toggle = page.findChild<QCheckBox *>(u"companion-toggle"_qs);
    ASSERT_TRUE(title && toggle);
    EXPECT_EQ(title->text(), u"Companion is off"_qs);
    // No runtime was chosen: the reason the services cannot run stands in its row.
    EXPECT_FALSE(page.findChild<QWidget *>(u"companion-node-runtime"_qs)->isVisibleTo(&page));
    const QString reason = *services.unavailableReason();
    EXPECT_EQ(shownNotes(page), QStringList{reason});

    // A click does not move the switch: the phase does, and it stays off; the same reason, now also the
    // companion's error, is still shown once.
    // On the box itself: a check box takes clicks on its box and its words, not on the room beside them.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return services.companionError().has_value(); }));
    EXPECT_EQ(services.companionError(), reason);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(shownNotes(page), QStringList{reason});
    EXPECT_FALSE(page.findChild<QWidget *>(u"companion-pairing"_qs)->isVisibleTo(&page));
}

} // namespace
