/*
 * Shows Qt's file dialog without blocking and passes the outcome to a callback.
 */
#include "TarselMac/Conversation/FilePicker.h"

#include <QFileDialog>

namespace TarselMac {

void DialogFilePicker::pickFiles(QWidget *parent, std::function<void(std::optional<QStringList>)> done)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Attach files"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The finished signal covers both accepting and cancelling. With the dialog as context,
    // destroying it first drops the callback uncalled.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (result == QDialog::Accepted)
            done(dialog->selectedFiles());
        else
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace TarselMac
