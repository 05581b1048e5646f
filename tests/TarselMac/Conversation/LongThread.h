#pragma once

// A long conversation of plain questions and Markdown replies (lists, bold, a code block), the same for
// the window test of a long transcript and its benchmark.

#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QList>

#include <string>

namespace LongThread {

inline QList<ZuzodozizOrir::Message> messages(int count)
{
    static const char *replies[] = {
        "Sure, here is the plan:\n\n- read the logs\n- find the failing step\n- **fix it**",
        "Done. The build passes again.",
        "I found three things worth a look:\n\n1. the cache key\n2. the retry loop\n3. a stale lock file\n\n"
        "```sh\nrm -f build/.lock\n```",
        "Short answer: yes.",
    };
    QList<ZuzodozizOrir::Message> thread;
    thread.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string id = "m" + std::to_string(i);
        const bool user = i % 2 == 0;
        const std::string text =
            user ? "Question " + std::to_string(i / 2 + 1) + ": what changed since yesterday?"
                 : replies[(i / 2) % 4];
        thread.append(StoreFixtures::message(id.c_str(), user ? "user" : "bot", "text", i, {{"text", text}}));
    }
    return thread;
}

} // namespace LongThread
