/*
 * Defines the logging category that the header declares for its includers.
 */
#include "GlassIntroKit/Logging.h"

namespace GlassIntroKit {

Q_LOGGING_CATEGORY(lcIntro, "com.tarsel.glassintro")

} // namespace GlassIntroKit
