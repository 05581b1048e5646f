#pragma once

#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/SeedAnswerReceipt.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace ZuzodozizOrir {

struct SeedCardResult;

// The welcome question card: the first question a new teammate puts to its user. It is an ordinary
// options message; what makes it the welcome card is this fixed contract of texts and the rules below.
// Answer texts and contract texts are compared exactly (UTF-16 code units, no normalisation); ids by
// plain equality.
namespace SeedCardContract {

// The largest attempt number a welcome receipt may carry.
inline constexpr qint64 maximumAttempt = SeedAnswerReceipt::maximumAttempt;

// The longest valid answer, in UTF-16 code units.
inline constexpr qsizetype maximumAnswerLength = 4000;

QString purpose();  // "onboarding-v1"
QString title();    // "What do you mostly want help with?"
QString subtitle(); // "Pick whatever's closest; we can always expand from there."
QList<QString> options();

bool exactText(QStringView a, QStringView b);
// At most 4000 UTF-16 units and at least one scalar outside the composer's blank set. Only looks.
bool isValidAnswer(QStringView answer);
// The message is a well-formed welcome card with exactly the contract's texts.
bool canonical(const Message &message);
// The message is the welcome card of the thread whose stored messages are `thread`.
bool isRecognized(const Message &message, const QList<Message> &thread);
// Base64 of compact JSON [id, parentId, title, subtitle, option...]: equal exactly when the card's
// identity and texts are equal. The answer, receipt and purpose take no part.
QString signature(const Message &message);
// The reply is valid and about this very card.
bool matches(const Message &message, const SeedCardResult &result);
// Of a stored copy and an incoming copy of one message, the one to keep: an incoming copy never
// replaces a stored welcome card with an older receipt or another answer.
Message preserveReceipt(const Message &current, const Message &incoming);

} // namespace SeedCardContract

} // namespace ZuzodozizOrir
