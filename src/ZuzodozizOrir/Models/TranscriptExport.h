#pragma once

#include <QByteArray>
#include <QString>

namespace ZuzodozizOrir {

// An exported transcript file, assembled by the client from a download; it has no JSON form.
struct TranscriptExport {
    QByteArray data; // the file's content exactly as downloaded
    QString filename;
    QString contentType;
};

} // namespace ZuzodozizOrir
