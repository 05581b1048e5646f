#pragma once

#include "ZuzodozizOrir/Markdown/MarkdownBlock.h"

#include <QList>
#include <QString>

namespace ZuzodozizOrir {

// A small line-based Markdown reader for the consumers that need a reply's structure without rendering
// it (reading forms, speech). No inline syntax is interpreted and nothing nests: every line is classified
// on its own, except lines inside a fenced code block and consecutive paragraph lines.
namespace Markdown {

// The blocks of `text` in source order; empty when the text holds only blank lines.
QList<MarkdownBlock> blocks(const QString &text);

} // namespace Markdown

} // namespace ZuzodozizOrir
