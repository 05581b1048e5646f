/*
 * Implements the save panel with Qt's stock file dialog and shares one instance, made on the first
 * request, with all callers.
 */
#include "TarselMac/FindYourWork/SavePanel.h"

#include <QFileDialog>

namespace TarselMac {

namespace {

class FileDialogSavePanel final : public SavePanel {
public:
    std::optional<QString> chooseDestination(QWidget *parent, const QString &suggested) override
    {
        const QString chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Save a copy"), suggested);
        // Qt returns an empty string on cancel, which becomes the empty optional here.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
};

} // namespace

std::shared_ptr<SavePanel> SavePanel::system()
{
    static const std::shared_ptr<SavePanel> panel = std::make_shared<FileDialogSavePanel>();
    return panel;
}

} // namespace TarselMac
