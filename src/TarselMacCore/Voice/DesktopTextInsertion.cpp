/*
 * Puts words into the program in front, through the accessibility bus or a synthesised X11 paste.
 * rememberTarget comes first and notes the focused field, its application name and its window;
 * targetName, textBeforeCursor and replaceSelection then work from that note, while paste asks for
 * the focused window anew. Calls that need the bus go through accessibility(), which connects on
 * demand. The last successful paste is kept as a substitute for fields the bus cannot read.
 */
#include "TarselMacCore/Voice/DesktopTextInsertion.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/X11KeyboardPaste.h"

namespace TarselMacCore {

DesktopTextInsertion::DesktopTextInsertion(Layers layers)
    : m_layers(std::move(layers))
{
    // Following focus from the start, the field in front is known without a walk of the desktop's tree.
    accessibility();
}

DesktopTextInsertion::~DesktopTextInsertion() = default;

std::shared_ptr<DesktopTextInsertion> DesktopTextInsertion::session(const QMap<QString, QString> &environment)
{
    Layers layers;
    layers.probe = Platform::DesktopPermissionProbe::session(environment);
    const QString display = environment.value(u"DISPLAY"_qs);
    // DISPLAY can be set under Wayland too, through XWayland, so the session type has to be tested
    // as well. An unset type counts as X11 when there is a display.
    if (environment.value(u"XDG_SESSION_TYPE"_qs) != u"wayland" && !display.isEmpty()) {
        auto paste = std::make_shared<Platform::X11KeyboardPaste>(display.toLocal8Bit());
        if (paste->isConnected())
            layers.paste = std::move(paste);
    }
    return std::make_shared<DesktopTextInsertion>(std::move(layers));
}

bool DesktopTextInsertion::trusted()
{
    return m_layers.probe && m_layers.probe->accessibility(false);
}

void DesktopTextInsertion::requestTrust()
{
    // The settings page opens only if access is still lacking after this call, or if there is no
    // probe to ask.
    if (m_layers.probe && m_layers.probe->accessibility(true))
        return;
    Platform::DesktopPermissionProbe::openSettings(Platform::DesktopPermissionPage::accessibility);
}

Platform::AtSpiText *DesktopTextInsertion::accessibility()
{
    // A missing or dropped connection is tried again on each call. The pointer returned belongs to
    // m_accessibility and dies when a lost connection is replaced, so fetch it anew rather than
    // keep it.
    if (!m_accessibility || !m_accessibility->isConnected()) {
        if (!trusted())
            return nullptr;
        m_accessibility = std::make_unique<Platform::AtSpiText>();
    }
    return m_accessibility->isConnected() ? m_accessibility.get() : nullptr;
}

void DesktopTextInsertion::rememberTarget()
{
    // Cleared first, so that a failed lookup cannot leave the previous target in place.
    m_target.reset();
    m_targetName.clear();
    m_targetWindow = m_layers.paste ? m_layers.paste->focusedWindow() : 0;
    if (Platform::AtSpiText *bus = accessibility()) {
        m_target = bus->focused();
        if (m_target)
            m_targetName = bus->applicationName(*m_target);
    }
    if (m_targetName.isEmpty() && m_layers.paste)
        m_targetName = m_layers.paste->activeWindowClass();
}

QString DesktopTextInsertion::targetName()
{
    return m_targetName;
}

std::optional<QString> DesktopTextInsertion::textBeforeCursor()
{
    Platform::AtSpiText *bus = m_target ? accessibility() : nullptr;
    if (std::optional<QString> read = bus ? bus->textBeforeCaret(*m_target) : std::nullopt)
        return read;
    // A program that shows nothing on the bus: only our own last paste into this same window is known.
    if (m_lastPaste && m_targetWindow != 0 && m_lastPaste->window == m_targetWindow)
        return m_lastPaste->text;
    return std::nullopt;
}

bool DesktopTextInsertion::replaceSelection(const QString &text)
{
    Platform::AtSpiText *bus = m_target ? accessibility() : nullptr;
    return bus && bus->replaceSelection(*m_target, text);
}

bool DesktopTextInsertion::paste(const QString &text)
{
    if (!m_layers.paste)
        return false;
    // Read before pasting, but recorded only on success: a failed paste leaves the earlier record
    // as it was.
    const quint32 window = m_layers.paste->focusedWindow();
    if (!m_layers.paste->paste(text))
        return false;
    m_lastPaste = Pasted{window, text};
    return true;
}

} // namespace TarselMacCore
