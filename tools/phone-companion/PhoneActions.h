#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

// The tool's confirmed actions and the phone's glance and share inbox: answering a teammate's approval card,
// sending a message, publishing and reading the fleet glance, and playing the share sheet and the app.
namespace PhoneActions {

using Out = std::function<void(const QString &)>;
using ClientLoader = std::function<QCoro::Task<ZuzodozizOrir::CompanionClient>()>;

QCoro::Task<int> approvals(ClientLoader paired, QStringList args, Out out);
QCoro::Task<int> approve(ClientLoader paired, QStringList args, Out out);
QCoro::Task<int> send(ClientLoader paired, QStringList args, Out out);
QCoro::Task<int> glance(ClientLoader paired, QStringList args, Out out);
QCoro::Task<int> share(ClientLoader paired, QStringList args, Out out);
QCoro::Task<int> walkie(ClientLoader paired, QStringList args, Out out);

} // namespace PhoneActions
