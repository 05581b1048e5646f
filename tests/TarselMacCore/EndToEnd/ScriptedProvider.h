#pragma once

// The pieces of an OpenAI-format streamed chat reply, for scripting a model provider on the loopback test
// server.

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace EndToEnd {

// What a scripted provider answers by: the last message of the conversation a chat request sends.
struct ChatMessage {
    std::string role;
    // Its text; empty when the content is not a plain string (a list of parts, or none).
    std::string content;
};

// The last message of the chat request whose body is `body`; none when the body is not a chat request with
// at least one message (a provider answers that with 400).
inline std::optional<ChatMessage> lastMessage(const QByteArray &body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("messages") || !parsed["messages"].is_array() ||
        parsed["messages"].empty() || !parsed["messages"].back().is_object())
        return std::nullopt;
    const nlohmann::json &last = parsed["messages"].back();
    const auto text = [&last](const char *key) {
        const auto it = last.find(key);
        return it != last.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return ChatMessage{text("role"), text("content")};
}

// One server-sent event of a streamed chat completion carrying `delta`.
inline QByteArray chatEvent(const nlohmann::json &delta)
{
    const nlohmann::json chunk = {{"choices", nlohmann::json::array({{{"index", 0}, {"delta", delta}}})}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

} // namespace EndToEnd

#include "LocalServerProcess.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QStringList>

namespace EndToEnd {

// A model provider for a first conversation, speaking the OpenAI chat-completion stream: the first turn
// writes a greeting in pieces 150 ms apart and then asks to run `command` (the run_command tool); after
// the tool's output it writes a closing sentence the same way; a user message that contains `holdWord`
// is answered with a stream that stays open, a turn that only a stop ends.
class FirstConversationProvider {
public:
    static constexpr int pieceDelayMs = 150;

    explicit FirstConversationProvider(std::string command = "echo tarsel-e2e-ok",
                                       std::string holdWord = "Hold on")
        : m_command(std::move(command))
        , m_holdWord(std::move(holdWord))
    {
    }

    static QStringList greetingPieces()
    {
        return {QStringLiteral("Hello! "), QStringLiteral("Let me check "),
                QStringLiteral("what this machine says.")};
    }
    static QString closing() { return QStringLiteral("The command printed tarsel-e2e-ok. All set."); }

    TestSupport::ScriptedReply operator()(const TestSupport::RecordedRequest &request) const
    {
        const std::optional<ChatMessage> last = lastMessage(request.body);
        if (!last)
            return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
        if (last->role == "tool")
            return pieces({closing()}, std::nullopt);
        if (last->content.find(m_holdWord) != std::string::npos) {
            return TestSupport::ScriptedReply::stream({{chatEvent({{"content", "Thinking it over"}})}},
                                                      "text/event-stream", true);
        }
        const nlohmann::json call = {
            {"index", 0},
            {"id", "call_first"},
            {"type", "function"},
            {"function",
             {{"name", "run_command"}, {"arguments", nlohmann::json{{"command", m_command}}.dump()}}}};
        return pieces(greetingPieces(), call);
    }

private:
    // The text in pieces, then the tool call when there is one, then the end of the stream.
    static TestSupport::ScriptedReply pieces(const QStringList &texts, std::optional<nlohmann::json> call)
    {
        QList<TestSupport::ScriptedReply::Chunk> chunks;
        for (const QString &text : texts)
            chunks.append(
                {chatEvent({{"content", text.toStdString()}}), chunks.isEmpty() ? 0 : pieceDelayMs});
        if (call)
            chunks.append({chatEvent({{"tool_calls", nlohmann::json::array({*call})}}), pieceDelayMs});
        chunks.append({"data: [DONE]\n\n", 0});
        return TestSupport::ScriptedReply::stream(chunks);
    }

    std::string m_command;
    std::string m_holdWord;
};

// The real local server with a data folder of its own, its teammates answering through a scripted provider
// on loopback.
struct ScriptedLocalServer {
    TestSupport::TestHttpServer provider;
    QTemporaryDir dataRoot;
    LocalServerProcess server;

    // Empty once the provider answers with `handler` and the server runs; else what went wrong.
    QString start(TestSupport::TestHttpServer::Handler handler)
    {
        if (!provider.listen())
            return QStringLiteral("the scripted provider could not listen");
        provider.setHandler(std::move(handler));
        if (!dataRoot.isValid())
            return QStringLiteral("no temporary data folder");
        return server.start(dataRoot.path() + QStringLiteral("/data"),
                            LocalServerProcess::scriptedProvider(provider.origin()));
    }

    TarselMacCore::ZerezuvAccount signUp(const QString &email) const
    {
        return TestSupport::runTask(TarselMacCore::SignInClient::signIn(
            server.origin(), email, QStringLiteral("correct horse battery"),
            TarselMacCore::SignInClient::SignInMode::signUp));
    }
};

} // namespace EndToEnd
