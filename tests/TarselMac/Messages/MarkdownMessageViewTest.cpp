#include "TarselMac/Messages/MarkdownMessageView.h"
#include "DrawnStraight.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Messages/CodeBlockView.h"
#include "TarselMac/Messages/MarkdownTableView.h"
#include "TarselMac/Messages/MessageLabels.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList result;
    for (const QLabel *label : labels) {
        QTextDocument document;
        if (label->textFormat() == Qt::RichText)
            document.setHtml(label->text());
        else
            document.setPlainText(label->text());
        result << document.toPlainText();
    }
    return result;
}

QList<QLabel *> named(const QWidget &view, const QString &name)
{
    return view.findChildren<QLabel *>(name);
}

// Shows the view off screen, laid out at `width` as tall as it asks.
void showAtWidth(MarkdownMessageView &view, int width)
{
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(width, view.heightForWidth(width));
    view.show();
    QApplication::processEvents();
}

} // namespace

TEST(MarkdownMessageView, EmptyTextHasNoBlocks)
{
    MarkdownMessageView view(QString{});
    EXPECT_TRUE(view.findChildren<QWidget *>().isEmpty());
}

TEST(MarkdownMessageView, HeadingsTakeTheirSizes)
{
    MarkdownMessageView view("# One\n\n## Two\n\n### Three\n\n#### Four\n\nBody");
    const auto one = view.findChild<QLabel *>("markdownHeading1");
    const auto two = view.findChild<QLabel *>("markdownHeading2");
    const auto three = view.findChild<QLabel *>("markdownHeading3");
    const auto four = view.findChild<QLabel *>("markdownHeading4");
    const auto body = view.findChild<QLabel *>("markdownParagraph");
    ASSERT_TRUE(one && two && three && four && body);
    EXPECT_GT(one->font().pointSizeF(), two->font().pointSizeF());
    EXPECT_GT(two->font().pointSizeF(), three->font().pointSizeF());
    EXPECT_TRUE(one->font().bold());
    EXPECT_TRUE(two->font().bold());
    // Levels below two are all the headline style.
    EXPECT_EQ(three->font(), four->font());
    EXPECT_EQ(three->font().pointSizeF(), body->font().pointSizeF());
    EXPECT_EQ(texts({one, four}), QStringList({"One", "Four"}));
}

TEST(MarkdownMessageView, ListMarkers)
{
    MarkdownMessageView view("- [ ] open task\n- [x] done task\n- plain\n\n3. third\n4. fourth\n\n1) alone");
    EXPECT_EQ(texts(named(view, "markdownMarker")), QStringList({"☐", "☑", "•", "3.", "4.", "1."}));
    EXPECT_EQ(texts(named(view, "markdownItem")),
              QStringList({"open task", "done task", "plain", "third", "fourth", "alone"}));
    for (QLabel *marker : named(view, "markdownMarker"))
        EXPECT_EQ(marker->textFormat(), Qt::PlainText);

    EXPECT_EQ(MarkdownMessageView::bulletItem("☐ Box"),
              std::pair(QStringLiteral("☐"), QStringLiteral("Box")));
    EXPECT_EQ(MarkdownMessageView::bulletItem("☐Box"),
              std::pair(QStringLiteral("•"), QStringLiteral("☐Box")));
    const auto numbered = MarkdownMessageView::numberedItems(9, {"a", "b"});
    EXPECT_EQ(numbered.last().first, "10.");
}

TEST(MarkdownMessageView, QuotesRulesAndCodeBlocks)
{
    MarkdownMessageView view("> quoted *words*\n\n---\n\n```python\nprint(1)\n```\n\n```\nplain\n```");
    ASSERT_TRUE(view.findChild<QWidget *>("markdownQuote"));
    EXPECT_EQ(texts(view.findChild<QWidget *>("markdownQuote")->findChildren<QLabel *>()),
              QStringList({"quoted words"}));
    EXPECT_TRUE(view.findChild<QWidget *>("markdownRule"));
    const auto blocks = view.findChildren<CodeBlockView *>();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->languageLabel(), "python");
    EXPECT_EQ(blocks[0]->code(), "print(1)");
    EXPECT_EQ(blocks[1]->languageLabel(), "code");
}

// A table streaming in: its header reads as text until the delimiter row arrives, then the block becomes a
// table that grows row by row, and the paragraph before it keeps its view.
TEST(MarkdownMessageView, AStreamedTableBecomesATableOnceItsDelimiterArrives)
{
    MarkdownMessageView view(QStringLiteral("Costs:\n\n| Item | Cost |"));
    EXPECT_TRUE(view.findChildren<MarkdownTableView *>().isEmpty());
    const QLabel *intro = view.findChild<QLabel *>(QStringLiteral("markdownParagraph"));
    ASSERT_TRUE(intro);
    view.setText(QStringLiteral("Costs:\n\n| Item | Cost |\n|---|--:|\n| Tea | 3 |"));
    ASSERT_EQ(view.findChildren<MarkdownTableView *>().size(), 1);
    EXPECT_EQ(view.findChildren<MarkdownTableView *>().first()->rowCount(), 2);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("markdownParagraph")), intro) << "kept";
    MarkdownTableView *table = view.findChildren<MarkdownTableView *>().first();
    view.setText(QStringLiteral("Costs:\n\n| Item | Cost |\n|---|--:|\n| Tea | 3 |\n| Cake | 4 |"));
    ASSERT_EQ(view.findChildren<MarkdownTableView *>().size(), 1);
    // The table grows in place: the same view, its new row's cells and a grown cell's words shown.
    ASSERT_EQ(view.findChildren<MarkdownTableView *>().first(), table);
    EXPECT_EQ(table->rowCount(), 3);
    view.setText(
        QStringLiteral("Costs:\n\n| Item | Cost |\n|---|--:|\n| Tea | 3 |\n| Cake **with cream** | 45 |"));
    ASSERT_EQ(view.findChildren<MarkdownTableView *>().first(), table);
    const auto cellText = [table](int row, int column) {
        const auto *label = qobject_cast<QLabel *>(table->cellWidget(row, column));
        QTextDocument document;
        document.setHtml(label ? label->text() : QString());
        return document.toPlainText();
    };
    EXPECT_EQ(cellText(2, 0), u"Cake with cream"_qs);
    EXPECT_EQ(cellText(2, 1), u"45"_qs);
    EXPECT_TRUE(qobject_cast<QLabel *>(table->cellWidget(2, 1))->alignment() & Qt::AlignRight);
    EXPECT_EQ(table->item(2, 0)->data(Qt::AccessibleTextRole).toString(), u"Cake with cream"_qs);
    EXPECT_EQ(table->accessibleDescription(), u"2 columns, 2 rows"_qs);
    // Other columns are another table.
    view.setText(QStringLiteral("Costs:\n\n| Item | Cost | Kind |\n|---|--:|---|\n| Tea | 3 | drink |"));
    ASSERT_EQ(view.findChildren<MarkdownTableView *>().size(), 1);
    EXPECT_EQ(view.findChildren<MarkdownTableView *>().first()->columnCount(), 3);
}

// A table that gains a row is drawn again from that row while its columns keep their widths; a wider cell
// moves the columns, and the whole table is drawn again.
TEST(MarkdownMessageView, ATableThatGainsARowChangesFromThatRow)
{
    const QString start = QStringLiteral("Costs:\n\n| Item | Cost |\n|---|--:|\n| Tea | 3 |");
    MarkdownMessageView view(start);
    showAtWidth(view, 480);
    auto *table = view.findChild<MarkdownTableView *>();
    ASSERT_TRUE(table);
    const int tableTop = table->geometry().top();
    const std::optional<int> added = view.setText(start + QStringLiteral("\n| Pie | 2 |"));
    ASSERT_TRUE(added.has_value());
    EXPECT_GE(*added, tableTop + table->rowViewportPosition(2) - 2) << "the header and the first row stay";
    EXPECT_LT(*added, tableTop + table->rowViewportPosition(2) + table->rowHeight(2));
    const std::optional<int> wider =
        view.setText(start + QStringLiteral("\n| Pie with a great deal of cream on top | 2 |"));
    EXPECT_EQ(wider, tableTop);
}

TEST(MarkdownMessageView, MessageTextNeverBecomesMarkupOrAnUnsafeLink)
{
    MarkdownMessageView view(
        "<b>not bold</b> <img src=x> [run](javascript:alert(1)) [file](file:///etc/passwd) "
        "[web](https://example.com/a?b=1&c=2) [mail](mailto:a@example.com)");
    const QLabel *label = view.findChild<QLabel *>("markdownParagraph");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_EQ(texts({const_cast<QLabel *>(label)}).first(), "<b>not bold</b> <img src=x> run file web mail");
    EXPECT_FALSE(label->text().contains("javascript:"));
    EXPECT_FALSE(label->text().contains("file:"));
    EXPECT_TRUE(label->text().contains("href=\"https://example.com/a?b=1&amp;c=2\""));
    EXPECT_TRUE(label->text().contains("href=\"mailto:a@example.com\""));
    EXPECT_FALSE(label->openExternalLinks());

    EXPECT_FALSE(MessageLabels::openLink(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(MessageLabels::openLink(QUrl("file:///etc/passwd")));
}

TEST(CodeBlockView, CopyPutsOnlyTheCodeOnTheClipboardAndRevertsAfterAMoment)
{
    CodeBlockView block("sh", "echo one\necho two");
    auto *button = block.findChild<QToolButton *>("codeCopyButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Copy");
    EXPECT_EQ(button->accessibleName(), "Copy code");
    QApplication::clipboard()->setText("something else");
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "echo one\necho two");
    EXPECT_EQ(button->text(), "Copied");
    EXPECT_EQ(button->accessibleName(), "Copy code");
    EXPECT_TRUE(block.copied());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block.copied(); }, 5000));
    EXPECT_GE(clock.elapsed(), CodeBlockView::copiedMilliseconds);
    EXPECT_EQ(button->text(), "Copy");
}

TEST(CodeBlockView, LongLinesScrollInsteadOfWrapping)
{
    CodeBlockView block("", QString(200, 'x'));
    EXPECT_GT(block.heightForWidth(200), block.heightForWidth(5000)); // room for the scroll bar
    EXPECT_EQ(block.heightForWidth(5000), block.heightForWidth(6000));
}

// Code streaming in changes at its last line: the view says it may draw differently only from there (not
// from the block's header), and a band of the block drawn alone has the pixels of the block drawn whole.
TEST(CodeBlockView, CodeThatGrowsAtItsEndChangesFromItsLastLine)
{
    const QString start = QStringLiteral("Intro.\n\n```sh\nmake one\nmake two\nmake three");
    MarkdownMessageView view(start);
    showAtWidth(view, 480);
    auto *code = view.findChild<CodeBlockView *>();
    ASSERT_TRUE(code);
    const auto *body = code->findChild<QPlainTextEdit *>(QStringLiteral("codeText"));
    ASSERT_TRUE(body);
    const int lineSpacing = QFontMetrics(body->font()).lineSpacing();

    const std::optional<int> grown = view.setText(start + QStringLiteral(" all\nmake four"));
    view.resize(480, view.heightForWidth(480));
    QApplication::processEvents();
    ASSERT_TRUE(grown.has_value());
    const int bodyTop = code->geometry().top() + body->geometry().top();
    EXPECT_GT(*grown, bodyTop + lineSpacing) << "the header and the first two lines are as they were";
    EXPECT_LE(*grown, bodyTop + 10 + 2 * lineSpacing) << "the third line, which grew, is drawn again";

    // Code that changed before its last line is drawn again from under its header, which stays as it was.
    const std::optional<int> edited = view.setText(QStringLiteral("Intro.\n\n```sh\nmake 1\nmake two\n"));
    ASSERT_TRUE(edited.has_value());
    EXPECT_GT(*edited, code->geometry().top() + body->geometry().top() - 4);
    EXPECT_LE(*edited, code->geometry().top() + body->geometry().top() + 10) << "its first line";
    // Another language is another header: the block is drawn again whole.
    const std::optional<int> relabelled = view.setText(QStringLiteral("Intro.\n\n```py\nmake 1\nmake two\n"));
    EXPECT_EQ(relabelled, view.findChild<CodeBlockView *>()->geometry().top());
    code = view.findChild<CodeBlockView *>();
    body = code->findChild<QPlainTextEdit *>(QStringLiteral("codeText"));

    // A band away from the corners, drawn alone, is the block drawn whole.
    const QImage whole = code->grab().toImage();
    ASSERT_GT(whole.height(), 40);
    const QRect band(0, whole.height() / 2 - 6, whole.width(), 12);
    QImage banded(whole.size(), whole.format());
    banded.setDevicePixelRatio(whole.devicePixelRatio());
    banded.fill(Qt::transparent);
    // (What is drawn of a region lands with the region's top left at the offset given.)
    code->render(&banded, band.topLeft(), QRegion(band));
    EXPECT_EQ(banded.copy(band), whole.copy(band));
}

// A code block drawn straight (as the transcript draws the blocks of its rows) has the pixels of the block
// rendered, whole and in a band, in either appearance, with its scroll bar and in its "Copied" state.
TEST(CodeBlockView, DrawnStraightItHasThePixelsOfTheBlockRendered)
{
    struct Case {
        const char *name;
        QString code;
        ColorScheme scheme;
        bool copied;
    };
    const QList<Case> cases{
        {"short code, light", QStringLiteral("int main()\n{\n    return 0;\n}"), ColorScheme::light, false},
        {"short code, dark", QStringLiteral("echo one\necho two"), ColorScheme::dark, false},
        {"a line wider than the block", QStringLiteral("x = ") + QString(160, u'y'), ColorScheme::light,
         false},
        {"copied", QStringLiteral("make all"), ColorScheme::dark, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        TarselAppearance::setColorScheme(&window, c.scheme);
        auto *block = new CodeBlockView(QStringLiteral("sh"), c.code, &window);
        block->resize(360, block->heightForWidth(360));
        window.resize(block->size() + QSize(20, 30));
        window.show();
        QApplication::processEvents();
        if (c.copied)
            block->copy();
        const auto *bar = block->findChild<QPlainTextEdit *>()->horizontalScrollBar();
        EXPECT_EQ(bar->isVisible(), c.code.size() > 100) << "the scroll bar shows only for the wide line";

        // The band of the last line, as a reply streaming into the block draws it.
        expectDrawnAsRendered(*block, QRect(0, block->height() - 30, block->width(), 24));
    }
}

// A list whose last item grows (a reply streaming into it) lays out that item's text alone, at the widths
// it is measured at, and draws it from there: its other items are laid out neither again nor at a width
// the list only prefers.
TEST(MarkdownMessageView, AListItemThatGrowsIsTheOnlyTextLaidOutAgain)
{
    QString text = QStringLiteral("A list:\n\n");
    for (int i = 1; i <= 6; ++i)
        text += QStringLiteral("- item %1, with a few words that make it wrap on a narrow window\n").arg(i);
    MarkdownMessageView view(text);
    showAtWidth(view, 420);
    (void)view.grab();
    const int before = MessageLabels::textLayouts();
    view.setText(text + QStringLiteral("- and one more"));
    view.resize(420, view.heightForWidth(420));
    QApplication::processEvents();
    (void)view.grab();
    view.setText(text + QStringLiteral("- and one more item, which grows"));
    view.resize(420, view.heightForWidth(420));
    QApplication::processEvents();
    (void)view.grab();
    // A new item: its text measured unwrapped, at its narrowest and at its width (its marker shares the
    // layout of the markers before it); the item growing: the same three again.
    EXPECT_LE(MessageLabels::textLayouts() - before, 6);
}

// Code streaming in a few characters at a time ends as the same code shown whole (its text, lines, sizes
// and pixels), wherever its widest line is and however its line breaks are split, and what a person
// selected in it stays selected as it grows.
TEST(CodeBlockView, CodeThatGrowsEndsAsTheSameCodeShownWhole)
{
    const QList<std::pair<const char *, QString>> codes{
        {"the widest line first",
         QStringLiteral("int measure(int width, int height, int depth)\n{\n    return 1;\n}\n")},
        {"the widest line last", QStringLiteral("a\nbb\n") + QString(150, u'c')},
        {"carriage returns", QStringLiteral("one\r\ntwo\r\nthree\rfour")},
        {"a tab and a blank line", QStringLiteral("\tx = 1\n\n\ty = 2")},
    };
    for (const auto &[name, code] : codes) {
        SCOPED_TRACE(name);
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto *grown = new CodeBlockView(QStringLiteral("cpp"), code.first(3), &window);
        auto *whole = new CodeBlockView(QStringLiteral("cpp"), code, &window);
        window.resize(800, 600);
        window.show();
        QApplication::processEvents();
        auto *body = grown->findChild<QPlainTextEdit *>();
        QTextCursor selected(body->document());
        selected.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        body->setTextCursor(selected);
        for (qsizetype size = 4; size <= code.size(); size += 3) {
            grown->setCode(code.first(size));
            (void)grown->sizeHint();
        }
        grown->setCode(code);
        EXPECT_EQ(body->textCursor().selectedText(), code.first(1)) << "the selection stays";
        body->setTextCursor(QTextCursor(body->document()));
        EXPECT_EQ(body->toPlainText(), whole->findChild<QPlainTextEdit *>()->toPlainText());
        EXPECT_EQ(body->document()->blockCount(),
                  whole->findChild<QPlainTextEdit *>()->document()->blockCount());
        EXPECT_EQ(grown->sizeHint(), whole->sizeHint());
        for (const int width : {120, 360, 2000})
            EXPECT_EQ(grown->heightForWidth(width), whole->heightForWidth(width)) << "at " << width;
        for (CodeBlockView *block : {grown, whole})
            block->resize(360, block->heightForWidth(360));
        QApplication::processEvents();
        EXPECT_EQ(grown->grab().toImage(), whole->grab().toImage());
    }
}
