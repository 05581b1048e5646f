#pragma once

class QObject;

namespace GlassIntroKit {

// Hides widgets from assistive technology without hiding them from sight: a factory layer answers for a
// hidden widget (or any widget inside one) with an interface that is invisible and has no children.
struct AccessibilityHiding {
    static void setHidden(QObject *object, bool hidden);
    static bool isHidden(const QObject *object);
};

} // namespace GlassIntroKit
