#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;
class LiveShellState;
class LiveWindowState;

// What the user left in the signed-in windows, kept on disk per account so that quitting, a crash or a
// kill loses nothing typed: per conversation its draft and the text of its pasted attachments, and the
// destination and conversation of the window changed last. One per application; each signed-in window
// joins it. A change is written at most `delay` later, the file replaced whole; the first window to join
// after the account's file was read gets back what it holds, the windows after it start empty.
class ComposerArchive : public QObject {
    Q_OBJECT
public:
    // What one conversation's composer held.
    struct Kept {
        QString draft;
        QStringList pastes;
        bool operator==(const Kept &) const = default;
    };
    // Where the window was: the conversation and the destinations shown over it.
    struct Place {
        std::optional<QString> threadId;
        bool assistant = false;
        bool browser = false;
        bool today = false;
        bool library = false;
        bool operator==(const Place &) const = default;
    };

    static constexpr std::chrono::milliseconds delay{500};

    // Without a base, the application's data folder.
    explicit ComposerArchive(LiveSessionModel *live, std::optional<QString> base = std::nullopt,
                             QObject *parent = nullptr);
    // Writes what is not written yet.
    ~ComposerArchive() override;

    // Gives the window what the archive holds for the signed-in account (when it is the first to join
    // since the account's file was read), then follows its composers and its place.
    void join(LiveWindowState *window, LiveShellState *shell);
    // Writes now what waits for the delay.
    void flush();

    // The account's file: "<base>/Drafts/<key>.json".
    static QString filePath(const QString &accountKey, const std::optional<QString> &base = std::nullopt);

Q_SIGNALS:
    // The file was written.
    void saved();

private:
    void followAccount();
    void load();
    void record(LiveWindowState *window, const QString &threadId);
    static Place placeOf(const LiveWindowState *window, const LiveShellState *shell);
    bool follows() const;
    void changed();

    QPointer<LiveSessionModel> m_live;
    std::optional<QString> m_base;
    std::optional<QString> m_key;
    QHash<QString, Kept> m_kept;
    std::optional<Place> m_place;
    bool m_handedOut = false;
    bool m_unwritten = false;
    QTimer m_write;
};

} // namespace TarselMacCore
