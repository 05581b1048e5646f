/*
 * Shows the state of a phone pairing service and lets the user act on it. The constructor creates
 * the widgets for all pairing states at once; refresh then picks one state from the service and
 * shows only the widgets belonging to it. Buttons call the service and leave the display alone,
 * which changes when the service signals a new state or pairing. The service is not owned here, so
 * handlers and refresh first test that it still exists.
 */
#include "TarselMac/Nearby/TarselOSLinkSettingsSection.h"

#include "Platform/PlatformWords.h"
#include "Platform/QrCode.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

namespace {

// Side of the drawn code in pixels. With the margin on both sides the label measures 190 + 2 × 16
// = 222.
constexpr int qrSide = 190;
// White around the code: readers need a quiet zone of a few modules.
constexpr int qrMargin = 16;
} // namespace

// Encodes the fully percent-encoded form of the address, so the bytes in the code are plain ASCII,
// and then brings the picture to its fixed size.
QImage TarselOSLinkSettingsSection::qrImage(const QUrl &url)
{
    const QImage modules = Platform::qrCodeImage(url.toString(QUrl::FullyEncoded).toUtf8(), 1,
                                                 Platform::QrErrorCorrection::quartile);
    // A null image is passed on rather than scaled; refresh takes it as the sign to hide the
    // code's label.
    if (modules.isNull())
        return {};
    // Nearest neighbour, so that the modules stay sharp.
    return modules.scaled(qrSide, qrSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Adds the widgets in the order they appear from top to bottom: state lines, code, approval row,
// buttons. Which of them are visible is left wholly to the closing refresh, which needs the member
// pointers set before it runs.
TarselOSLinkSettingsSection::TarselOSLinkSettingsSection(TarselMacCore::TarselOSLinkService &link,
                                                         QWidget *parent)
    : QGroupBox(parent)
    , m_link(&link)
{
    setObjectName(QStringLiteral("tarsel-os-link"));
    setTitle(QStringLiteral("TARSEL OS"));
    setAccessibleName(QStringLiteral("TARSEL OS"));
    auto *column = new QVBoxLayout(this);

    addStateLines(column);
    m_qr = new QLabel(this);
    m_qr->setObjectName(QStringLiteral("tarsel-os-qr"));
    m_qr->setAccessibleName(
        Platform::PlatformWords::local(QStringLiteral("Short-lived TARSEL OS Mac pairing QR code")));
    m_qr->setAlignment(Qt::AlignCenter);
    // The size is fixed, so the label is as large as the code with its margin whatever the pixmap
    // holds, and the centred code gets 16 pixels on each side.
    m_qr->setFixedSize(qrSide + 2 * qrMargin, qrSide + 2 * qrMargin);
    // White is set outright instead of taken from the palette, so the margin stays light in a dark
    // appearance as well.
    m_qr->setStyleSheet(QStringLiteral("background: white;"));
    column->addWidget(m_qr, 0, Qt::AlignHCenter);
    column->addWidget(approvalRow());
    m_cancel = PageKit::button(QStringLiteral("Cancel pairing"), QStringLiteral("tarsel-os-cancel"), this);
    m_revoke =
        PageKit::button(QStringLiteral("Revoke iPhone pairing"), QStringLiteral("tarsel-os-revoke"), this);
    m_pair = PageKit::button(QStringLiteral("Pair iPhone"), QStringLiteral("tarsel-os-pair-start"), this);
    m_pair->setDefault(true);
    // The three buttons share the column, and refresh shows at most one of them at a time.
    for (QPushButton *button : {m_cancel, m_revoke, m_pair})
        column->addWidget(button, 0, Qt::AlignLeft);
    wireLink();
    refresh();
}

// The link's state, its caption and its note.
void TarselOSLinkSettingsSection::addStateLines(QVBoxLayout *column)
{
    auto *stateRow = new QHBoxLayout;
    auto *stateLabel = new QLabel(QStringLiteral("Nearby assistant link"), this);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("tarsel-os-state"));
    // Without this a QLabel guesses the format and could render a state text that looks like
    // markup.
    m_state->setTextFormat(Qt::PlainText);
    m_state->setAccessibleDescription(QStringLiteral("Nearby assistant link")); // read as its sentence
    stateRow->addWidget(stateLabel);
    stateRow->addStretch(1);
    stateRow->addWidget(m_state);
    column->addLayout(stateRow);

    // Names and sentences are shown as plain text, wrapped onto as many lines as they need.
    m_caption = ViewInk::styledLabel({}, TextStyle::caption, this, QStringLiteral("tarsel-os-caption"));
    m_caption->setWordWrap(true);
    m_note = ViewInk::styledLabel({}, TextStyle::caption, this, QStringLiteral("tarsel-os-note"));
    m_note->setWordWrap(true);
    ViewInk::setInk(m_note, TarselAppearance::secondaryInk().resolve(this));
    column->addWidget(m_caption);
    column->addWidget(m_note);
}

// A phone asking to pair: "Approve iPhone" or "Decline", acting at once.
QWidget *TarselOSLinkSettingsSection::approvalRow()
{
    // The row is kept in a member because refresh shows and hides it as a whole. Its two buttons
    // need no member, since nothing else reaches them.
    m_approval = new QWidget(this);
    m_approval->setObjectName(QStringLiteral("tarsel-os-pairing-approval"));
    auto *approvalRow = new QHBoxLayout(m_approval);
    approvalRow->setContentsMargins(0, 0, 0, 0);
    QPushButton *approve =
        PageKit::button(QStringLiteral("Approve iPhone"), QStringLiteral("tarsel-os-approve"), m_approval);
    approve->setDefault(true);
    QPushButton *decline =
        PageKit::button(QStringLiteral("Decline"), QStringLiteral("tarsel-os-decline"), m_approval);
    approvalRow->addWidget(approve, 0, Qt::AlignVCenter);
    approvalRow->addWidget(decline, 0, Qt::AlignVCenter);
    approvalRow->addStretch(1);

    // Neither handler hides the row. It goes when the service reports that no request is pending
    // and refresh picks another state.
    connect(approve, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->approvePairing();
    });
    connect(decline, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->rejectPairing();
    });
    return m_approval;
}

// Buttons act at once, with no confirmation.
void TarselOSLinkSettingsSection::wireLink()
{
    // This and the next two handlers belong to buttons shown in different states: an open
    // invitation, a paired phone and no pairing at all.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->cancelPairing();
    });
    connect(m_revoke, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->revokePairing();
    });
    connect(m_pair, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->startPairing();
    });
    using Service = TarselMacCore::TarselOSLinkService;
    // Both signals are needed, since refresh reads the state text as well as the pairing values
    // and either may change alone.
    connect(m_link, &Service::stateChanged, this, &TarselOSLinkSettingsSection::refresh);
    connect(m_link, &Service::pairingChanged, this, &TarselOSLinkSettingsSection::refresh);
}

// Reduces the service's separate values to a single block, then sets texts and visibility from
// that block. Each widget's visibility is set on every run, so nothing is left over from the block
// shown before.
void TarselOSLinkSettingsSection::refresh()
{
    if (!m_link)
        return;
    const TarselMacCore::TarselOSLinkService &link = *m_link;
    m_state->setText(link.state());
    // The fallback serves the handshake text, which can be shown before a paired name exists: it
    // then reads "Finishing secure pairing with iPhone".
    const QString name = link.pairedDeviceName().value_or(QStringLiteral("iPhone"));
    enum class Block { handshake, approval, invitation, paired, offer };
    // The offer is what remains when none of the four tests below holds.
    Block block = Block::offer;
    // The order decides when several values are set at once. If a phone asks while the
    // invitation's address is still there, the approval wins and the code disappears; if a
    // handshake is pending, it wins over both. A phone already paired shows only when nothing
    // newer is going on.
    if (link.pairingHandshakePending())
        block = Block::handshake;
    else if (link.pendingPairingDeviceName())
        block = Block::approval;
    else if (link.pairingInviteURL())
        block = Block::invitation;
    else if (link.pairedDeviceName())
        block = Block::paired;

    // The optionals read with * in these cases are known to hold a value, because the same test
    // chose the block. A new case must keep to that.
    switch (block) {
    case Block::handshake:
        m_caption->setText(u"Finishing secure pairing with "_qs + name +
                           u". Keep Tarsel open on both devices."_qs);
        break;
    case Block::approval:
        m_caption->setText(*link.pendingPairingDeviceName() +
                           u" wants to connect to this computer and send voice drafts to Ask Tarsel."_qs);
        break;
    case Block::invitation:
        m_note->setText(
            u"Scan this QR only with the iPhone you are pairing. It expires after three minutes."_qs);
        break;
    case Block::paired:
        m_caption->setText(
            u"Paired iPhone: "_qs + *link.pairedDeviceName() +
            u". Voice text arrives as a draft. It cannot send a provider request until you press "
            u"Send in Ask Tarsel."_qs);
        break;
    case Block::offer:
        m_note->setText(Platform::PlatformWords::local(
            u"Pair the iPhone running TarselMobile to send reviewed, on-device transcripts to this "
            u"Mac over an encrypted nearby link."_qs));
        break;
    }
    // Has to match the label each case above wrote to: invitation and offer use the note, the
    // other three the caption. The label not used keeps its old text, unseen.
    const bool secondary = block == Block::invitation || block == Block::offer;
    m_caption->setVisible(!secondary);
    m_note->setVisible(secondary);
    // The code is drawn anew for an invitation and stays null in any other block, which also
    // clears the former pixmap, so an old invitation does not linger in the hidden label.
    QImage qr;
    if (block == Block::invitation)
        qr = qrImage(*link.pairingInviteURL());
    m_qr->setPixmap(qr.isNull() ? QPixmap() : QPixmap::fromImage(qr));
    m_qr->setVisible(!qr.isNull());
    // A handshake matches none of these four lines, so it is shown as text alone, with no button
    // to press.
    m_approval->setVisible(block == Block::approval);
    m_cancel->setVisible(block == Block::invitation);
    m_revoke->setVisible(block == Block::paired);
    m_pair->setVisible(block == Block::offer);
}

} // namespace TarselMac

#include "moc_TarselOSLinkSettingsSection.cpp"
