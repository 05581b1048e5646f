#pragma once

// What the pages for finding work again read and ask, without a session: the account's library filled from
// teammates' messages directly, the window's reveals recorded, and the desktop's opener and save panel
// answering as the test says. For the pages' own tests; how the window's library follows a session is
// tested over the session itself. Bodies in FindYourWorkViewFakes.cpp.

#include "Platform/DesktopOpener.h"
#include "TarselMac/FindYourWork/DeliverablesLibraryView.h"
#include "TarselMac/FindYourWork/SavePanel.h"
#include "TarselMacCore/Deliverables/DeliverableLibraryModel.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QList>
#include <QTemporaryDir>
#include <QUrl>

#include <iosfwd>
#include <memory>
#include <optional>

namespace TarselMacCore {
class LiveWindowState;
}

namespace FindYourWorkViewFakes {

// An opener that records each address it was handed and opens nothing.
class RecordingOpener final : public Platform::DesktopOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override;
};

// A save panel that answers with the destination the test chose (none: cancelled).
class ChosenSavePanel final : public TarselMac::SavePanel {
public:
    std::optional<QString> destination;
    std::optional<QString> chooseDestination(QWidget *, const QString &) override { return destination; }
};

// A message the page asked the window to show.
struct Reveal {
    QString threadId;
    QString messageId;
    bool operator==(const Reveal &) const = default;
};
// How a test's failure names a reveal: "thread/message".
void PrintTo(const Reveal &reveal, std::ostream *out);

// The account's library in a folder of its own, and the reveals the pages made over it.
struct Library {
    QTemporaryDir folder;
    TarselMacCore::DeliverableLibraryModel model;
    QList<Reveal> reveals;

    Library();
    // Reads the teammates and the messages each carries, as the window reads the session's roster and
    // transcripts whenever they change.
    void ingest(const QList<ZuzodozizOrir::Bot> &team);
    // What a deliverables page is given over this library.
    TarselMac::DeliverablesLibraryView::Links links();
};

// Lets queued work (layouts, posted events) run.
void settle();

// A window's own state, with no session, made a child of `host` so that the views under it find it.
TarselMacCore::LiveWindowState *hostWindowState(QObject *host);

} // namespace FindYourWorkViewFakes
