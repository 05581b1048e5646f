#pragma once

#include "TarselMacCore/Webhooks/WebhooksModel.h"

#include <QFrame>

class QLabel;

namespace TarselMac {

// The panel that shows a webhook's new URL (which carries its secret) once, with "Copy URL" and "Done".
// The URL is shown and copied; it is never put into an accessible description or a log.
class SecretReveal : public QFrame {
    Q_OBJECT
public:
    explicit SecretReveal(QWidget *parent = nullptr);

    void show(const TarselMacCore::WebhooksModel::Revealed &revealed);
    // Puts exactly the URL on the clipboard as plain text, marked as a secret for clipboard managers.
    static void copyToClipboard(const QString &url);

Q_SIGNALS:
    void doneClicked();

private:
    QLabel *m_title;
    QLabel *m_url;
    QString m_copy;
};

} // namespace TarselMac
