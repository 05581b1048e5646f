#pragma once

#include <QString>

namespace ZuzodozizOrir {
struct Message;
}

namespace TarselMacCore {

// A message's Markdown as the words a reader hears: what the message view shows, without the marks that
// style it (asterisks, backticks, fences, heading hashes, quote marks). List items keep a bullet or their
// number; code keeps its lines; a link keeps its text. Screen readers are handed this, not the source.
namespace MarkdownPlainText {

QString of(const QString &markdown);
// The words of the text's first blocks, up to the first that has any: the start of of(markdown), as far as
// its first line that is not blank, read without the rest of the text (a preview of a long reply).
QString ofLeading(const QString &markdown);

// What a message row says: the user's own text as written, a teammate's Markdown as its words, a card by
// its title and subtitle.
QString ofMessage(const ZuzodozizOrir::Message &message);

} // namespace MarkdownPlainText

} // namespace TarselMacCore
