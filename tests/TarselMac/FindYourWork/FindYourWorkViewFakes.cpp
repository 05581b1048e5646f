#include "TarselMac/FindYourWork/FindYourWorkViewFakes.h"

#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QApplication>

#include <ostream>

namespace FindYourWorkViewFakes {

bool RecordingOpener::open(const QUrl &url)
{
    opened.append(url);
    return true;
}

void PrintTo(const Reveal &reveal, std::ostream *out)
{
    *out << reveal.threadId.toStdString() << '/' << reveal.messageId.toStdString();
}

Library::Library()
    : model(folder.path())
{
    model.attach(QStringLiteral("acct"));
}

void Library::ingest(const QList<ZuzodozizOrir::Bot> &team)
{
    TarselMacCore::TranscriptMap transcripts;
    // A teammate without messages still gets an entry, holding an empty list.
    for (const ZuzodozizOrir::Bot &bot : team)
        transcripts.insert(bot.threadId, bot.messages.value_or(QList<ZuzodozizOrir::Message>()));
    model.ingest(ZuzodozizOrir::Fleet{team, {}}, transcripts);
}

TarselMac::DeliverablesLibraryView::Links Library::links()
{
    TarselMac::DeliverablesLibraryView::Links links;
    links.library = &model;
    // The callback keeps a pointer to this Library, so the Library must stay in place for as long
    // as a page holds these links.
    links.reveal = [this](const QString &threadId, const QString &messageId) {
        reveals.append({threadId, messageId});
    };
    return links;
}

void settle()
{
    // Handling one event can post another, so a single pass may leave work behind.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

TarselMacCore::LiveWindowState *hostWindowState(QObject *host)
{
    return new TarselMacCore::LiveWindowState(nullptr, host);
}

} // namespace FindYourWorkViewFakes
