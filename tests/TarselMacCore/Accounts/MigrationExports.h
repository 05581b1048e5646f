/*
 * Turns plain payloads into sealed envelopes by handing them, with one fixed key, to a Node script
 * in a single process, and returns the results in the order of the inputs. A payload is either
 * JSON, which is serialised first, or raw text, which lets a test seal something that is not JSON.
 * The version given for sealing is separate from the one inside the payload, so a test can make
 * them disagree. Problems are recorded with EXPECT, which does not stop the test, so callers
 * should check the size before indexing.
 */
#pragma once

// Migration exports sealed by tests/TarselMacCore/Accounts/migration/seal-export.mjs: Node's own
// AES-256-GCM, an implementation that shares no code with the reader.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace MigrationExports {

inline const QString key = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
// Well formed, but sealAll does not use it, so decrypting with it gets past the check of the key's
// form and fails only at authentication.
inline const QString otherKey = QStringLiteral("HxAREhMUFRYXGBkaGxwdHh8AAQIDBAUGBwgJCgsMDQ4");

// A payload every check accepts; its folder fingerprints are placeholders.
inline nlohmann::json validPayload(int version = 2)
{
    return {{"format", "com.tarsel.native-migration"},
            {"version", version},
            {"exportId", "6f9619ff-8b86-4011-b42d-00c04fc964ff"},
            {"exportedAt", "2025-01-31T09:15:27.123Z"},
            {"source",
             {{"appVersion", "1.8.0"},
              {"dataRootFingerprint", std::string(64, 'a')},
              {"userDataRootFingerprint", std::string(64, 'b')},
              {"computerPairingPresent", false}}},
            {"preferences", {{"companionEnabled", true}, {"keepAwake", false}}},
            {"credentials",
             {{"composioApiKey", "ak_live"},
              {"composioBrokerToken", std::string(64, 'c')},
              {"composioInstallationId", " inst-1 "}}}};
}

using Payload = std::variant<nlohmann::json, std::string>;

struct Sealing {
    Payload payload;
    int version = 2;
};

// The envelopes Node writes for the payloads (their text, or the object as JSON), in one run of the script.
inline QList<QByteArray> sealAll(const QList<Sealing> &sealings)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    EXPECT_FALSE(node.isEmpty()) << "node is not on PATH";
    nlohmann::json inputs = nlohmann::json::array();
    for (const Sealing &sealing : sealings) {
        nlohmann::json input = {{"key", key.toStdString()}, {"version", sealing.version}};
        if (const auto *text = std::get_if<std::string>(&sealing.payload))
            input["payload"] = *text;
        else
            input["payload"] = std::get<nlohmann::json>(sealing.payload).dump();
        inputs.push_back(input);
    }
    QProcess process;
    process.start(
        node, {QStringLiteral(TARSEL_SOURCE_DIR "/tests/TarselMacCore/Accounts/migration/seal-export.mjs")});
    process.write(QByteArray::fromStdString(inputs.dump()));
    // Closing the channel, once the buffered input is written, gives the script its end of input.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QList<QByteArray> envelopes;
    // Output that is not JSON, such as none at all from a failed run, makes parse throw and ends
    // the test here.
    for (const nlohmann::json &envelope :
         nlohmann::json::parse(process.readAllStandardOutput().toStdString()))
        envelopes.append(QByteArray::fromStdString(envelope.dump()));
    EXPECT_EQ(envelopes.size(), sealings.size());
    return envelopes;
}

inline QByteArray seal(const Payload &payload, int version = 2)
{
    // value(0) yields an empty array when the list is empty, where an index would be out of range.
    return sealAll({Sealing{payload, version}}).value(0);
}

} // namespace MigrationExports
