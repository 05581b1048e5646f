#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace TarselMacCore {

// Plain http is allowed only to this machine. A "*.localhost" name need not resolve to loopback (on
// Linux it may go to ordinary DNS), and then the password and cookie would cross the network in
// clear; so before a plain-http request leaves, its host must resolve to loopback addresses only.
namespace LoopbackGuard {

// True when `host` is a loopback address literal, or resolves to at least one address and every
// address is loopback. A failed lookup is false.
QCoro::Task<bool> resolvesToLoopbackOnly(QString host);
// The addresses `host` stands for when they are all loopback (a literal is its own address); empty when
// any is not, or the lookup failed.
QCoro::Task<QList<QHostAddress>> loopbackAddresses(QString host);

} // namespace LoopbackGuard

} // namespace TarselMacCore
