#include "TarselMacCore/Composer/AttachmentRules.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;

TEST(AttachmentRules, escapeAttributeEscapesAmpersandFirst)
{
    EXPECT_EQ(AttachmentRules::escapeAttribute(u"a&b\"c<d>e\tf\rg\nh"_qs),
              u"a&amp;b&quot;c&lt;d&gt;e&#9;f&#13;g&#10;h"_qs);
    EXPECT_EQ(AttachmentRules::escapeAttribute(u"&lt;"_qs), u"&amp;lt;"_qs);
    EXPECT_EQ(AttachmentRules::escapeAttribute(u"plain/path ü.txt"_qs), u"plain/path ü.txt"_qs);
}

TEST(AttachmentRules, composeJoinsPiecesWithBlankLines)
{
    const QList<ComposerAttachment> attachments = {
        ComposerAttachment::image(u"1"_qs, u"/srv/uploads/a.png"_qs, u"a.png"_qs, 10),
        ComposerAttachment::paste(u"2"_qs, u"  kept as is \n"_qs),
    };
    EXPECT_EQ(
        AttachmentRules::compose(u" \n "_qs, attachments),
        u"<attached-image path=\"/srv/uploads/a.png\" />\n\n<pasted-text index=\"2\">\n  kept as is \n\n</pasted-text>"_qs);
    EXPECT_EQ(AttachmentRules::compose(u"\n Hello \t"_qs, {}), u"Hello"_qs);
    EXPECT_EQ(AttachmentRules::compose(u"   "_qs, {}), QString());
}

// The tags are read back by a real XML reader: hostile paths cannot break out of the attribute.
TEST(AttachmentRules, composedTagsParseBackToTheExactPaths)
{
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

    QXmlStreamReader reader(u"<root>"_qs + message + u"</root>"_qs);
    QStringList readPaths;
    QStringList names;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() != u"root") {
            names.append(reader.name().toString());
            readPaths.append(reader.attributes().value(QStringLiteral("path")).toString());
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(readPaths, paths + QStringList{paths.first()});
    EXPECT_EQ(names.count(u"attached-file"_qs), 4);
    EXPECT_EQ(names.count(u"attached-image"_qs), 1);
}

} // namespace
