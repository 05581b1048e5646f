#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMacCore/Webhooks/WebhooksModel.h"

class QLabel;

namespace TarselMac {

class ElidedLabel;

// The panel that shows a webhook's new URL (which carries its secret) once, with "Copy URL" and "Done":
// a key and the sentence above the URL on one line. The URL is shown and copied; it is never put into an
// accessible description or a log.
class SecretReveal : public RoundedBox {
    Q_OBJECT
public:
    explicit SecretReveal(QWidget *parent = nullptr);

    void show(const TarselMacCore::WebhooksModel::Revealed &revealed);
    ElidedLabel *urlLabel() const;
    // Puts exactly the URL on the clipboard as plain text, marked as a secret for clipboard managers.
    static void copyToClipboard(const QString &url);

Q_SIGNALS:
    void doneClicked();

private:
    QLabel *m_title;
    ElidedLabel *m_url;
    QString m_copy;
};

} // namespace TarselMac
