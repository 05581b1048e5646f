#include "ConversationViewFakes.h"

#include <QApplication>
#include <QPushButton>

namespace ConversationViewFakes {

TarselMac::ConversationDelay ManualDelays::delay() const
{
    return
        [entries = entries](std::chrono::milliseconds delay, QObject *context, std::function<void()> action) {
            entries->push_back({delay, context, std::move(action)});
        };
}

void ManualDelays::runAll() const
{
    auto pending = std::move(*entries);
    entries->clear();
    for (auto &entry : pending) {
        if (entry.context)
            entry.action();
    }
}

void settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

QString labelText(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

Thread::Thread(const QString &threadId, const QList<ZuzodozizOrir::Message> &messages)
    : store(threadId)
{
    store.reset(messages);
}

void Thread::message(const ZuzodozizOrir::Message &message)
{
    store.appendIfAbsent(message);
}

void Thread::patch(const ZuzodozizOrir::Message &message)
{
    store.replaceOrAppend(message);
}

TarselMac::ApprovalLinks Answers::links()
{
    return {&store,
            [this](const QString &botId, const ZuzodozizOrir::Message &card, const QString &option) {
                sent.append({botId, card.id, option, std::nullopt});
            },
            [this](const QString &botId, const ZuzodozizOrir::Message &card,
                   const TarselMacCore::ApprovalRevision &revision) {
                sent.append({botId, card.id, std::nullopt, revision});
            }};
}

void Answers::setState(const ZuzodozizOrir::Bot &bot, const ZuzodozizOrir::Message &card,
                       TarselMacCore::ApprovalResponseState state)
{
    TarselMacCore::ApprovalAttempt attempt;
    attempt.botId = bot.id;
    attempt.threadId = bot.threadId;
    attempt.requestId = card.card && card.card->requestId ? *card.card->requestId : QString();
    attempt.title = card.card ? card.card->title : QString();
    store.setState(store.record(attempt), std::move(state));
}

TarselMac::StopLinks Stops::links()
{
    return {&store, [this](const QString &botId) { stopped.append(botId); },
            [this](const QString &botId) { cleanups.append(botId); },
            [this](const QString &botId) { dismissed.append(botId); }};
}

Teammates::Teammates(const QList<ZuzodozizOrir::Bot> &bots)
{
    fleet.assign(ZuzodozizOrir::Fleet{bots, {}});
}

TarselMac::ComposerLinks Teammates::links()
{
    return {&fleet, stops.links()};
}

nlohmann::json approvalRequestJson(const char *id, const char *requestId, const char *subtitle)
{
    return StoreFixtures::messageJson(id, "bot", "options", 1,
                                      {{"card",
                                        {{"title", "Run a command?"},
                                         {"subtitle", subtitle},
                                         {"options", {"Allow", "Deny"}},
                                         {"requestId", requestId},
                                         {"tool", "run_command"}}}});
}

QStringList visibleButtons(const QWidget *card)
{
    QStringList shown;
    for (const auto *button : card->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(card))
            shown.append(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (locked)")));
    }
    return shown;
}

} // namespace ConversationViewFakes
