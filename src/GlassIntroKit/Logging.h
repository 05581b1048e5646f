/*
 * Declares the kit's logging category for sources that log to it.
 */
#pragma once

#include <QLoggingCategory>

namespace GlassIntroKit {

Q_DECLARE_LOGGING_CATEGORY(lcIntro)

} // namespace GlassIntroKit
