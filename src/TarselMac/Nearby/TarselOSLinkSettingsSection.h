#pragma once

#include <QGroupBox>
#include <QImage>
#include <QPointer>
#include <QUrl>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class TarselOSLinkService;
}

namespace TarselMac {

// The Account tab's "TARSEL OS" group, through which the user pairs a phone with this computer: the link's
// status, then one block by pairing state (the QR code invitation, the approval of a phone that asked, the
// handshake note, the paired phone with its revoke button, or the "Pair iPhone" offer). It shows the
// service's properties and every button calls one service operation.
class TarselOSLinkSettingsSection : public QGroupBox {
    Q_OBJECT
public:
    explicit TarselOSLinkSettingsSection(TarselMacCore::TarselOSLinkService &link, QWidget *parent = nullptr);

    // The QR code of `url` at correction level Q, drawn sharply at 190 × 190; null when none can be made.
    static QImage qrImage(const QUrl &url);

private:
    void addStateLines(QVBoxLayout *column);
    QWidget *approvalRow();
    void wireLink();
    void refresh();

    QPointer<TarselMacCore::TarselOSLinkService> m_link;
    QLabel *m_state;
    QLabel *m_caption;
    // The captions of the invitation and of the offer, in the secondary ink.
    QLabel *m_note;
    QLabel *m_qr;
    QWidget *m_approval;
    QPushButton *m_pair;
    QPushButton *m_cancel;
    QPushButton *m_revoke;
};

} // namespace TarselMac
