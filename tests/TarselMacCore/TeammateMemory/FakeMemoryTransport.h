#pragma once

// A memory server in the test's hands: it keeps a memory text and topic notes as the server would, logs
// every call, and answers from scripted replies first (each optionally held until the test opens its gate).

#include "TarselMacCore/TeammateMemory/BotMemoryTransport.h"
#include "TarselMacCore/TeammateMemory/MemoryTopicWriting.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

#include <QMap>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace MemoryFakes {

using ZuzodozizOrir::CancellationToken;

struct Gate {
    CancellationToken token;
    void open() const { token.cancel(); }
};

template <typename T> struct Scripted {
    std::optional<Gate> gate;
    std::variant<T, std::exception_ptr> reply;
};

// A held reply waits for its gate, or ends as a cancelled request would when the caller's token is cancelled.
template <typename T>
QCoro::Task<T> answerIn(std::optional<Gate> gate, std::variant<T, std::exception_ptr> reply,
                        CancellationToken caller = {})
{
    if (gate) {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(gate->token);
        const int callerCancelled = wake.onCancel(caller);
        if (co_await std::move(wake) == callerCancelled)
            throw ZuzodozizOrir::OperationCancelled();
    }
    if (auto *error = std::get_if<std::exception_ptr>(&reply))
        std::rethrow_exception(*error);
    co_return std::get<T>(std::move(reply));
}

inline std::exception_ptr serverError(int status, std::optional<QString> message = std::nullopt)
{
    return std::make_exception_ptr(TarselMacCore::TarselTransportError::server(status, std::move(message)));
}

class FakeMemoryServer : public TarselMacCore::BotMemoryTransport, public TarselMacCore::MemoryTopicWriting {
public:
    // The server's state.
    mutable QString text;
    mutable QMap<QString, QString> topics;
    mutable QList<TarselMacCore::BotMemoryVersion> versions;
    // A version's text by id; a version not listed reads as "old text of <id>".
    QMap<QString, QString> versionTexts;
    std::optional<TarselMacCore::BotMemoryUsage> budget;
    // Every call, in order: "snapshot", "save", "topic:<name>", "history", "version:<id>", "restore:<id>",
    // "saveTopic:<name>".
    mutable QStringList calls;
    // Scripted replies, taken before the state answers.
    mutable std::deque<Scripted<TarselMacCore::BotMemorySnapshot>> snapshots;
    mutable std::deque<Scripted<bool>> saves;
    mutable std::deque<Scripted<bool>> topicSaves;
    mutable std::deque<Scripted<QString>> restores;
    mutable std::deque<Scripted<QList<TarselMacCore::BotMemoryVersion>>> histories;
    // The token of each history read, in order.
    mutable QList<CancellationToken> historyTokens;

    TarselMacCore::BotMemorySnapshot current() const
    {
        TarselMacCore::BotMemorySnapshot snapshot{text, false, std::nullopt, budget, {}};
        for (auto it = topics.begin(); it != topics.end(); ++it)
            snapshot.topics.append({it.key(), it.value().toUtf8().size()});
        return snapshot;
    }

    QCoro::Task<TarselMacCore::BotMemorySnapshot> memorySnapshot(QString) const override
    {
        calls << QStringLiteral("snapshot");
        return next(snapshots, current());
    }
    QCoro::Task<bool> saveMemory(QString, QString newText) const override
    {
        calls << QStringLiteral("save");
        if (saves.empty())
            text = newText;
        return saveIn(this, std::move(newText));
    }
    QCoro::Task<QString> memoryTopic(QString, QString name) const override
    {
        calls << u"topic:" + name;
        return answerIn<QString>(std::nullopt, topics.value(name));
    }
    QCoro::Task<QList<TarselMacCore::BotMemoryVersion>> memoryHistory(QString,
                                                                      CancellationToken token) const override
    {
        calls << QStringLiteral("history");
        historyTokens.push_back(token);
        return next(histories, versions, token);
    }
    QCoro::Task<QString> memoryVersionText(QString, QString id) const override
    {
        calls << u"version:" + id;
        return answerIn<QString>(std::nullopt, versionTexts.value(id, u"old text of " + id));
    }
    QCoro::Task<QString> restoreMemory(QString, QString id) const override
    {
        calls << u"restore:" + id;
        return next(restores, text);
    }
    QCoro::Task<> saveMemoryTopic(QString, QString name, QString newText) const override
    {
        calls << u"saveTopic:" + name;
        if (topicSaves.empty())
            topics[name] = newText;
        return topicIn(this, std::move(newText));
    }

private:
    template <typename T>
    static QCoro::Task<T> next(std::deque<Scripted<T>> &queue, T fallback, CancellationToken caller = {})
    {
        if (queue.empty())
            return answerIn<T>(std::nullopt, std::move(fallback));
        Scripted<T> scripted = std::move(queue.front());
        queue.pop_front();
        return answerIn<T>(scripted.gate, std::move(scripted.reply), std::move(caller));
    }
    static QCoro::Task<bool> saveIn(const FakeMemoryServer *self, QString newText)
    {
        Q_UNUSED(newText);
        auto answering = next<bool>(self->saves, false);
        co_return co_await std::move(answering);
    }
    static QCoro::Task<> topicIn(const FakeMemoryServer *self, QString newText)
    {
        Q_UNUSED(newText);
        auto answering = next<bool>(self->topicSaves, true);
        co_await std::move(answering);
    }
};

} // namespace MemoryFakes
