/*
 * Checks a connection record from three sides: the exact bytes that encode gives, what fromJson
 * takes or refuses, and what persist leaves on disk. The filled sample from embedded() runs
 * through the encoding and file tests, while the decoding test compares sparse records built field
 * by field. The file test measures the first write against encode itself, so the literal texts in
 * the encoding test are what pin the format.
 */
#include "TarselMacCore/Computer/JyxConnection.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

// The connection record that tells tool hosts how to reach the computer-use driver, and its file.

namespace {

using namespace TarselMacCore;

// Leaves reason unset, so the encoded sample also shows that an unset key is left out instead of
// written as null.
JyxConnection embedded()
{
    JyxConnection c;
    c.mode = u"embedded"_qs;
    c.socketPath = u"/home/a/.local/share/Tarsel/jyx/driver.sock"_qs;
    c.mcpCommand = u"/usr/bin/jyx-driver"_qs;
    // Reads the path back out of the optional socketPath, which must therefore be set before this
    // line. The path then appears in both places, as the last argument and as a field of its own.
    c.mcpArgs = QList<QString>{u"mcp"_qs, u"--embedded"_qs, u"--socket"_qs, *c.socketPath};
    // Entered out of order on purpose of the check below: QMap sorts by key, so
    // JYX_DRIVER_EMBEDDED comes first in the text although it is added last.
    c.mcpEnv = QMap<QString, QString>{{u"JYX_DRIVER_RS_TELEMETRY_ENABLED"_qs, u"0"_qs},
                                      {u"JYX_DRIVER_HOST_BUNDLE_ID"_qs, u"com.tarsel.app.native"_qs},
                                      {u"JYX_DRIVER_EMBEDDED"_qs, u"1"_qs}};
    return c;
}

TEST(JyxConnection, encodesSortedPrettyJsonWithEscapedSlashes)
{
    EXPECT_EQ(JyxConnectionStore::encode(JyxConnection::unavailable(u"computer-access-off"_qs)),
              QByteArray("{\n  \"mode\": \"unavailable\",\n  \"reason\": \"computer-access-off\"\n}"));
    EXPECT_FALSE(JyxConnection::unavailable(u"computer-access-off"_qs).isReady());

    const QByteArray text = JyxConnectionStore::encode(embedded());
    // Keys come out in alphabetical order at both levels, array items keep their given order, and
    // the text ends at the brace without a newline. A new field would have to appear at its sorted
    // place here.
    EXPECT_EQ(text,
              QByteArray("{\n"
                         "  \"mcpArgs\": [\n"
                         "    \"mcp\",\n"
                         "    \"--embedded\",\n"
                         "    \"--socket\",\n"
                         "    \"\\/home\\/a\\/.local\\/share\\/Tarsel\\/jyx\\/driver.sock\"\n"
                         "  ],\n"
                         "  \"mcpCommand\": \"\\/usr\\/bin\\/jyx-driver\",\n"
                         "  \"mcpEnv\": {\n"
                         "    \"JYX_DRIVER_EMBEDDED\": \"1\",\n"
                         "    \"JYX_DRIVER_HOST_BUNDLE_ID\": \"com.tarsel.app.native\",\n"
                         "    \"JYX_DRIVER_RS_TELEMETRY_ENABLED\": \"0\"\n"
                         "  },\n"
                         "  \"mode\": \"embedded\",\n"
                         "  \"socketPath\": \"\\/home\\/a\\/.local\\/share\\/Tarsel\\/jyx\\/driver.sock\"\n"
                         "}"));
    // A JSON reader reads it back as the same record.
    EXPECT_EQ(JyxConnection::fromJson(ZuzodozizOrir::Json::parseOrThrow(text)), embedded());
    EXPECT_TRUE(embedded().isReady());
}

TEST(JyxConnection, decodesModeStrictlyAndOtherKeysOptionally)
{
    struct Case {
        const char *json;
        // An empty value means that fromJson has to throw for this text.
        std::optional<JyxConnection> expected;
    };
    JyxConnection onlyMode;
    onlyMode.mode = u"embedded"_qs;
    JyxConnection standalone;
    standalone.mode = u"standalone"_qs;
    JyxConnection notReady;
    // A mode in other letter case still decodes and is kept as written, but isReady() compares
    // exactly and turns it down. Decoding and readiness are separate decisions.
    notReady.mode = u"Embedded"_qs;
    // A key that is null or absent leaves its field unset, and an unknown key is ignored. A known
    // key of the wrong type refuses the whole record, even inside mcpEnv, where the number 1 is
    // not taken as text.
    const Case cases[] = {
        {R"({"mode":"embedded"})", onlyMode},
        {R"({"mode":"embedded","mcpArgs":null,"reason":null,"extra":[1]})", onlyMode},
        {R"({"mode":"standalone","mcpEnv":null})", standalone},
        {R"({"mode":"Embedded"})", notReady},
        {R"({})", std::nullopt},
        {R"({"mode":null})", std::nullopt},
        {R"({"mode":1})", std::nullopt},
        {R"({"mode":"embedded","mcpArgs":"mcp"})", std::nullopt},
        {R"({"mode":"embedded","mcpEnv":{"A":1}})", std::nullopt},
        {R"({"mode":"embedded","socketPath":false})", std::nullopt},
        {R"(["mode"])", std::nullopt},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a row that throws is compared as empty and not as the
        // record of the row before.
        std::optional<JyxConnection> decoded;
        try {
            decoded = JyxConnection::fromJson(nlohmann::json::parse(c.json));
        } catch (const std::exception &) {
        }
        EXPECT_EQ(decoded, c.expected) << c.json;
    }
    EXPECT_FALSE(notReady.isReady());
    EXPECT_TRUE(standalone.isReady());
}

TEST(JyxConnectionStore, createsTheFolderAndReplacesTheWholeFile)
{
    QTemporaryDir root;
    // Neither a nor b exists yet, so persist has to create the whole chain of folders.
    const QString userData = root.filePath(u"a/b/Tarsel"_qs);
    const JyxConnectionStore store{userData};
    EXPECT_EQ(store.descriptorPath(), userData + u"/jyx-connection.json"_qs);

    store.persist(embedded());
    QFile file(store.descriptorPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), JyxConnectionStore::encode(embedded()));
    file.close();

    // This record is shorter than the first one. Bytes left over from the longer text would make
    // the parse below fail, so this also shows that the old content is gone.
    store.persist(JyxConnection::unavailable(u"computer-access-off"_qs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    EXPECT_EQ(json, nlohmann::json::parse(R"({"mode":"unavailable","reason":"computer-access-off"})"));
    file.close();

    // A failed write throws and leaves the previous content.
    const QByteArray before =
        JyxConnectionStore::encode(JyxConnection::unavailable(u"computer-access-off"_qs));
    // A plain file is put at this path before persist runs, so the folder it needs cannot be
    // created and the write has to fail.
    const JyxConnectionStore blocked{root.filePath(u"file-not-folder"_qs)};
    QFile plain(root.filePath(u"file-not-folder"_qs));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_THROW(blocked.persist(embedded()), std::runtime_error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

} // namespace
