#pragma once

#include <QString>
#include <QStringView>

namespace Platform::OpenedUrl {

// The most bytes of one URL that the application takes from outside. A browser sign-in callback or a
// computer link is a few hundred bytes; anything longer is no URL of ours.
inline constexpr qsizetype maxBytes = 2048;

// Whether a URL handed to the application from outside may be looked at at all: of one of the
// application's two schemes ("tarsel-native", "tarsel", in any letter case), at most `maxBytes` long, and
// made only of printable ASCII (a URL's own characters; no blank, control or line break). Judged on the
// text as received.
bool isAcceptable(QStringView text);

// The scheme as written before the first ":", lower-cased; empty when there is none.
QString scheme(QStringView text);
// The authority of "scheme://authority/..." as written, lower-cased; empty when the text has no "//".
QString host(QStringView text);

} // namespace Platform::OpenedUrl
