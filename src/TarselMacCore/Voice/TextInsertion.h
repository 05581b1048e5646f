#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// How dictated words get into the app in front: through the accessibility interface of its focused text
// field, else by pasting them with a synthetic Ctrl+V and putting the clipboard back.
class TextInsertion {
public:
    virtual ~TextInsertion() = default;

    // Whether this program may read and type into other programs.
    virtual bool trusted() = 0;
    // Asks the desktop to allow it (may show the desktop's own prompt).
    virtual void requestTrust() = 0;
    // Notes the app in front as the target of the coming words.
    virtual void rememberTarget() = 0;
    // The target's name; empty when it has none.
    virtual QString targetName() = 0;
    // The text just before the target's cursor (its last character is enough); nothing when unreadable.
    virtual std::optional<QString> textBeforeCursor() = 0;
    // Replaces the target's selection (or inserts at its cursor); false when the field refuses.
    virtual bool replaceSelection(const QString &text) = 0;
    // Pastes `text` into the target and restores the clipboard afterwards; false when it cannot.
    virtual bool paste(const QString &text) = 0;
};

} // namespace TarselMacCore
