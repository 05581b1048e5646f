#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// The welcome's pictures for review: a sheet of sprites and a chain of pages played to PNGs.
int writeSprites(const QString &out);
int writePageChain(const QString &out, QStringList chain, int fps, const QSize &size);
// Each catalogue symbol's coverage mask with its traced outline in red.
int writeTraced(const QString &out);
// The seven palettes with their solid colours, a mesh around one colour, and two styles half-way.
int writeBackdrops(const QString &out);
// The physics page's drop as an onion skin: every tile's pose each tenth of a second, the impacts marked.
int writePhysics(const QString &out, const QSize &size);
