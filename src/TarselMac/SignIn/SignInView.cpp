/*
 * Builds the whole sign-in screen once, then shows, hides and relabels its parts as the view model
 * moves between the email, verification and password stages. Input reaches the model through the
 * connections made in wireModel() and the builders; the model answers with changed, and refresh()
 * copies its state back into the widgets. The builders must therefore have created their widgets
 * before the first refresh(). Show and hide events tell the model when the screen comes and goes,
 * and the width decides between the introduction panel and a small flower above the card.
 */
#include "TarselMac/SignIn/SignInView.h"

#include "TarselMac/Appearance/TextStyle.h"

#include "Platform/PlatformWords.h"
#include "Platform/TarselDeployment.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/SignIn/SignInCodeBoxes.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace TarselMac {

using TarselMacCore::NativeSignInProvider;
using TarselMacCore::SignInViewModel;
using Stage = SignInViewModel::Stage;

namespace {

// Plain text is set explicitly so that markup in a server's or user's text is shown as typed; a
// caller that needs rich text switches it afterwards. The delta is added to the default size, so
// 13 pt with a delta of 6 gives 19 pt, which presumes a font sized in points.
QLabel *label(const QString &text, QWidget *parent, int pointSizeDelta = 0, bool bold = false)
{
    auto *made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    QFont font = made->font();
    font.setPointSize(font.pointSize() + pointSizeDelta);
    font.setBold(bold);
    made->setFont(font);
    return made;
}

// A button styled as a link keeps the clicked signal, keyboard use and the disabled state that
// refresh() relies on.
QPushButton *link(const QString &text, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setFlat(true);
    made->setCursor(Qt::PointingHandCursor);
    made->setStyleSheet(QStringLiteral("QPushButton { border: none; text-decoration: underline; }"));
    return made;
}

void secondary(QLabel *label)
{
    // The colour is resolved at this call and stored in the label's palette, so the label keeps it
    // until secondary() runs on it again.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, TarselAppearance::secondaryInk().resolve(label));
    label->setPalette(palette);
}

// A caption over a one-line field, 5 px apart.
QWidget *labelledField(const QString &caption, const QString &id, const QString &accessibleName,
                       const QString &placeholder, QWidget *parent, QLineEdit **field)
{
    // The block owns both the caption and the field, so hiding the block hides the pair. The field
    // itself is handed back through the last parameter for the caller to keep.
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    QLabel *title = label(caption, block);
    secondary(title);
    *field = new QLineEdit(block);
    (*field)->setObjectName(id);
    (*field)->setAccessibleName(accessibleName);
    (*field)->setPlaceholderText(placeholder);
    column->addWidget(title);
    column->addWidget(*field);
    return block;
}

} // namespace

SignInView::SignInView(SignInViewModel *model, std::function<void()> onEnterDemo, bool reduceMotion,
                       QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_onEnterDemo(std::move(onEnterDemo))
    , m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("signIn"));
    auto *scroll = new QScrollArea(this);
    // The content fills the viewport, which lets the stretches centre it; once the window is
    // smaller than the content's minimum size, the area scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Its fields and buttons take the focus; the area itself would be a Tab stop with nothing to say.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    auto *centred = new QVBoxLayout(content);
    centred->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setSpacing(56);
    row->addStretch(1);
    m_introduction = buildIntroduction();
    row->addWidget(m_introduction, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    // Two flowers that differ in their second argument share one place in the column. refresh()
    // shows at most one of them: the second while the model is locked, the first otherwise.
    m_compactFlower = new FlowerView(std::nullopt, false, -4, content);
    m_compactFlowerBusy = new FlowerView(std::nullopt, true, -4, content);
    for (FlowerView *flower : {m_compactFlower, m_compactFlowerBusy}) {
        flower->setFixedSize(56, 56);
        column->addWidget(flower, 0, Qt::AlignHCenter);
    }
    column->addWidget(buildCard(), 0, Qt::AlignHCenter);
    column->addWidget(buildFooter(), 0, Qt::AlignHCenter);
    row->addLayout(column);
    row->addStretch(1);
    // The panel, card and footer were created as children of this view. Adding their row to the
    // content's layout moves them under the content, so they scroll with it.
    centred->addLayout(row);
    centred->addStretch(1);
    scroll->setWidget(content);

    // The ticker counts nothing itself. Each tick runs refresh(), which asks the model for the
    // seconds left and stops the timer when there are none.
    m_resendTicker.setInterval(1000);
    connect(&m_resendTicker, &QTimer::timeout, this, &SignInView::refresh);
    if (m_model) {
        connect(m_model, &SignInViewModel::changed, this, &SignInView::refresh);
        connect(m_model, &SignInViewModel::focusRequested, this, &SignInView::focus);
    }
    // Comes last because it touches widgets from all the builders.
    refresh();
}

// Needs the card to be built already, with the vertical layout that buildCard() gives its body.
// The title is item 0 and the subtitle item 1, so the status goes in as item 2, above the server
// field.
void SignInView::setLocalServerStatus(QWidget *status)
{
    auto *layout = qobject_cast<QVBoxLayout *>(m_cardBody->layout());
    status->setParent(m_cardBody);
    layout->insertWidget(layout->indexOf(m_subtitle) + 1, status);
}

QWidget *SignInView::buildIntroduction()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("signIn.introduction"));
    panel->setFixedWidth(grownWithFont(360, panel->font()));
    // The selector names this one panel, so the labels inside do not get the border and background
    // too. The dot in the object name is escaped because a style sheet would otherwise read what
    // follows it as a class. The colours are written in as they resolve at this moment.
    panel->setStyleSheet(QStringLiteral("#signIn\\.introduction { background: %1; border: 1px solid %2; "
                                        "border-radius: 26px; }")
                             .arg(TarselAppearance::raised().resolve(this).name(),
                                  TarselAppearance::border().resolve(this).name()));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(32);
    auto *brand = new QHBoxLayout;
    auto *flower = new FlowerView(std::nullopt, false, -4, panel);
    flower->setFixedSize(48, 48);
    brand->addWidget(flower);
    brand->addWidget(label(QStringLiteral("Tarsel"), panel, 6, true));
    brand->addStretch(1);
    layout->addLayout(brand);
    auto *headline = label(QStringLiteral("Your agents,\nin one place."), panel, 14, true);
    layout->addWidget(headline);
    auto *lead = label(Platform::PlatformWords::local(QStringLiteral(
                           "Bring your assistants and their work into a focused Mac workspace.")),
                       panel, 3);
    secondary(lead);
    layout->addWidget(lead);
    // Each pair becomes a bold title over a dimmed detail. The 3 px inside a pair against the 32
    // px between blocks keeps the two lines together.
    const struct {
        const char *title;
        const char *detail;
    } benefits[] = {
        {"See the whole fleet", "Keep assistants and conversations together."},
        {"You stay in control", "Review proposed actions before they run."},
    };
    for (const auto &benefit : benefits) {
        auto *title = label(QString::fromUtf8(benefit.title), panel, 0, true);
        auto *detail = label(QString::fromUtf8(benefit.detail), panel);
        secondary(detail);
        auto *block = new QVBoxLayout;
        block->setSpacing(3);
        block->addWidget(title);
        block->addWidget(detail);
        layout->addLayout(block);
    }
    return panel;
}

// Puts the widgets of all stages into one column, in the order they appear from top to bottom.
// refresh() hides those that do not belong to the current stage, and a hidden widget takes no room
// in the layout.
QWidget *SignInView::buildCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("signIn.card"));
    card->setMaximumWidth(grownWithFont(420, card->font()));
    card->setMinimumWidth(grownWithFont(380, card->font()));
    card->setStyleSheet(
        QStringLiteral("#signIn\\.card { background: %1; border: 1px solid %2; border-radius: 22px; }")
            .arg(TarselAppearance::panel().resolve(this).name(),
                 TarselAppearance::border().resolve(this).name()));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 28, 24, 28);
    // The body is separate from the card so that the fade and slide of a stage change move the
    // contents while the card's background and border stay still.
    m_cardBody = new QWidget(card);
    cardLayout->addWidget(m_cardBody);
    auto *layout = new QVBoxLayout(m_cardBody);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    m_title = label(QString(), m_cardBody, 6, true);
    m_title->setObjectName(QStringLiteral("signIn.title"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_subtitle = label(QString(), m_cardBody);
    m_subtitle->setObjectName(QStringLiteral("signIn.subtitle"));
    m_subtitle->setTextFormat(Qt::RichText); // the address is escaped before it is put in bold
    m_subtitle->setAlignment(Qt::AlignHCenter);
    secondary(m_subtitle);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);

    // The service origin is only the placeholder here; the text of the field comes from the model
    // in refresh().
    m_serverBlock = labelledField(QStringLiteral("Server"), QStringLiteral("signIn.server"),
                                  QStringLiteral("Tarsel server"),
                                  Platform::TarselDeployment::serviceOrigin(), m_cardBody, &m_server);
    layout->addWidget(m_serverBlock);

    layout->addWidget(providerButtons());

    m_emailBlock =
        labelledField(QStringLiteral("Email"), QStringLiteral("signIn.email"), QStringLiteral("Email"),
                      QStringLiteral("Your email address"), m_cardBody, &m_email);
    layout->addWidget(m_emailBlock);

    m_password = new QLineEdit(m_cardBody);
    m_password->setObjectName(QStringLiteral("signIn.password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    layout->addWidget(m_password);
    m_createAccount = new QCheckBox(QStringLiteral("Create a new account"), m_cardBody);
    m_createAccount->setObjectName(QStringLiteral("signIn.createAccount"));
    layout->addWidget(m_createAccount);

    // The length has to agree with the "8-character code" in the subtitle and in the accessible
    // description of the boxes.
    m_codeBoxes = new SignInCodeBoxes(8, m_cardBody);
    // There is no button to press in the verification stage, so the last character submits. By
    // then codeChanged has handed the code to the model.
    m_codeBoxes->setOnComplete([this] { m_model->submitSignIn(); });
    layout->addWidget(m_codeBoxes);
    m_signingIn = label(QStringLiteral("Signing in\u2026"), m_cardBody);
    secondary(m_signingIn);
    layout->addWidget(m_signingIn);

    m_mainButton = new QPushButton(m_cardBody);
    m_mainButton->setObjectName(QStringLiteral("signIn.continue"));
    m_mainButton->setDefault(true);
    m_mainButton->setMinimumHeight(36);
    layout->addWidget(m_mainButton);

    addMessages(layout);

    layout->addWidget(resendRow());

    m_switchMode = link(QString(), m_cardBody);
    m_switchMode->setObjectName(QStringLiteral("signIn.switchMode"));
    layout->addWidget(m_switchMode, 0, Qt::AlignHCenter);

    // Has to follow the creation of the widgets above, since it connects to their pointers.
    wireModel();
    return card;
}

// The buttons of the sign-in providers, and "Cancel" while one is under way.
QWidget *SignInView::providerButtons()
{
    m_providers = new QWidget(m_cardBody);
    m_providerLayout = new QVBoxLayout(m_providers);
    m_providerLayout->setContentsMargins(0, 0, 0, 0);
    m_providerLayout->setSpacing(10);
    // Both buttons are made once and kept; refresh() shows the ones the server offers, so a change
    // of server needs no rebuilding.
    for (const NativeSignInProvider provider : {NativeSignInProvider::google, NativeSignInProvider::apple}) {
        auto *button = new QPushButton(m_providers);
        // Lets refresh() read from the button itself which provider it stands for.
        button->setProperty("provider", int(provider));
        button->setObjectName(QStringLiteral("signIn.provider.") + TarselMacCore::toString(provider));
        // The provider is captured by value because the handler outlives the loop variable.
        connect(button, &QPushButton::clicked, this, [this, provider] { m_model->continueWith(provider); });
        m_providerLayout->addWidget(button);
        m_providerButtons.append(button);
    }
    m_cancelProvider = link(QString(), m_providers);
    connect(m_cancelProvider, &QPushButton::clicked, this, [this] { m_model->cancelProviderSignIn(); });
    m_providerLayout->addWidget(m_cancelProvider, 0, Qt::AlignHCenter);
    return m_providers;
}

// The failure with its action, the note and the hint that codes may be slow.
void SignInView::addMessages(QVBoxLayout *layout)
{
    // Symbol and text share one row widget, so a single setVisible() shows or hides the failure.
    m_errorRow = new QWidget(m_cardBody);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto *errorSymbol = new QLabel(m_errorRow);
    const QColor errorInk = TarselAppearance::errorInk().resolve(this);
    ViewInk::setSymbol(errorSymbol, QStringLiteral("exclamationmark.circle.fill"), errorInk, 14);
    errorSymbol->setAlignment(Qt::AlignTop);
    m_error = label(QString(), m_errorRow);
    m_error->setObjectName(QStringLiteral("signIn.error"));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, errorInk);
    m_error->setPalette(errorPalette);
    // Top alignment keeps the symbol beside the first line when a long failure wraps; the text
    // takes the remaining width.
    errorLayout->addWidget(errorSymbol, 0, Qt::AlignTop);
    errorLayout->addWidget(m_error, 1);
    m_note = label(QString(), m_cardBody);
    m_note->setObjectName(QStringLiteral("signIn.note"));
    secondary(m_note);
    m_slowNote = label(QStringLiteral("Email codes may be slow to arrive right now."), m_cardBody);
    secondary(m_slowNote);
    layout->addWidget(m_errorRow);
    layout->addWidget(m_note);
    layout->addWidget(m_slowNote);
}

// "Send a new code" and "Use a different email".
QWidget *SignInView::resendRow()
{
    m_resendRow = new QWidget(m_cardBody);
    auto *resendLayout = new QHBoxLayout(m_resendRow);
    resendLayout->setContentsMargins(0, 0, 0, 0);
    resendLayout->setSpacing(4);
    auto *didnt = label(QStringLiteral("Didn\u2019t receive the code?"), m_resendRow);
    secondary(didnt);
    // label() turns wrapping on. In a row between two stretches, a wrapping label could be
    // squeezed onto several lines, so it is turned off for the short texts here.
    didnt->setWordWrap(false);
    // The countdown and the resend link take turns: refresh() shows the first while seconds remain
    // and the second at zero.
    m_resendCountdown = label(QString(), m_resendRow);
    m_resendCountdown->setObjectName(QStringLiteral("signIn.resendCountdown"));
    m_resendCountdown->setWordWrap(false);
    secondary(m_resendCountdown);
    m_resend = link(QStringLiteral("Resend"), m_resendRow);
    m_resend->setObjectName(QStringLiteral("signIn.resend"));
    m_differentEmail = link(QStringLiteral("Use a different email"), m_resendRow);
    resendLayout->addStretch(1);
    resendLayout->addWidget(didnt);
    resendLayout->addWidget(m_resendCountdown);
    resendLayout->addWidget(m_resend);
    resendLayout->addSpacing(6);
    resendLayout->addWidget(m_differentEmail);
    resendLayout->addStretch(1);
    return m_resendRow;
}

// Sends what the user does to the model. The circle through changed and refresh() ends by itself:
// after typing "a" the model holds "a", refresh() finds the field equal and sets nothing.
void SignInView::wireModel()
{
    // Every change of the text counts, not only typing: a screen reader or another assistive tool sets
    // the text as a whole. The model ignores the text it set itself.
    connect(m_server, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model->setOrigin(text); });
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) { m_model->setEmail(text); });
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_model->returnInEmail(); });
    connect(m_password, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model->setPassword(text); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { m_model->returnInPassword(); });
    // The model keeps an emailed code in the same place as a password, so submitSignIn() serves
    // both stages.
    connect(m_codeBoxes, &SignInCodeBoxes::codeChanged, this,
            [this](const QString &code) { m_model->setPassword(code); });
    // toggled also fires when refresh() sets the box, which then only hands the model the value it
    // just gave.
    connect(m_createAccount, &QCheckBox::toggled, this, [this](bool on) { m_model->setCreateAccount(on); });
    // One button serves two stages, so the stage is read at the click and not when connecting.
    connect(m_mainButton, &QPushButton::clicked, this, [this] {
        if (m_model->stage() == Stage::email)
            m_model->sendCode();
        else
            m_model->submitSignIn();
    });
    // A resend is the same request as the first send from the email stage.
    connect(m_resend, &QPushButton::clicked, this, [this] { m_model->sendCode(); });
    connect(m_differentEmail, &QPushButton::clicked, this, [this] { m_model->useDifferentEmail(); });
    connect(m_switchMode, &QPushButton::clicked, this, [this] { m_model->switchMode(); });
}

QWidget *SignInView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *layout = new QVBoxLayout(footer);
    layout->setSpacing(8);
    // Stands in for the server field: refresh() shows either this row or the field, according to
    // showsServer().
    m_serverFooter = new QWidget(footer);
    auto *serverRow = new QHBoxLayout(m_serverFooter);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->setSpacing(4);
    m_signingInTo = label(QString(), m_serverFooter);
    m_signingInTo->setWordWrap(false);
    secondary(m_signingInTo);
    m_change = link(QStringLiteral("Change"), m_serverFooter);
    m_change->setAccessibleName(QStringLiteral("Change server"));
    m_change->setObjectName(QStringLiteral("signIn.change"));
    serverRow->addWidget(m_signingInTo);
    serverRow->addWidget(m_change);
    layout->addWidget(m_serverFooter, 0, Qt::AlignHCenter);
    // Kept in no member because refresh() has nothing to change on it; the demo stays on offer
    // while the model is locked.
    auto *demo = link(QStringLiteral("Explore the demo without an account"), footer);
    demo->setObjectName(QStringLiteral("signIn.demo"));
    demo->setToolTip(QStringLiteral("Opens sample data in this window without connecting to a server"));
    layout->addWidget(demo, 0, Qt::AlignHCenter);
    connect(m_change, &QPushButton::clicked, this, [this] { m_model->changeServer(); });
    connect(demo, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a view built without a demo handler ignores
        // the click.
        if (m_onEnterDemo)
            m_onEnterDemo();
    });
    return footer;
}

// Copies the model's state into the widgets. It runs on model changes, on ticker ticks, before
// focus moves and on width changes, so running it again with the same state must not disturb the
// user's typing or restart an animation.
void SignInView::refresh()
{
    if (!m_model)
        return;
    SignInViewModel &model = *m_model;
    const Stage stage = model.stage();
    const bool locked = model.locked();
    // What is left of locked once a provider sign-in and the sending of a code are ruled out is
    // the sign-in itself. While a code is being sent, pending is false and the button says
    // "Sending…" instead.
    const bool pending = locked && !model.providerInProgress() && !model.sendingCode();

    // The stage changes with a fade (a short one under Reduce Motion).
    if (model.stageKey() != m_shownStage) {
        // The key is empty until the first refresh, so the opening stage appears without a fade.
        const bool first = m_shownStage.isEmpty();
        // Stored before the animation starts, so a further refresh() in the same stage does not
        // start it again.
        m_shownStage = model.stageKey();
        if (!first) {
            // Setting a new effect deletes the previous one. The fade is a child of its effect, so
            // a stage change in the middle of a fade removes the old animation too, and it cannot
            // take the new effect away when it would have finished.
            auto *effect = new QGraphicsOpacityEffect(m_cardBody);
            m_cardBody->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(m_reduceMotion ? 150 : 320);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::InOutQuad);
            // Once the fade is over the effect is dropped, so the body is painted directly again
            // and not through an offscreen image.
            connect(fade, &QPropertyAnimation::finished, m_cardBody,
                    [this] { m_cardBody->setGraphicsEffect(nullptr); });
            fade->start();
            if (!m_reduceMotion) {
                // Without Reduce Motion the new stage also moves in from the trailing edge.
                auto *slide = new QVariantAnimation(m_cardBody);
                slide->setDuration(320);
                slide->setStartValue(40);
                slide->setEndValue(0);
                slide->setEasingCurve(QEasingCurve::OutCubic);
                connect(slide, &QVariantAnimation::valueChanged, m_cardBody, [this](const QVariant &offset) {
                    // The layout decides the positions, so the margin is animated instead. Reading
                    // left to right, an offset of 40 gives a left margin of 40 px, and the last
                    // value of 0 restores the margins set in buildCard(); right to left, the right
                    // margin is used.
                    const int x = offset.toInt();
                    m_cardBody->layout()->setContentsMargins(layoutDirection() == Qt::RightToLeft ? 0 : x, 0,
                                                             layoutDirection() == Qt::RightToLeft ? x : 0, 0);
                });
                slide->start(QAbstractAnimation::DeleteWhenStopped);
            }
        }
    }

    switch (stage) {
    case Stage::email:
        m_title->setText(QStringLiteral("Welcome to Tarsel"));
        // The subtitle is a rich text label in all stages, so fixed sentences are escaped as well.
        m_subtitle->setText(
            Platform::PlatformWords::local(QStringLiteral("Work with your agents from your Mac"))
                .toHtmlEscaped());
        break;
    case Stage::verification:
        m_title->setText(QStringLiteral("Check your email"));
        // codeSentTo() is optional; without a value the sentence simply has nothing in bold.
        m_subtitle->setText(QStringLiteral("Enter the 8-character code sent to <b>") +
                            model.codeSentTo().value_or(QString()).toHtmlEscaped() +
                            QStringLiteral("</b>. Sign-in starts automatically after the last character."));
        break;
    case Stage::password:
        m_title->setText(QStringLiteral("Sign in with a password"));
        m_subtitle->setText(QStringLiteral("For servers that still use passwords").toHtmlEscaped());
        break;
    }

    m_serverBlock->setVisible(model.showsServer());
    // setText() moves the cursor to the end and clears selection and undo history, so it is called
    // only for a real difference. Otherwise a refresh while the user types in the middle of the
    // text would throw the cursor to the end.
    if (m_server->text() != model.origin())
        m_server->setText(model.origin());
    // Once a code has gone out the server stays fixed, both here and for the "Change" link below,
    // until codeSentTo() is empty again.
    m_server->setEnabled(!locked && !model.codeSentTo());

    // While the capabilities are not known the list is empty, and the whole provider block stays
    // hidden.
    const QList<NativeSignInProvider> offered =
        model.capabilities() ? model.capabilities()->providers : QList<NativeSignInProvider>();
    m_providers->setVisible(stage == Stage::email && !offered.isEmpty());
    for (QPushButton *button : m_providerButtons) {
        const auto provider = NativeSignInProvider(button->property("provider").toInt());
        const QString name = SignInViewModel::providerName(provider);
        button->setVisible(offered.contains(provider));
        // An empty optional equals no provider, so without a sign-in under way both buttons read
        // "Sign in with". Otherwise only the matching one says "Waiting for".
        button->setText(model.providerInProgress() == provider
                            ? QString(QStringLiteral("Waiting for ") + name + u'\u2026')
                            : QString(QStringLiteral("Sign in with ") + name));
        button->setEnabled(SignInViewModel::canStartProviderSignIn(locked, model.origin()));
    }
    // Left enabled whatever locked says, because it is the way out of a provider sign-in. As a
    // child of m_providers it can be seen only in the email stage.
    m_cancelProvider->setVisible(model.providerInProgress().has_value());
    if (model.providerInProgress())
        m_cancelProvider->setText(QStringLiteral("Cancel ") +
                                  SignInViewModel::providerName(*model.providerInProgress()) +
                                  QStringLiteral(" sign-in"));

    // Hidden during verification, where the subtitle already names the address.
    m_emailBlock->setVisible(stage != Stage::verification);
    if (m_email->text() != model.email())
        m_email->setText(model.email());
    m_email->setEnabled(!locked);

    // The model's password is copied to the field only in the password stage and to the boxes only
    // in the verification stage. Without these tests an emailed code would end up in the password
    // field, and a password in the boxes.
    m_password->setVisible(stage == Stage::password);
    if (stage == Stage::password && m_password->text() != model.password())
        m_password->setText(model.password());
    m_password->setEnabled(!locked);
    m_createAccount->setVisible(stage == Stage::password);
    m_createAccount->setChecked(model.createAccount());
    m_createAccount->setEnabled(!locked);

    m_codeBoxes->setVisible(stage == Stage::verification);
    if (stage == Stage::verification)
        m_codeBoxes->setCode(model.password());
    m_codeBoxes->setDisabled(locked);
    // Takes the place of the main button's "Signing in…" text, since that button is hidden in this
    // stage.
    m_signingIn->setVisible(stage == Stage::verification && pending);

    // An email or server of nothing but spaces counts as missing. The password is tested untrimmed
    // further down, because a space can be part of it.
    const bool noEmail = model.email().trimmed().isEmpty();
    const bool noServer = model.origin().trimmed().isEmpty();
    switch (stage) {
    case Stage::email:
        m_mainButton->setVisible(true);
        m_mainButton->setText(model.sendingCode() ? QStringLiteral("Sending\u2026")
                                                  : QStringLiteral("Continue with email"));
        m_mainButton->setEnabled(!locked && !model.sendingCode() && !noEmail && !noServer);
        break;
    case Stage::verification:
        m_mainButton->setVisible(false);
        break;
    case Stage::password:
        m_mainButton->setVisible(true);
        // A sign-in under way is named first, so the button reads "Signing in…" even when an
        // account is being created.
        m_mainButton->setText(
            pending ? QStringLiteral("Signing in\u2026")
                    : (model.createAccount() ? QStringLiteral("Create account") : QStringLiteral("Sign in")));
        m_mainButton->setEnabled(!locked && !noEmail && !model.password().isEmpty() && !noServer);
        break;
    }

    const std::optional<QString> error = model.errorLine();
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_note->setVisible(model.codeNote().has_value());
    m_note->setText(model.codeNote().value_or(QString()));
    // Evaluated from left to right, so the capabilities are read only when they are present.
    m_slowNote->setVisible(stage == Stage::email && model.capabilities() &&
                           model.capabilities()->emailCodeDegraded);

    m_resendRow->setVisible(stage == Stage::verification);
    // With 12 seconds left, "Resend in 12s" shows, the link is hidden and the ticker runs. At 0
    // the text goes, the link appears and the ticker stops.
    const int remaining = model.resendRemaining();
    m_resendCountdown->setVisible(remaining > 0);
    m_resendCountdown->setText(QStringLiteral("Resend in %1s").arg(remaining));
    m_resend->setVisible(remaining == 0);
    m_resend->setText(model.sendingCode() ? QStringLiteral("Sending\u2026") : QStringLiteral("Resend"));
    m_resend->setEnabled(!locked && !model.sendingCode());
    m_differentEmail->setEnabled(!locked);
    // start() on a running timer begins its interval anew, so the next tick comes one second after
    // the latest refresh. Outside the verification stage there is no countdown to update, so the
    // timer rests.
    if (stage == Stage::verification && remaining > 0)
        m_resendTicker.start();
    else
        m_resendTicker.stop();

    // Passwords are offered only when the server reports them, but the way back from the password
    // stage is there even without known capabilities.
    const bool offersPassword = model.capabilities() && model.capabilities()->password;
    m_switchMode->setVisible(stage == Stage::password || (stage == Stage::email && offersPassword));
    m_switchMode->setText(stage == Stage::password ? QStringLiteral("Use an email code instead")
                                                   : QStringLiteral("Use a password instead"));
    m_switchMode->setEnabled(!locked);

    m_serverFooter->setVisible(!model.showsServer());
    m_signingInTo->setText(QStringLiteral("Signing in to ") + SignInViewModel::displayHost(model.origin()));
    m_change->setEnabled(!locked && !model.codeSentTo());

    // In the wide layout neither small flower shows, because the introduction panel has its own.
    m_compactFlower->setVisible(!m_wide && !locked);
    m_compactFlowerBusy->setVisible(!m_wide && locked);
}

void SignInView::focus(SignInViewModel::Field field)
{
    // After the stage the request comes with is shown: a hidden field takes no focus.
    QTimer::singleShot(0, this, [this, field] {
        // Brings the visibility of the fields up to date even if the focus request came before the
        // model's change signal. The timer has this view as its context, so nothing runs once the
        // view is gone.
        refresh();
        switch (field) {
        case SignInViewModel::Field::origin:
            m_server->setFocus();
            break;
        case SignInViewModel::Field::email:
            m_email->setFocus();
            break;
        case SignInViewModel::Field::password:
            // The password field and the code boxes answer the same request; useCode() tells which
            // of them is in use. The boxes are entered through their line edit.
            if (m_model && m_model->useCode())
                m_codeBoxes->input()->setFocus();
            else
                m_password->setFocus();
            break;
        }
    });
}

void SignInView::applyWidth()
{
    // The two columns grow with the font, and so does the width that holds them side by side.
    const bool wide = width() >= grownWithFont(wideLayoutWidth, font());
    // m_wide alone is not enough: before the view is first shown the panel counts as invisible
    // even when m_wide is already true. Returning early otherwise spares a full refresh on each
    // step of a resize.
    if (wide == m_wide && m_introduction->isVisible() == wide)
        return;
    m_wide = wide;
    m_introduction->setVisible(wide);
    // The small flowers depend on m_wide, so they have to be updated with the panel.
    refresh();
}

void SignInView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void SignInView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from the taskbar is not the screen coming on anew.
    if (m_model && !event->spontaneous()) {
        // Set before appear(), so the model already knows about the window when it starts the
        // screen.
        m_model->setHasWindow(window() != nullptr);
        m_model->appear();
    }
    // Also runs for a restored window, and settles the layout now that isVisible() gives a real
    // answer.
    applyWidth();
}

void SignInView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The counterpart of showEvent(): minimising is skipped here as restoring is there, so
    // appear() and disappear() stay paired.
    if (m_model && !event->spontaneous())
        m_model->disappear();
}

} // namespace TarselMac

#include "moc_SignInView.cpp"
