#pragma once

#include "PhoneToolStore.h"

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// The phone tool's welcome card, call and calendar commands: answer a new teammate's first question, talk
// to a teammate line by line in a foreground call, and connect the calendar to that call for a day plan.
// Every state printed is one the computer confirmed; capabilities are never printed.
namespace PhoneCallCommands {

using Out = std::function<void(const QString &)>;

// welcome BOT [ANSWER] [--check] [--start] | welcome --new
QCoro::Task<int> welcome(ZuzodozizOrir::CompanionClient client, QStringList args, Out out);
// call BOT: each line typed is a message; lines starting with "/" are the call's own commands.
QCoro::Task<int> call(ZuzodozizOrir::CompanionClient client, PhoneToolStore::Keys keys, QStringList args,
                      Out out);
// calendar BOT [--date YYYY-MM-DD]: a call that connects the calendar, prepares one plan and ends.
QCoro::Task<int> calendar(ZuzodozizOrir::CompanionClient client, PhoneToolStore::Keys keys, QStringList args,
                          Out out);

extern const char usage[];

} // namespace PhoneCallCommands
