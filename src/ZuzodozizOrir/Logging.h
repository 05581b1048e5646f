#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

namespace ZuzodozizOrir {

// One place for the module's log categories. Messages never carry secrets, cookies or keys.
// The stream reader logs under the companion's subsystem, category "stream".
Q_DECLARE_LOGGING_CATEGORY(lcStream)
Q_DECLARE_LOGGING_CATEGORY(lcCompanion)
Q_DECLARE_LOGGING_CATEGORY(lcCrypto)
// The assistant's encrypted history on disk (outbox and event store).
Q_DECLARE_LOGGING_CATEGORY(lcAssistantStore)

// Text that came from outside (a server's frame kind, a peer's name), made safe for one log line: a
// control character (U+0000-U+001F, U+007F-U+009F) or a line or paragraph separator (U+2028, U+2029)
// becomes a visible escape ("\n", "\r", "\t", otherwise "\u" and four hexadecimal digits), and a
// backslash is doubled, so the text can neither start a forged log line nor pass for an escape.
QString loggable(QStringView text);

} // namespace ZuzodozizOrir
