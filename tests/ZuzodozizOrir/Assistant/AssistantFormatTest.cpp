// The frozen constants of the encrypted formats: every label's text and length (changing one is a format
// break, never an edit), and that no other source spells a magic of its own.
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace Format = ZuzodozizOrir::AssistantFormat;

namespace {

// Guards the on-disk and key-derivation constants from two sides. The first test compares each
// constant with a literal copy and a separately written length; the second searches the source
// tree for quoted copies of the three record magics outside the format header, so that a magic has
// one place of definition.
TEST(AssistantFormatTest, LabelsAreFrozen)
{
    struct Case {
        std::string_view label;
        const char *text;
        // Written by hand and not derived from the text, so changing header and text together
        // still fails if the length changes.
        std::size_t length;
    };
    const Case cases[] = {
        {Format::defaultThreadScopeLabel, "tarsel.assistant.default-thread.account-salt.v1", 47},
        {Format::defaultThreadIDLabel, "tarsel.assistant.default-thread.thread-id.v1", 44},
        {Format::eventAADLabelV1, "tarsel.assistant.event.aad.v1", 29},
        {Format::eventAADLabelV2, "tarsel.assistant.event.scoped.v2", 32},
        {Format::eventKeyLabelV1, "tarsel.assistant.event-key.legacy.v1", 36},
        {Format::eventKeyLabelV2, "tarsel.assistant.event-key.scoped.v2", 36},
        {Format::eventKeySaltLabel, "tarsel.assistant.event-key.hkdf-salt.v1", 39},
        {Format::keyWrapLabel, "tarsel.assistant.key-wrap.v1", 28},
        {Format::segmentLabel, "tarsel.assistant.segment.v1", 27},
        {Format::segmentIdentityLabel, "tarsel.assistant.outbox.segment-name.v1", 39},
        {Format::legacyChecksumLabel, "tarsel.assistant.recovery-code.trs1.check", 41},
        {Format::keyWrapMagic, "TTRK", 4},
        {Format::segmentMagic, "TTRS", 4},
        {Format::segmentRecordMagic, "TTLO", 4},
        {Format::recoveryCodePrefix, "TRSLK1.", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.label, c.text);
        EXPECT_EQ(c.label.size(), c.length);
        // Visible ASCII only: space (0x20), DEL (0x7f) and bytes above it fail, whether char is
        // signed or not.
        EXPECT_TRUE(
            std::all_of(c.label.begin(), c.label.end(), [](char ch) { return ch > 0x20 && ch < 0x7f; }));
    }
}

TEST(AssistantFormatTest, MagicsAreSpelledOnlyInTheFormatHeader)
{
    // The environment variable overrides the path built in at compile time. Only src is searched,
    // since this test spells the magics itself.
    const QString sourceRoot =
        qEnvironmentVariable("TARSEL_SOURCE_DIR", QStringLiteral(TARSEL_SOURCE_DIR)) + "/src";
    QDirIterator it(sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"/Assistant/AssistantFormat.h"))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray text = file.readAll();
        ++files;
        // The quotes are part of the search, so a comment naming a magic without them passes.
        for (const char *magic : {"\"TTRK\"", "\"TTRS\"", "\"TTLO\""})
            EXPECT_FALSE(text.contains(magic)) << path.toStdString() << " spells " << magic;
    }
    // A wrong root would find no files and pass without checking anything; this makes it fail.
    EXPECT_GT(files, 100);
}

} // namespace
