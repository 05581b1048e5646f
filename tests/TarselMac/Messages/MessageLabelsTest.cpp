// The labels a message's text is drawn in, as a person sees them: drawn exactly as a label draws itself,
// a selection shown, and a new text read and laid out for its measure only, not a second time to paint.
#include "TarselMac/Messages/MessageLabels.h"
#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

int inkedPixels(const QImage &image, const QColor &page)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y) != page ? 1 : 0;
    return inked;
}

} // namespace

TEST(MessageLabels, aMessageLabelDrawsAsALabelWithoutReadingItsTextASecondTime)
{
    QWidget page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(20, 20, 90));
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    const QString html =
        TarselMacCore::MessageMarkdown::inlineText(
            QStringLiteral("Some **bold** words, `inline code` and a [link](https://example.com/docs) in a "
                           "sentence long enough to wrap over more than one line of the label."))
            .toHtml();
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "rich");
        QLabel *ours = plain ? MessageLabels::plain(QStringLiteral("A plain sentence that wraps over more "
                                                                   "than one line of the label, at words."),
                                                    TextStyle::body, &page)
                             : MessageLabels::rich(html, TextStyle::body, &page);
        // The same text in a label of Qt's own, set up as the message label is.
        QLabel reference(&page);
        reference.setTextFormat(ours->textFormat());
        reference.setText(ours->text());
        reference.setWordWrap(true);
        reference.setFont(ours->font());
        reference.setTextInteractionFlags(ours->textInteractionFlags());
        const int height = ours->heightForWidth(300);
        ASSERT_GT(height, QFontMetrics(ours->font()).lineSpacing()) << "the text wraps";
        ours->setGeometry(0, 0, 300, height);
        reference.setGeometry(0, height + 10, 300, height);
        page.resize(320, 2 * height + 20);
        page.show();
        QApplication::processEvents();

        const QImage drawn = ours->grab().toImage();
        EXPECT_EQ(drawn, reference.grab().toImage());
        EXPECT_GT(inkedPixels(drawn, Qt::white), 200) << "the text is drawn";
        // A new text (the next patch of a reply) is drawn from the document it was measured with: the
        // label's own document is not made to read it.
        const QString next =
            ours->text() + (plain ? QStringLiteral(" More.") : QStringLiteral("<b>More.</b>"));
        ours->setText(next);
        ours->setGeometry(0, 0, 300, ours->heightForWidth(300));
        ours->repaint();
        reference.setText(next);
        reference.setGeometry(0, height + 10, 300, ours->height());
        EXPECT_EQ(ours->grab().toImage(), reference.grab().toImage());
        for (const QTextDocument *document : ours->findChildren<QTextDocument *>())
            EXPECT_FALSE(document->toPlainText().endsWith(u"More.")) << "read a second time to paint";

        // A selection is drawn, by the label's own means.
        const QImage unselected = ours->grab().toImage();
        ours->setSelection(0, 8);
        const QImage selected = ours->grab().toImage();
        EXPECT_NE(selected, unselected);
        EXPECT_EQ(ours->selectedText().size(), 8);
        ours->setSelection(0, 0);
        page.hide();
        delete ours;
    }
}

// A list's marker does not wrap; it draws from its own document too. Drawn straight with a painter (as a
// transcript draws a reply streaming in), a label gives the pixels it paints itself.
TEST(MessageLabels, aMarkerAndAStraightDrawingLookAsTheLabelPaintsItself)
{
    QWidget page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    page.resize(320, 120);
    QLabel *marker = MessageLabels::plain(QStringLiteral("12."), TextStyle::body, &page);
    marker->setWordWrap(false);
    QLabel reference(QStringLiteral("12."), &page);
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(marker->font());
    reference.setTextInteractionFlags(marker->textInteractionFlags());
    marker->setGeometry(0, 0, 40, 24);
    reference.setGeometry(0, 40, 40, 24);
    QLabel *rich =
        MessageLabels::rich(u"Some <b>bold</b> words that wrap in a narrow label"_qs, TextStyle::body, &page);
    rich->setGeometry(60, 0, 200, rich->heightForWidth(200));
    page.show();
    QApplication::processEvents();
    const QImage drawnMarker = marker->grab().toImage();
    EXPECT_EQ(drawnMarker, reference.grab().toImage());
    EXPECT_GT(inkedPixels(drawnMarker, Qt::white), 10);

    const QImage painted = rich->grab().toImage();
    QImage straight(painted.size(), painted.format());
    straight.setDevicePixelRatio(painted.devicePixelRatio());
    straight.fill(Qt::white);
    {
        QPainter painter(&straight);
        EXPECT_TRUE(MessageLabels::draw(rich, painter));
    }
    EXPECT_EQ(straight, painted);
    EXPECT_GT(inkedPixels(painted, Qt::white), 100);
    // A selection is the label's own to draw.
    rich->setSelection(0, 4);
    QPainter elsewhere(&straight);
    EXPECT_FALSE(MessageLabels::draw(rich, elsewhere));
    QLabel other(QStringLiteral("not a message label"));
    EXPECT_FALSE(MessageLabels::draw(&other, elsewhere));
}

// A label that does not wrap (a list's marker, a table's cell, a sender's name) measures from its own
// document as the label measures itself: the same size, whatever width it is asked about.
TEST(MessageLabels, aLabelThatDoesNotWrapMeasuresAsTheLabelDoes)
{
    struct Case {
        const char *name;
        QString text;
        bool rich;
        QMargins margins;
        Qt::Alignment alignment;
        bool bold;
    };
    const QString cell =
        TarselMacCore::MessageMarkdown::inlineText(QStringLiteral("**rows** and `code`, then more")).toHtml();
    const QList<Case> cases = {
        {"marker", QStringLiteral("12."), false, {}, Qt::AlignLeft | Qt::AlignTop, false},
        {"cell", cell, true, {8, 4, 8, 4}, Qt::AlignLeft | Qt::AlignVCenter, false},
        {"right-aligned header", cell, true, {8, 4, 8, 4}, Qt::AlignRight | Qt::AlignVCenter, true},
        {"centred", QStringLiteral("a name with spaces"), false, {2, 1, 3, 0}, Qt::AlignHCenter, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.setAttribute(Qt::WA_DontShowOnScreen);
        const bool marker = QByteArray(c.name) == "marker";
        QLabel *ours = c.rich   ? MessageLabels::rich(c.text, TextStyle::body, &page)
                       : marker ? MessageLabels::marker(c.text, TextStyle::body, &page)
                                : MessageLabels::plain(c.text, TextStyle::body, &page);
        ours->setWordWrap(false);
        ours->setAlignment(c.alignment);
        ours->setContentsMargins(c.margins);
        QFont font = ours->font();
        font.setBold(c.bold);
        ours->setFont(font);
        QLabel reference(&page);
        reference.setTextFormat(ours->textFormat());
        reference.setText(ours->text());
        reference.setFont(ours->font());
        reference.setAlignment(c.alignment);
        reference.setContentsMargins(c.margins);
        reference.setTextInteractionFlags(ours->textInteractionFlags());
        page.show();
        QApplication::processEvents();
        EXPECT_EQ(ours->sizeHint(), reference.sizeHint());
        EXPECT_EQ(ours->minimumSizeHint(), reference.minimumSizeHint());
        for (const int width : {10, 60, 600})
            EXPECT_EQ(ours->heightForWidth(width), reference.heightForWidth(width)) << "at " << width;
        EXPECT_GT(ours->sizeHint().width(), c.margins.left() + c.margins.right() + 10) << "the text counts";
        // Laid out at its size, it draws as the label does.
        ours->setGeometry(0, 0, ours->sizeHint().width() + 30, ours->sizeHint().height() + 6);
        reference.setGeometry(0, 60, ours->width(), ours->height());
        EXPECT_EQ(ours->grab().toImage(), reference.grab().toImage());
    }
}

// A list's markers of one text are measured and drawn from one layout of it, however many the list has, and
// each draws as Qt's label of its text does at its own size. They are not selectable.
TEST(MessageLabels, theMarkersOfAListShareOneLayout)
{
    QWidget page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(400, 400);
    const int before = MessageLabels::textLayouts();
    QList<QLabel *> markers;
    for (int i = 0; i < 12; ++i) {
        QLabel *marker = MessageLabels::marker(QStringLiteral("\u2023"), TextStyle::body, &page);
        marker->setGeometry(0, i * 30, marker->sizeHint().width() + i, marker->sizeHint().height() + 4);
        markers.append(marker);
    }
    page.show();
    QApplication::processEvents();
    QLabel reference(&page);
    reference.setText(markers.first()->text());
    reference.setFont(markers.first()->font());
    for (QLabel *marker : std::as_const(markers)) {
        EXPECT_EQ(marker->sizeHint(), markers.first()->sizeHint());
        EXPECT_EQ(marker->textInteractionFlags(), Qt::NoTextInteraction);
        reference.setGeometry(200, 0, marker->width(), marker->height());
        EXPECT_EQ(marker->grab().toImage(), reference.grab().toImage()) << "at width " << marker->width();
    }
    EXPECT_LE(MessageLabels::textLayouts() - before, 1) << "one layout for all twelve";
}

// A link takes the link colour of the label's palette (the appearance's), not rich text's fixed blue, which
// does not read on the dark page.
TEST(MessageLabels, aLinkIsDrawnInThePalettesLinkColour)
{
    QWidget page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Link, QColor(60, 220, 90));
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    page.resize(320, 60);
    QLabel *label = MessageLabels::rich(
        TarselMacCore::MessageMarkdown::inlineText(u"[a long link of words](https://example.com/docs)"_qs)
            .toHtml(),
        TextStyle::body, &page);
    label->setGeometry(0, 0, 300, label->heightForWidth(300));
    page.show();
    QApplication::processEvents();
    const auto greenish = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.green() > 120 && pixel.green() > pixel.red() + 60 &&
                         pixel.green() > pixel.blue() + 60;
            }
        return count;
    };
    EXPECT_GT(greenish(label->grab().toImage()), 50);
    // Another appearance's palette: the link follows it.
    palette.setColor(QPalette::Link, QColor(90, 90, 255));
    page.setPalette(palette);
    QApplication::processEvents();
    EXPECT_EQ(greenish(label->grab().toImage()), 0);
}

// However a layout asks a new text for its measures (its height at its width first, say, as showing a new
// block does), the text is laid out once for each and left laid out at that width, so it is drawn without
// being laid out again.
TEST(MessageLabels, aNewTextIsDrawnFromTheLayoutItWasMeasuredAt)
{
    QWidget page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    QLabel *label = MessageLabels::rich(
        u"Some <b>bold</b> words that wrap in a narrow label, and more words"_qs, TextStyle::body, &page);
    page.show();
    QApplication::processEvents();
    // The next patch of the text.
    label->setText(label->text() + u" <i>that grow</i>"_qs);
    const int before = MessageLabels::textLayouts();
    const int height = label->heightForWidth(200);
    label->minimumSizeHint();
    label->sizeHint();
    label->setGeometry(0, 0, 200, height);
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ASSERT_TRUE(MessageLabels::draw(label, painter));
    }
    EXPECT_EQ(MessageLabels::textLayouts() - before, 3) << "unwrapped, at its widest word, at its width";
    EXPECT_GT(inkedPixels(image, Qt::white), 100);
}
