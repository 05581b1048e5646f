#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Platform {

// The application's per-user folders, one name ("Tarsel") in each of the XDG base directories:
// configuration ("~/.config/Tarsel"), data ("~/.local/share/Tarsel", what macOS calls the application's
// Application Support folder) and state ("~/.local/state/Tarsel", the logs). Every path the application
// keeps per user is built from these.
//
// Earlier versions used other names for the same folders; `moveEarlierFolders()`, called once at start
// before anything reads them, brings what they wrote to the names above.
class UserFolders {
public:
    static constexpr auto name = "Tarsel";

    // The XDG data home ("~/.local/share"), which holds the data folder.
    static QString dataHome();
    static QString data();
    static QString config();
    // "$XDG_STATE_HOME/Tarsel" when that is an absolute path, else "~/.local/state/Tarsel"; a relative
    // value is invalid for the XDG base directories and ignored.
    static QString state(const QString &xdgStateHome, const QString &home);
    static QString state();

    struct EarlierFolder {
        QString from;
        QString to;
        // The folder above `from` that only earlier versions made ("~/.config/com.tarsel"), removed
        // when the move leaves it empty; empty when there is none.
        QString emptiedParent;
        bool operator==(const EarlierFolder &) const = default;
    };
    // Where earlier versions wrote, for the XDG folders of this process's environment.
    static QList<EarlierFolder> earlierFolders();

    struct MoveResult {
        // Entries that were left where they were (a rename that failed), by their path under `from`.
        QStringList leftBehind;
        // Entries that both folders held with different contents: the one changed last keeps the name,
        // the other is kept beside it as "<name>.earlier" (or "<name>.earlier-2", ...).
        QStringList keptBoth;
        bool operator==(const MoveResult &) const = default;
    };
    // Moves the folder `from` to `to`. When `to` does not exist (or is an empty folder) this is one
    // rename; when both exist their contents are merged entry by entry, by renames only, so nothing is
    // copied and nothing is lost: an entry that cannot be moved stays in `from`, which is then kept.
    // A missing `from` does nothing.
    static MoveResult moveFolder(const QString &from, const QString &to);

    // Moves every earlier folder that still exists to its present name and logs what it could not move.
    static void moveEarlierFolders();
};

} // namespace Platform
