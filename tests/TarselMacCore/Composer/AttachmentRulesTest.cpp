/*
 * Checks the rules that turn composer attachments into message text and decide how each attachment
 * may travel. The first half escapes hostile paths, joins draft and attachments into one message,
 * then feeds that message to an XML reader to prove that the paths survive unchanged. The second
 * half runs tables of names, sizes and origins through the planning, text-type, size, label and
 * loopback rules. The tests share no state, and expected sentences are compared word for word, so
 * a change of wording in the rules must be made here too.
 */
#include "TarselMacCore/Composer/AttachmentRules.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;

TEST(AttachmentRules, escapeAttributeEscapesAmpersandFirst)
{
    // Tab, carriage return and line feed become numeric references because an XML reader turns raw
    // ones inside an attribute into spaces, which would change the path.
    EXPECT_EQ(AttachmentRules::escapeAttribute(u"a&b\"c<d>e\tf\rg\nh"_qs),
              u"a&amp;b&quot;c&lt;d&gt;e&#9;f&#13;g&#10;h"_qs);
    // Text that already looks escaped is escaped again, so that reading it back gives the literal
    // "&lt;". The order matters: if the ampersand were replaced after "<", the "&" of a freshly
    // made "&lt;" would itself be escaped.
    EXPECT_EQ(AttachmentRules::escapeAttribute(u"&lt;"_qs), u"&amp;lt;"_qs);
    EXPECT_EQ(AttachmentRules::escapeAttribute(u"plain/path ü.txt"_qs), u"plain/path ü.txt"_qs);
}

TEST(AttachmentRules, composeJoinsPiecesWithBlankLines)
{
    const QList<ComposerAttachment> attachments = {
        ComposerAttachment::image(u"1"_qs, u"/srv/uploads/a.png"_qs, u"a.png"_qs, 10),
        ComposerAttachment::paste(u"2"_qs, u"  kept as is \n"_qs),
    };
    // A draft of only whitespace adds no piece, so the message starts with the first tag and not
    // with a blank line. The pasted body is kept untouched: its own final newline and the one
    // before the closing tag together make the empty line seen here.
    EXPECT_EQ(
        AttachmentRules::compose(u" \n "_qs, attachments),
        u"<attached-image path=\"/srv/uploads/a.png\" />\n\n<pasted-text index=\"2\">\n  kept as is \n\n</pasted-text>"_qs);
    // The draft is trimmed at both ends, unlike pasted text.
    EXPECT_EQ(AttachmentRules::compose(u"\n Hello \t"_qs, {}), u"Hello"_qs);
    EXPECT_EQ(AttachmentRules::compose(u"   "_qs, {}), QString());
}

// The tags are read back by a real XML reader: hostile paths cannot break out of the attribute.
TEST(AttachmentRules, composedTagsParseBackToTheExactPaths)
{
    // The third path tries to close the attribute and open a tag of its own. The fourth must come
    // back with its "&amp;" intact, not decoded to "&".
    const QStringList paths = {
        u"/Users/a/My \"quoted\" & <odd> file.txt"_qs,
        u"/tmp/tab\there/cr\rlf\nend.log"_qs,
        u"/tmp/\" /><evil path=\"x"_qs,
        u"/tmp/already&amp;escaped"_qs,
    };
    QList<ComposerAttachment> attachments;
    for (const QString &path : paths)
        attachments.append(ComposerAttachment::file(path, path, u"n"_qs, 1));
    attachments.append(ComposerAttachment::image(u"img"_qs, paths.first(), u"n"_qs, 1));
    const QString message = AttachmentRules::compose(u"Look"_qs, attachments);

    // The message holds loose text and several sibling tags, while an XML document needs exactly
    // one root, so it is wrapped before parsing.
    QXmlStreamReader reader(u"<root>"_qs + message + u"</root>"_qs);
    QStringList readPaths;
    QStringList names;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() != u"root") {
            names.append(reader.name().toString());
            readPaths.append(reader.attributes().value(QStringLiteral("path")).toString());
        }
    }
    // The reader also reports its end after an error, so a malformed message would leave the loop
    // quietly with too few paths. Checking this first gives the real cause.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The image was appended last and reuses the first path, so that path is expected once more at
    // the end. An injected tag would show up here as an extra entry.
    EXPECT_EQ(readPaths, paths + QStringList{paths.first()});
    EXPECT_EQ(names.count(u"attached-file"_qs), 4);
    EXPECT_EQ(names.count(u"attached-image"_qs), 1);
}

} // namespace

namespace {

using TarselMacCore::ComposerAttachment;
using Plan = TarselMacCore::AttachmentRules::Plan;
namespace Rules = TarselMacCore::AttachmentRules;

TEST(AttachmentRules, planAtTheLimits)
{
    const QString hosted =
        u"a.zip can\u2019t be sent to a hosted server. Attach images, or text files up to 512.0 KB."_qs;
    struct Case {
        QString name;
        qint64 size;
        bool local;
        Plan plan;
    };
    // Both limits are inclusive: 10 * 1024 * 1024 = 10,485,760 bytes still uploads and one byte
    // more is refused, even for a local server. Text is inlined up to 512 * 1024 = 524,288 bytes;
    // one byte more becomes a path for a local server and a refusal for a hosted one. The
    // extension decides the kind without regard to case, and a name without one, such as Makefile,
    // is not taken as text.
    const std::vector<Case> cases = {
        {u"Photo.PNG"_qs, 10'485'760, false, Plan::uploadImage(u"image/png"_qs)},
        {u"big.jpeg"_qs, 10'485'761, true, Plan::reject(u"big.jpeg is over the 10.0 MB image limit."_qs)},
        {u"notes.md"_qs, 524'288, false, Plan::inlineText()},
        {u"notes.md"_qs, 524'289, true, Plan::path()},
        {u"notes.md"_qs, 524'289, false,
         Plan::reject(
             u"notes.md can\u2019t be sent to a hosted server. Attach images, or text files up to 512.0 KB."_qs)},
        {u"a.zip"_qs, 10, true, Plan::path()},
        {u"a.zip"_qs, 10, false, Plan::reject(hosted)},
        {u"Makefile"_qs, 10, true, Plan::path()},
        {u"anim.gif"_qs, 1, false, Plan::uploadImage(u"image/gif"_qs)},
        {u"x.webp"_qs, 1, false, Plan::uploadImage(u"image/webp"_qs)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::plan(c.name, c.size, c.local), c.plan) << c.name.toStdString() << " " << c.size;
}

// Beyond the fixed list the system's MIME database decides; these answers are pinned to Debian's
// shared-mime-info so that every machine agrees.
TEST(AttachmentRules, textExtensions)
{
    for (const char *ext : {"md", "kt", "m", "json", "svg", "desktop"})
        EXPECT_TRUE(Rules::isText(QString::fromLatin1(ext))) << ext;
    // An empty extension, an unknown one and some that often hold text, such as ini, are not text
    // here.
    for (const char *ext : {"", "zip", "png", "ini", "plist", "nonsense-ext"})
        EXPECT_FALSE(Rules::isText(QString::fromLatin1(ext))) << ext;
}

TEST(AttachmentRules, sizesLabelsAndLoopbackOrigins)
{
    EXPECT_EQ(Rules::size(0), u"0 B"_qs);
    EXPECT_EQ(Rules::size(1023), u"1023 B"_qs);
    EXPECT_EQ(Rules::size(1024), u"1.0 KB"_qs);
    // The unit is chosen before rounding: 1,048,575 is still below one megabyte, and 1,048,575 /
    // 1024 = 1023.999 then rounds to 1024.0 KB.
    EXPECT_EQ(Rules::size(1'048'575), u"1024.0 KB"_qs);
    EXPECT_EQ(Rules::size(1'048'576), u"1.0 MB"_qs);
    EXPECT_EQ(Rules::size(10'485'760), u"10.0 MB"_qs);

    // Lines are counted as newlines plus one, so an empty paste has one line, and the word stays
    // plural.
    EXPECT_EQ(Rules::label(ComposerAttachment::paste(u"1"_qs, u""_qs)), u"Pasted \u00B7 1 lines, 0 B"_qs);
    EXPECT_EQ(Rules::label(ComposerAttachment::paste(u"1"_qs, u"a\nb"_qs)), u"Pasted \u00B7 2 lines, 3 B"_qs);
    EXPECT_EQ(Rules::label(ComposerAttachment::file(u"1"_qs, u"/x/r.zip"_qs, u"r.zip"_qs, 2048)),
              u"r.zip \u00B7 2.0 KB"_qs);
    EXPECT_EQ(Rules::label(ComposerAttachment::image(u"1"_qs, u"/u/a"_qs, u"a.png"_qs, 5)),
              u"a.png \u00B7 5 B"_qs);

    for (const char *origin :
         {"http://localhost:8799", "http://127.0.0.1", "http://[::1]:3000", "HTTP://LOCALHOST"})
        EXPECT_TRUE(Rules::serverIsOnThisComputer(QString::fromLatin1(origin))) << origin;
    for (const char *origin : {"https://tarsel.example", "not a url", "", "http://127.0.0.2"})
        EXPECT_FALSE(Rules::serverIsOnThisComputer(QString::fromLatin1(origin))) << origin;
}

} // namespace
