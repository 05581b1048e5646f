// The e-mailed code entry: what typing and pasting leave, when sign-in starts, and the disabled state.
#include "TarselMac/SignIn/SignInCodeBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using TarselMac::SignInCodeBoxes;

namespace {

// The boxes are a child of window, which deletes them; window must stay declared first because its
// address is passed to their constructor.
struct Boxes {
    QWidget window;
    SignInCodeBoxes *boxes = new SignInCodeBoxes(8, &window);
    int completions = 0;

    Boxes()
    {
        boxes->setOnComplete([this] { ++completions; });
        window.resize(420, 80);
        boxes->setGeometry(0, 0, 420, 48);
        window.show();
        // A widget reports focus only while its window is active, so this comes before setFocus.
        QApplication::setActiveWindow(&window);
        boxes->input()->setFocus();
    }
    // Goes through the clipboard and the paste shortcut, so the text replaces any selection as a
    // real paste would.
    void paste(const QString &text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keySequence(boxes->input(), QKeySequence::Paste);
    }
};

} // namespace

TEST(SignInCodeBoxes, Normalising)
{
    // Separators and accented letters are dropped, and twelve characters are cut to the first
    // eight. Upper-casing can lengthen the text: the six letters of "straße" become seven.
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {
        {"abcd1234", "ABCD1234"},
        {"abcd-1234", "ABCD1234"},
        {"abcd 1234", "ABCD1234"},
        {"abcd12345678", "ABCD1234"},
        {"é1ü2", "12"},
        {"straße", "STRASSE"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignInCodeBoxes::normalized(QString::fromUtf8(c.typed), 8), c.kept) << c.typed;
}

TEST(SignInCodeBoxes, TypingAndPastingStartSignInOnce)
{
    Boxes b;
    QTest::keyClicks(b.boxes->input(), "ab");
    EXPECT_EQ(b.boxes->code(), "AB");
    EXPECT_EQ(b.boxes->input()->text(), "AB");
    // Boxes count from zero: two characters fill boxes 0 and 1, so box 2 is next.
    EXPECT_EQ(b.boxes->activeBox(), 2);
    // The hyphen is dropped, which leaves six characters, two short of a completion.
    QTest::keyClicks(b.boxes->input(), "-cd12");
    EXPECT_EQ(b.boxes->code(), "ABCD12");
    EXPECT_EQ(b.completions, 0);
    QTest::keyClicks(b.boxes->input(), "34");
    EXPECT_EQ(b.boxes->code(), "ABCD1234");
    EXPECT_EQ(b.completions, 1);
    EXPECT_EQ(b.boxes->activeBox(), 7);      // the last box keeps the accent
    QTest::keyClicks(b.boxes->input(), "9"); // a ninth character is lost
    EXPECT_EQ(b.boxes->code(), "ABCD1234");
    EXPECT_EQ(b.completions, 1);
    QTest::keyClick(b.boxes->input(), Qt::Key_Backspace);
    EXPECT_EQ(b.boxes->code(), "ABCD123");
    QTest::keyClicks(b.boxes->input(), "4");
    // Completion is reported each time the code becomes full again, not once per widget.
    EXPECT_EQ(b.completions, 2);

    // Pasting a grouped code fills all boxes with one completion; the same code again calls nothing.
    b.boxes->input()->selectAll();
    // The old code is selected, so the paste replaces it; its nine characters normalise to eight.
    b.paste("wxyz 9876");
    EXPECT_EQ(b.boxes->code(), "WXYZ9876");
    EXPECT_EQ(b.completions, 3);
    b.boxes->input()->selectAll();
    b.paste("wxyz-9876");
    EXPECT_EQ(b.completions, 3);
}

TEST(SignInCodeBoxes, DisabledTakesNoFocusOrInput)
{
    Boxes b;
    // The constructor focused the field, so focus is dropped first to test the click alone.
    b.boxes->input()->clearFocus();
    b.boxes->setDisabled(true);
    QTest::mouseClick(b.boxes, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(b.boxes->input()->hasFocus());
    QTest::keyClicks(b.boxes->input(), "abc");
    EXPECT_TRUE(b.boxes->code().isEmpty());
    // With no focus there is no active box, shown as -1.
    EXPECT_EQ(b.boxes->activeBox(), -1);

    b.boxes->setDisabled(false);
    QTest::mouseClick(b.boxes, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(b.boxes->input()->hasFocus());
    EXPECT_EQ(b.boxes->activeBox(), 0);
    // A code set from outside shows as it is.
    b.boxes->setCode("ab");
    // Lower case survives here, whereas typing "ab" gives "AB".
    EXPECT_EQ(b.boxes->code(), "ab");
}
