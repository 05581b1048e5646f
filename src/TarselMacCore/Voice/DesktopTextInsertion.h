#pragma once

#include "TarselMacCore/Voice/TextInsertion.h"

#include "Platform/AtSpiText.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace Platform {
class DesktopPermissionProbe;
class X11KeyboardPaste;
} // namespace Platform

namespace TarselMacCore {

// Dictated words into the program in front on this desktop: its focused text field through the
// accessibility bus, else a synthesised paste (X11 only). "Trusted" is the desktop permission probe's
// accessibility: the accessibility bus on and a way to synthesise input.
class DesktopTextInsertion final : public TextInsertion {
public:
    struct Layers {
        std::shared_ptr<Platform::DesktopPermissionProbe> probe;
        // Nothing on Wayland, where no program may paste into another.
        std::shared_ptr<Platform::X11KeyboardPaste> paste;
    };

    explicit DesktopTextInsertion(Layers layers);
    ~DesktopTextInsertion() override;

    // The layers of this desktop session, read from the environment (XDG_SESSION_TYPE, DISPLAY).
    static std::shared_ptr<DesktopTextInsertion> session(const QMap<QString, QString> &environment);

    bool trusted() override;
    void requestTrust() override;
    void rememberTarget() override;
    QString targetName() override;
    std::optional<QString> textBeforeCursor() override;
    bool replaceSelection(const QString &text) override;
    bool paste(const QString &text) override;

private:
    Platform::AtSpiText *accessibility();

    Layers m_layers;
    // Made once the accessibility bus is on, so that focus is followed from then on.
    std::unique_ptr<Platform::AtSpiText> m_accessibility;
    std::optional<Platform::AtSpiText::Object> m_target;
    QString m_targetName;
    // The window that had the keys when the target was noted (0: unknown), and the words pasted last and
    // the window they went into: where the accessibility bus cannot read the field, what was pasted there
    // last is what precedes the cursor after the next remembering of the same window.
    quint32 m_targetWindow = 0;
    struct Pasted {
        quint32 window = 0;
        QString text;
    };
    std::optional<Pasted> m_lastPaste;
};

} // namespace TarselMacCore
