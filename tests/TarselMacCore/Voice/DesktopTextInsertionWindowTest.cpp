// Dictated words into another program's text field on the test display: through the accessibility bus of a
// private session (at-spi2-core), and pasted with synthesised keys while that bus is off.
#include "TarselMacCore/Voice/DesktopTextInsertion.h"
#include "TarselMacCore/Voice/VoiceRules.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/X11KeyboardPaste.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

using TarselMacCore::DesktopTextInsertion;

namespace {

// The helper program, its output read line by line.
class Field {
public:
    explicit Field(const QStringList &arguments)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TEXT_FIELD_HELPER), arguments);
    }
    ~Field()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool waitFor(const QString &line, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return m_lines.contains(line); }, timeoutMs);
    }
    void send(const QString &line) { m_process.write((line + u'\n').toUtf8()); }
    QStringList lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

QMap<QString, QString> environment()
{
    QMap<QString, QString> values;
    values.insert(u"XDG_SESSION_TYPE"_qs, u"x11"_qs);
    values.insert(u"DISPLAY"_qs, qEnvironmentVariable("DISPLAY"));
    return values;
}

QString clipboardText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data ? data->text() : QString();
}

// Long enough for the clipboard to have been put back. Used only where the clipboard must stay as it is: a
// restore that leaves it alone changes nothing to wait for.
constexpr int afterRestoreMs = 900;

// Until the clipboard holds `text`, as the restore after a paste leaves it.
bool clipboardBecomes(const QString &text)
{
    return QTest::qWaitFor([&] { return clipboardText() == text; }, 10000);
}

// Until the restore after a paste has taken the pasted words out of the clipboard.
bool clipboardGivenBack(const QString &pasted)
{
    return QTest::qWaitFor([&] { return clipboardText() != pasted; }, 10000);
}

} // namespace

// First, while the fresh session's accessibility bus is still off: only the paste can type.
TEST(DesktopTextInsertionSession, pastesWithTheKeyboardAndGivesTheClipboardBack)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the test display";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs on a private session bus";
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const auto insertion = DesktopTextInsertion::session(environment());
    EXPECT_FALSE(insertion->trusted()) << "the accessibility bus of a fresh session is off";

    Field field({u"abc"_qs});
    ASSERT_TRUE(field.waitFor(u"focused"_qs)) << field.lines().join(u'\n').toStdString();
    insertion->rememberTarget();
    EXPECT_EQ(insertion->targetName(), QString()) << "no accessibility bus and no window manager: no name";
    EXPECT_EQ(insertion->textBeforeCursor(), std::nullopt);
    EXPECT_FALSE(insertion->replaceSelection(u" hello"_qs));

    // An empty clipboard ends empty, not holding the words.
    ASSERT_TRUE(insertion->paste(u" hello"_qs));
    EXPECT_TRUE(field.waitFor(u"text:abc hello"_qs)) << field.lines().join(u'\n').toStdString();
    EXPECT_TRUE(clipboardBecomes(QString())) << clipboardText().toStdString();

    // What the clipboard held comes back.
    clipboard->setText(u"kept before"_qs);
    ASSERT_TRUE(insertion->paste(u" again"_qs));
    EXPECT_TRUE(field.waitFor(u"text:abc hello again"_qs)) << field.lines().join(u'\n').toStdString();
    EXPECT_TRUE(clipboardBecomes(u"kept before"_qs)) << clipboardText().toStdString();

    // A copy made before the clipboard is put back stays: another program's, then one made here.
    QElapsedTimer sincePaste;
    sincePaste.start();
    ASSERT_TRUE(insertion->paste(u" more"_qs));
    EXPECT_TRUE(field.waitFor(u"text:abc hello again more"_qs)) << field.lines().join(u'\n').toStdString();
    field.send(u"copy copied elsewhere"_qs);
    ASSERT_TRUE(field.waitFor(u"copied"_qs));
    ASSERT_LT(sincePaste.elapsed(), Platform::X11KeyboardPaste::restoreDelayMs)
        << "the copy must come before the clipboard would be put back";
    // Asserts that the restore leaves the newer copy alone: such a restore changes nothing to wait for, so a
    // bounded wait runs past its delay.
    QTest::qWait(afterRestoreMs);
    EXPECT_EQ(clipboardText(), u"copied elsewhere"_qs);

    sincePaste.restart();
    ASSERT_TRUE(insertion->paste(u" last"_qs));
    EXPECT_TRUE(field.waitFor(u"text:abc hello again more last"_qs))
        << field.lines().join(u'\n').toStdString();
    clipboard->setText(u"copied here"_qs);
    ASSERT_LT(sincePaste.elapsed(), Platform::X11KeyboardPaste::restoreDelayMs);
    // Asserts that the restore leaves the newer copy alone: a bounded wait runs past its delay.
    QTest::qWait(afterRestoreMs);
    EXPECT_EQ(clipboardText(), u"copied here"_qs);
}

// Still without the bus: the words pasted last into a window are what precedes the cursor there, so the
// next dictation into it keeps its separating space; another window knows nothing of them.
TEST(DesktopTextInsertionSession, aPasteAfterOurOwnPasteIntoTheSameWindowKeepsTheSeparatingSpace)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the test display";
    const auto insertion = DesktopTextInsertion::session(environment());
    ASSERT_FALSE(insertion->trusted()) << "the paste is the only way in";
    using TarselMacCore::DictationInsertion::text;
    Field field({QString()});
    ASSERT_TRUE(field.waitFor(u"focused"_qs)) << field.lines().join(u'\n').toStdString();
    insertion->rememberTarget();
    EXPECT_EQ(insertion->textBeforeCursor(), std::nullopt);
    const QString first = text(u"Dear"_qs, insertion->textBeforeCursor());
    ASSERT_TRUE(insertion->paste(first));
    EXPECT_TRUE(field.waitFor(u"text:Dear"_qs)) << field.lines().join(u'\n').toStdString();
    EXPECT_TRUE(clipboardGivenBack(first));

    insertion->rememberTarget();
    const std::optional<QString> before = insertion->textBeforeCursor();
    EXPECT_EQ(before, u"Dear"_qs);
    const QString second = text(u"set an alarm"_qs, before);
    ASSERT_TRUE(insertion->paste(second));
    EXPECT_TRUE(field.waitFor(u"text:Dear set an alarm"_qs)) << field.lines().join(u'\n').toStdString();
    EXPECT_TRUE(clipboardGivenBack(second));

    // Another program's window, opened while the first is still there, takes the keys.
    Field other({u"xyz"_qs});
    ASSERT_TRUE(other.waitFor(u"focused"_qs)) << other.lines().join(u'\n').toStdString();
    insertion->rememberTarget();
    EXPECT_EQ(insertion->textBeforeCursor(), std::nullopt) << "nothing was pasted into this window";
}

TEST(DesktopTextInsertionSession, typesIntoTheFocusedFieldThroughTheAccessibilityBus)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs on a private session bus";
    const auto probe = Platform::DesktopPermissionProbe::session(environment());
    ASSERT_TRUE(probe->accessibility(true)) << "switches the session's accessibility bus on";
    const auto insertion = DesktopTextInsertion::session(environment());
    ASSERT_TRUE(insertion->trusted());

    const struct {
        QStringList arguments;
        QString words;
        QString before;
        QString after;
    } cases[] = {
        {{u"abc"_qs}, u"hello"_qs, u"c"_qs, u"abc hello"_qs},
        {{u"f("_qs}, u"hello"_qs, u"("_qs, u"f(hello"_qs},
        // A selection is replaced; the character that counts is the one before it. Words beyond ASCII
        // arrive whole.
        {{u"one two"_qs, u"4"_qs}, u"naïve café"_qs, u" "_qs, u"one naïve café"_qs},
        {{QString()}, u"hello"_qs, QString(), u"hello"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        Field field(c.arguments);
        ASSERT_TRUE(field.waitFor(u"focused"_qs)) << field.lines().join(u'\n').toStdString();
        // The field's focus reaches the accessibility bus a moment after the field has it (and a person
        // presses the dictation key later still): the target is taken once the bus tells of it.
        QElapsedTimer waited;
        waited.start();
        insertion->rememberTarget();
        while (insertion->targetName() != u"text-field-helper"_qs && waited.elapsed() < 5000) {
            QTest::qWait(50);
            insertion->rememberTarget();
        }
        EXPECT_EQ(insertion->targetName(), u"text-field-helper"_qs);
        const std::optional<QString> before = insertion->textBeforeCursor();
        EXPECT_EQ(before, c.before);
        EXPECT_TRUE(insertion->replaceSelection(TarselMacCore::DictationInsertion::text(c.words, before)));
        EXPECT_TRUE(field.waitFor(u"text:"_qs + c.after)) << field.lines().join(u'\n').toStdString();
    }
}
