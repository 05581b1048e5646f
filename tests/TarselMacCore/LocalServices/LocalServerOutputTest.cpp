/*
 * Feeds fixed text to the code that reads a local server's output, judges what answers on a port
 * and recognises the local server's address, then compares the results with tables of expected
 * values. No process or socket is started here. LocalServerOutput keeps state between take()
 * calls, so the order of the lines is part of each case. The port and address checks get
 * everything they need as arguments.
 */
#include "TarselMacCore/LocalServices/LocalServerOutput.h"
#include "TarselMacCore/LocalServices/ExistingTarselServer.h"
#include "TarselMacCore/LocalServices/LocalServerGate.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;

TEST(LocalServerOutput, readsMigrationProgressOnlyInItsExactForm)
{
    // The fraction needs exactly three decimals and a value from 0 to 1, and the tag must open the
    // line. A trailing carriage return is tolerated, while "0.42", "1.500" and text after the
    // number give no progress at all.
    const struct {
        QString line;
        std::optional<double> progress;
    } lines[] = {
        {u"[migration] progress 0.420"_qs, 0.42},
        {u"[migration] progress 1.000"_qs, 1.0},
        {u"[migration] progress 0.000\r"_qs, 0.0},
        {u"[migration] progress 0.42"_qs, std::nullopt},
        {u"[migration] progress 1.500"_qs, std::nullopt},
        {u"[migration] progress -0.100"_qs, std::nullopt},
        {u"[migration] progress 0.420 extra"_qs, std::nullopt},
        {u"[server] [migration] progress 0.420"_qs, std::nullopt},
        {u"migration progress 0.420"_qs, std::nullopt},
    };
    // The comparison with the double is exact, which works because "0.420" and the literal 0.42
    // parse to the same value.
    for (const auto &entry : lines)
        EXPECT_EQ(LocalServerOutput::migrationProgress(entry.line), entry.progress)
            << entry.line.toStdString();
    EXPECT_TRUE(LocalServerOutput::isMigrationDone(u"[migration] done"_qs));
    // The done line must match as a whole; a longer line starting with the same words does not end
    // a migration.
    EXPECT_FALSE(LocalServerOutput::isMigrationDone(u"[migration] done later"_qs));
}

TEST(LocalServerOutput, countsOnlyForwardMovesOfAMigration)
{
    LocalServerOutput output;
    output.take(u"listening soon"_qs);
    EXPECT_EQ(output.movements(), 0);
    // Of these three lines only the first counts: 0.100 is new, the repeat equals it and 0.050 is
    // below it. Progress therefore stays at 0.1 rather than following the latest line.
    output.take(u"[migration] progress 0.100"_qs);
    output.take(u"[migration] progress 0.100"_qs);
    output.take(u"[migration] progress 0.050"_qs);
    EXPECT_EQ(output.movements(), 1) << "a repeated or smaller fraction is not a move";
    EXPECT_EQ(output.progress(), 0.1);
    output.take(u"[migration] progress 0.600"_qs);
    // Finishing is a move of its own, so the count goes from 1 to 2 with 0.600 and to 3 here. It
    // also clears the fraction.
    output.take(u"[migration] done"_qs);
    EXPECT_EQ(output.movements(), 3);
    EXPECT_EQ(output.progress(), std::nullopt);
}

TEST(LocalServerOutput, theExitSentenceIsTheServersOwnReasonWhenItGaveOne)
{
    // A "could not start" reason replaces the exit code in the sentence, and a later line such as
    // the Node version does not displace it. A level 50 record is appended after the exit code. A
    // level 30 record or a bare stack line adds nothing, which leaves the exit code alone.
    const struct {
        QStringList lines;
        int exitCode;
        QString sentence;
    } cases[] = {
        {{u"[server] could not start: providers.json is not valid JSON"_qs},
         1,
         u"The local server could not start: providers.json is not valid JSON"_qs},
        {{u"[server] could not start: listen EADDRINUSE: address already in use 127.0.0.1:8799"_qs,
          u"Node.js v20.19.0"_qs},
         1,
         u"The local server could not start: listen EADDRINUSE: address already in use 127.0.0.1:8799"_qs},
        // A structured log record: its message is what counts.
        {{uR"({"level":60,"time":1,"msg":"could not start: EROFS: read-only file system, mkdir '/d'"})"_qs},
         1,
         u"The local server could not start: EROFS: read-only file system, mkdir '/d'"_qs},
        {{uR"({"level":50,"time":1,"msg":"database disk image is malformed"})"_qs},
         1,
         u"The local server stopped (exit 1): database disk image is malformed"_qs},
        {{uR"({"level":30,"time":1,"msg":"listening on 8799"})"_qs, u"TypeError: x is undefined"_qs},
         1,
         u"The local server stopped (exit 1)."_qs},
        {{}, 11, u"The local server stopped (exit 11)."_qs},
    };
    for (const auto &c : cases) {
        // Each case needs a new object, since a reason taken from earlier lines would carry over
        // into the next sentence.
        LocalServerOutput output;
        for (const QString &line : c.lines)
            output.take(line);
        EXPECT_EQ(output.exitSentence(c.exitCode), c.sentence);
    }
}

TEST(ExistingTarselServer, classifiesWhatAnswersOnAPort)
{
    const QString ours(64, u'a');
    const QString theirs(64, u'b');
    using Holder = ExistingTarselServer::Holder;
    // The last value is true only when the answer's fingerprint equals the expected one. If either
    // is absent or malformed, as with "ABC", the server is still reported but with false; a
    // well-formed fingerprint that differs gives no result, because that server uses another data
    // folder.
    const auto tarsel = [](qint32 pid, bool shares) {
        return ExistingTarselServer{8799, Holder::tarsel, pid, shares};
    };
    // This is the result for answers that prove nothing: a status other than 200, a body that is
    // no JSON object, or a pid that is absent, a string or too large for qint32, such as
    // 9999999999.
    const ExistingTarselServer unidentified = ExistingTarselServer::unidentifiedAt(8799);
    // A JSON object without the expected app name is another program. Its pid is reported as 0
    // even where the body says 42.
    const ExistingTarselServer other{8799, Holder::otherProgram, 0, false};
    const struct {
        int status;
        QByteArray body;
        QString expected;
        std::optional<ExistingTarselServer> result;
    } cases[] = {
        {200, R"({"app":"tarsel","pid":42,"dataRootFingerprint":")" + ours.toUtf8() + "\"}", ours,
         tarsel(42, true)},
        {200, R"({"app":"tarsel","pid":42})", ours, tarsel(42, false)},
        {200, R"({"app":"tarsel","pid":42,"dataRootFingerprint":"ABC"})", ours, tarsel(42, false)},
        {200, R"({"app":"tarsel","pid":42,"dataRootFingerprint":")" + ours.toUtf8() + "\"}", QString(),
         tarsel(42, false)},
        {200, R"({"app":"tarsel","pid":42,"dataRootFingerprint":")" + theirs.toUtf8() + "\"}", ours,
         std::nullopt},
        {200, R"({"app":"tarsel"})", ours, unidentified},
        {200, R"({"app":"tarsel","pid":"42"})", ours, unidentified},
        {200, R"({"app":"tarsel","pid":9999999999})", ours, unidentified},
        {200, R"({"app":"other","pid":42})", ours, other},
        {200, R"({"status":"ok"})", ours, other},
        {200, "<html>", ours, unidentified},
        {200, "[]", ours, unidentified},
        {503, R"({"app":"tarsel","pid":42})", ours, unidentified},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExistingTarselServer::fromHealth(8799, c.status, c.body, c.expected), c.result)
            << c.status << " " << c.body.toStdString();

    EXPECT_EQ(tarsel(42, true).sentence(),
              u"Another Tarsel server is already using this data folder (port 8799, "
              "pid 42). Quit the other Tarsel app, then try again."_qs);
    EXPECT_EQ(
        unidentified.sentence(),
        u"A local server on port 8799 could not be identified safely. Quit it before starting Tarsel."_qs);
}

TEST(LocalServerGate, namesTheLocalServerOnlyOnLoopbackAtItsPorts)
{
    const QList<int> ports{8799};
    // The scheme may be left out, and case, outer spaces and a final slash do not matter.
    for (const QString &origin :
         {u"http://127.0.0.1:8799"_qs, u"http://localhost:8799/"_qs, u"127.0.0.1:8799"_qs,
          u"  http://LOCALHOST:8799 "_qs, u"http://[::1]:8799"_qs})
        EXPECT_TRUE(LocalServerGate::namesLocalServer(origin, ports)) << origin.toStdString();
    // Each of these differs in one respect: port, scheme or host. An address without a port does
    // not stand for 8799.
    for (const QString &origin :
         {u"http://127.0.0.1:8800"_qs, u"https://127.0.0.1:8799"_qs, u"http://192.168.1.2:8799"_qs,
          u"http://127.0.0.1"_qs, u"https://tarsel.example"_qs, u""_qs})
        EXPECT_FALSE(LocalServerGate::namesLocalServer(origin, ports)) << origin.toStdString();
    EXPECT_EQ(LocalServerGate(nullptr).refusal(u"http://127.0.0.1:8799"_qs), std::nullopt)
        << "without local services the gate stands open";
}

} // namespace
