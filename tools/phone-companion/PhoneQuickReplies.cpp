/*
 * Lists the quick-reply chips and, on request, changes them first. The run function decodes the
 * whole list from one key of a JSON file, applies at most one command to it in memory, writes it
 * back if it changed and then prints it. A refused command returns before the write, so the stored
 * list stays as it was.
 */
#include "PhoneQuickReplies.h"

#include "ZuzodozizOrir/Composer/QuickReply.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

using namespace ZuzodozizOrir;

namespace PhoneQuickReplies {

// More than a lookup: each call creates the folder if needed and limits it to its owner, before
// the file is opened.
QString defaultsPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/tarsel-phone");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder + QStringLiteral("/defaults.json");
}

int run(QStringList args, const std::function<void(const QString &)> &out)
{
    JsonFileKeyValueStore defaults(defaultsPath());
    const std::optional<QByteArray> stored = defaults.value(QuickReply::storageKey());
    QList<QuickReply> chips = QuickReply::decode(stored ? QString::fromUtf8(*stored) : QString());
    bool changed = false;

    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == u"--reset") {
        chips = QuickReply::defaults();
        changed = true;
    } else if (command == u"--remove" && args.size() == 1) {
        const qsizetype before = chips.size();
        chips.removeIf([&](const QuickReply &chip) { return chip.id == args.first(); });
        if (chips.size() == before) {
            out(QStringLiteral("No quick reply has the id ") + args.first() + u'.');
            return 1;
        }
        changed = true;
    } else if (command == u"--add" && (args.size() == 2 || (args.size() == 4 && args[2] == u"--icon"))) {
        // Two arguments are the title and prompt; four add "--icon" and its name. Without an icon
        // the first choice is used.
        const QString icon = args.size() == 4 ? args[3] : QuickReply::iconChoices().first();
        if (!QuickReply::iconChoices().contains(icon)) {
            out(QStringLiteral("The symbol is one of: ") +
                QuickReply::iconChoices().join(QStringLiteral(", ")) + u'.');
            return 2;
        }
        if (args[0].trimmed().isEmpty() || args[1].trimmed().isEmpty()) {
            out(QStringLiteral("A quick reply needs a title and a prompt."));
            return 2;
        }
        chips.append({QUuid::createUuid().toString(QUuid::WithoutBraces), args[0], args[1], icon});
        changed = true;
    } else if (!command.isEmpty()) {
        // A known command with the wrong number of arguments also lands here. No command at all
        // passes by and just lists the chips.
        out(QStringLiteral(
            "usage: phone-companion quick [--add TITLE PROMPT [--icon NAME] | --remove ID | --reset]"));
        return 2;
    }

    if (changed) {
        const std::optional<QString> text = QuickReply::encode(chips);
        // Saving comes before printing, so a failed write is not followed by a list that was never
        // stored.
        if (!text || !defaults.setValue(QuickReply::storageKey(), text->toUtf8())) {
            out(QStringLiteral("The quick replies could not be saved."));
            return 1;
        }
    }
    if (chips.isEmpty())
        out(QStringLiteral("No quick replies."));
    for (const QuickReply &chip : std::as_const(chips))
        out(chip.title + QStringLiteral(" — ") + chip.prompt + QStringLiteral("  [") + chip.icon +
            QStringLiteral("]  ") + chip.id);
    return 0;
}

} // namespace PhoneQuickReplies
