#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// The welcome's pictures for review: a sheet of sprites and a chain of pages played to PNGs.
int writeSprites(const QString &out);
int writePageChain(const QString &out, const QStringList &chain, int fps, const QSize &size);
