// Plays the phone against a running nearby link: reads the invitation URL, asks to pair until it is
// approved, acknowledges the new key, sends one voice draft, waits for its reply and acknowledges it.
// Each answer is printed as one line "<step> <answer JSON>".
//
// nearby-link-peer --url URL --port-file FILE [--host H] [--name NAME] [--draft TEXT] [--draft-id UUID]
//
// The port is read from FILE before every connection: the link listens on a new port after each key change,
// and the phone would find it by service discovery.

#include "support/NearbyLinkPeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdio>

using TestSupport::NearbyLinkPeer;
namespace Protocol = TarselMacCore::TarselOSLinkProtocol;

namespace {

void print(const char *step, const std::optional<Protocol::Response> &response)
{
    const std::string text = response ? response->toJson().dump() : std::string("none");
    std::printf("%s %s\n", step, text.c_str());
    std::fflush(stdout);
}

void pause(int ms)
{
    QThread::msleep(ms);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"url"_qs, u"invitation URL"_qs, u"url"_qs},
                       {u"port-file"_qs, u"file holding the link's port"_qs, u"file"_qs},
                       {u"host"_qs, u"host"_qs, u"host"_qs, u"127.0.0.1"_qs},
                       {u"name"_qs, u"device name"_qs, u"name"_qs, u"Test iPhone"_qs},
                       {u"draft"_qs, u"draft text"_qs, u"text"_qs, u"Remind me to water the plants"_qs},
                       {u"draft-id"_qs, u"draft id"_qs, u"id"_qs}});
    parser.process(app);
    const auto invitation = NearbyLinkPeer::Invitation::fromUrl(parser.value(u"url"_qs).trimmed());
    if (!invitation) {
        std::fprintf(stderr, "nearby-link-peer: not an invitation URL\n");
        return 2;
    }
    const QString portFile = parser.value(u"port-file"_qs);
    const auto port = [portFile]() -> quint16 {
        QFile file(portFile);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return quint16(file.readAll().trimmed().toUInt());
    };
    NearbyLinkPeer peer(parser.value(u"host"_qs), port, invitation->endpointID, invitation->key);

    // Pair until the user approves (a minute at most).
    std::optional<Protocol::Response> answer;
    for (int attempt = 0; attempt < 200; ++attempt) {
        answer = peer.pair(invitation->inviteID, parser.value(u"name"_qs));
        print("pair", answer);
        if (answer && answer->kind != u"waiting")
            break;
        pause(300);
    }
    if (!answer || !peer.adoptPairingKey(*answer))
        return 1;

    // The link switches to the new key once its answer has left; until then the new key fails its handshake.
    for (int attempt = 0; attempt < 50; ++attempt) {
        answer = peer.send(u"pair-ack"_qs);
        if (answer)
            break;
        pause(100);
    }
    print("pair-ack", answer);
    if (!answer || answer->kind != u"paired-ack")
        return 1;

    const QString id = parser.isSet(u"draft-id"_qs)
                           ? parser.value(u"draft-id"_qs)
                           : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    answer = peer.send(u"draft"_qs, id, parser.value(u"draft"_qs));
    print("draft", answer);
    if (!answer || answer->kind != u"accepted")
        return 1;

    for (int attempt = 0; attempt < 200; ++attempt) {
        answer = peer.send(u"result"_qs, id);
        if (!answer || answer->kind != u"pending")
            break;
        pause(300);
    }
    print("result", answer);
    if (!answer || answer->kind != u"complete")
        return 1;
    answer = peer.send(u"result-ack"_qs, id);
    print("result-ack", answer);
    return answer && answer->kind == u"acknowledged" ? 0 : 1;
}
