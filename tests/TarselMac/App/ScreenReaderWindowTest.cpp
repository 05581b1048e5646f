// A screen reader listening to the application, as a blind person hears it: Orca on the accessibility bus
// (tests/support/with-screen-reader.sh starts it), its speech read from its debug output. The keyboard's
// focus is moved as Tab moves it, without key events, which Orca would hold up: the sign-in screen's
// fields and buttons, then a conversation's approval card, which must be heard as its title, that an
// approval is needed and the command it asks about, with the answer.
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/SignIn/SignInView.h"
#include "TarselMac/SignIn/SignInViewFakes.h"
#include "ZuzodozizOrir/Async/Sleep.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using namespace std::chrono_literals;

// What Orca has said so far: the texts of its "SPEECH OUTPUT" lines, in order.
QStringList spoken()
{
    QFile file(qEnvironmentVariable("TARSEL_ORCA_LOG"));
    QStringList said;
    if (!file.open(QIODevice::ReadOnly))
        return said;
    // "… SPEECH OUTPUT: 'Screen reader on.'{'established': False}": the quoted text, then what Orca
    // notes of its voice, if anything.
    const QLatin1String mark("SPEECH OUTPUT: '");
    for (const QByteArray &raw : file.readAll().split('\n')) {
        QString text = QString::fromUtf8(raw).trimmed();
        const qsizetype at = text.indexOf(mark);
        if (at < 0)
            continue;
        text = text.mid(at + mark.size());
        const qsizetype voice = text.endsWith(u'}') ? text.lastIndexOf(u"'{"_qs) : -1;
        text.truncate(voice >= 0 ? voice : text.lastIndexOf(u'\''));
        said << text;
    }
    return said;
}

// Waits until Orca has said, after its first `from` sentences, every one of `words` (each somewhere);
// returns what it said after `from`.
QStringList hear(qsizetype from, const QStringList &words, std::chrono::milliseconds wait = 40s)
{
    QStringList after;
    QTest::qWaitFor(
        [&] {
            after = spoken().mid(from);
            const QString all = after.join(u'\n');
            for (const QString &word : words) {
                if (!all.contains(word))
                    return false;
            }
            return true;
        },
        int(wait.count()));
    return after;
}

// Moves the keyboard's focus to the next Tab stop of the window, as Tab does, and returns it.
QWidget *tab(QWidget *window)
{
    QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    for (QWidget *next = from->nextInFocusChain(); next != from; next = next->nextInFocusChain()) {
        if (next->window() == window && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()) {
            next->setFocus(Qt::TabFocusReason);
            QTest::qWaitFor([&] { return next->hasFocus(); });
            return next;
        }
    }
    return nullptr;
}

class ScreenReaderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariable("TARSEL_ORCA_LOG").isEmpty())
            << "run through tests/support/with-screen-reader.sh";
        AccessibleControls::install();
        ASSERT_TRUE(QTest::qWaitFor([] { return spoken().contains(u"Screen reader on."_qs); }, 30000))
            << "Orca did not start: " << spoken().join(u" | ").toStdString();
    }
};

} // namespace

TEST_F(ScreenReaderWindow, orcaReadsTheSignInScreen)
{
    // A server that offers e-mail codes and passwords: the view opens on the e-mail stage.
    SignInViewFakes::SignIn signIn(SignInViewFakes::realSleep());
    SignInViewModel &model = signIn.model;
    // In a main window, as the application shows it.
    QMainWindow view;
    view.setWindowTitle(u"Tarsel"_qs);
    view.setCentralWidget(new SignInView(&model, [] {}));
    view.resize(1040, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // Every Tab stop, in turn round the screen, is heard by its name and what it is: none is silent.
    QWidget *first = nullptr;
    QStringList heardStops;
    for (int i = 0; i < 14; ++i) {
        const qsizetype before = spoken().size();
        QWidget *now = tab(&view);
        ASSERT_TRUE(now);
        if (now == first)
            break;
        if (!first)
            first = now;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(now);
        const QString name = node->text(QAccessible::Name);
        const QString kind = node->role() == QAccessible::EditableText ? u"text"_qs : u"push button"_qs;
        EXPECT_FALSE(name.trimmed().isEmpty())
            << "a Tab stop that Orca can only call \"" << kind.toStdString()
            << "\": " << now->objectName().toStdString();
        const QStringList heard = hear(before, {name, kind});
        heardStops << name + u": " + heard.join(u" / ");
        EXPECT_TRUE(heard.join(u'\n').contains(name) && heard.join(u'\n').contains(kind))
            << "Orca did not say \"" << name.toStdString() << "\" (" << kind.toStdString()
            << "); it said: " << heard.join(u" / ").toStdString();
    }
    EXPECT_GE(heardStops.size(), 3) << heardStops.join(u'\n').toStdString();
}

TEST_F(ScreenReaderWindow, orcaReadsAnApprovalCardAsItsTitleCommandAndAnswer)
{
    using namespace ConversationFixture;
    using StoreFixtures::bot;
    using StoreFixtures::messageJson;
    Session session;
    session.connect(ZuzodozizOrir::Fleet{{bot("b1", "t1", {{"name", "Pilot"}, {"busy", true}})}, {}});
    session.window->setSelectedThreadId(u"t1"_qs);
    Session::settle();
    ShownConversation pane(session);
    ASSERT_TRUE(pane.show());
    [[maybe_unused]] QMainWindow &window = pane.window;
    [[maybe_unused]] LiveConversationView *view = pane.view;
    session.message("t1", messageJson("c1", "bot", "options", 100,
                                      {{"card",
                                        {{"title", "Commit change"},
                                         {"subtitle", "git commit -m \"Fix the build\""},
                                         {"options", {"Allow once", "Deny"}},
                                         {"requestId", "r-1"},
                                         {"tool", "run_command"}}}}));
    Session::settle();
    ASSERT_TRUE(view->approvalCard());
    QPushButton *allow = nullptr;
    for (QPushButton *button : view->approvalCard()->findChildren<QPushButton *>()) {
        if (button->text() == u"Allow once")
            allow = button;
    }
    ASSERT_TRUE(allow);

    // Tab into the card, onto its first answer: the card is heard as its title and that an approval is
    // needed, with the command it asks about, then the answer and what it answers. Nothing is said that
    // says nothing (a nameless notification).
    const qsizetype before = spoken().size();
    allow->setFocus(Qt::TabFocusReason);
    const QStringList expected = {u"Commit change. Approval needed panel"_qs,
                                  u"git commit -m \"Fix the build\""_qs, u"Allow once push button"_qs,
                                  u"Answers \u201CCommit change\u201D"_qs};
    const QStringList heard = hear(before, expected);
    const QString all = heard.join(u'\n');
    for (const QString &words : expected)
        EXPECT_TRUE(all.contains(words)) << "Orca did not say \"" << words.toStdString()
                                         << "\"; it said: " << heard.join(u" / ").toStdString();
    EXPECT_FALSE(spoken().contains(u"notification."_qs)) << spoken().join(u" / ").toStdString();
}
