/*
 * An empty placeholder pane: the constructor leaves its account, session model and flag arguments
 * unused, and namePane gives the widget an object name, an accessible name and a layout without
 * content.
 */
#include "TarselMac/Shell/WorkspacePanes.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QLabel>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

// An empty pane that says which feature will fill it.
void namePane(QWidget *pane, const char *objectName, const QString &accessibleName)
{
    pane->setObjectName(QLatin1String(objectName));
    pane->setAccessibleName(accessibleName);
    // Built with the pane as its parent, the layout becomes the pane's own layout; a QWidget holds
    // one, so content added later belongs in this layout rather than in a second one.
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
}

} // namespace

NativeAssistantConversationView::NativeAssistantConversationView(const TarselMacCore::ZerezuvAccount &,
                                                                 TarselMacCore::LiveSessionModel *, bool,
                                                                 QWidget *parent)
    : QWidget(parent)
{
    namePane(this, "nativeAssistantConversation", QStringLiteral("Ask Tarsel"));
}

} // namespace TarselMac
