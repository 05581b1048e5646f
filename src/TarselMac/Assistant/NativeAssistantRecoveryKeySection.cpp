#include "TarselMac/Assistant/NativeAssistantRecoveryKeySection.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::AssistantRecoveryKeySectionModel;
using Content = AssistantRecoveryKeySectionModel::Content;
using Texts = AssistantRecoveryKeySectionModel::Texts;

namespace {

// Every character a recovery code is written with: the prefix and base64url.
constexpr QStringView codeAlphabet =
    u"TRSLK1.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Whether `font` draws every character of the code from its own glyphs, all of one width.
bool drawsTheCodeEvenly(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(codeAlphabet.front());
    for (const QChar character : codeAlphabet) {
        if (!metrics.inFont(character) || !qFuzzyCompare(metrics.horizontalAdvance(character), width))
            return false;
    }
    return width > 0;
}

// The code is read and copied character by character, so it is shown in a face of one width. The desktop's
// fixed font is not always one the font system knows as fixed pitch (fontconfig's "monospace" may be Noto
// Sans Mono, which it does not mark so), and not every face it marks so has letters (an emoji font): the
// first face that is marked and draws the code evenly wins, the desktop's fixed font first; failing all, the
// desktop's fixed font.
QFont codeFont(qreal pointSize)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(pointSize);
    if (QFontInfo(fixed).fixedPitch() && drawsTheCodeEvenly(fixed))
        return fixed;
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        if (!QFontDatabase::isFixedPitch(family))
            continue;
        QFont candidate(family);
        candidate.setPointSizeF(pointSize);
        if (QFontInfo(candidate).fixedPitch() && drawsTheCodeEvenly(candidate))
            return candidate;
    }
    return fixed;
}

// Stretched to the full width, content at the leading edge, on a faint rounded fill.
constexpr int codeMargin = 10;
constexpr qreal codeRadius = 8;
// The fill's share of the text colour: the platform's quaternary fill.
constexpr qreal codeFillAlpha = 0.1;

class CodeLabel final : public QLabel {
public:
    explicit CodeLabel(QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A Tab stop of its own, so that the code can be selected and copied from the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        setMargin(codeMargin);
        setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setFont(codeFont(font().pointSizeF()));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(fill.alphaF() * codeFillAlpha);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), codeRadius, codeRadius);
            painter.fillPath(shape, fill);
        }
        QLabel::paintEvent(event);
    }
};

// A titled progress indicator: a busy bar and its text.
QWidget *progress(const QString &text, const QString &name, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(name);
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar(holder);
    bar->setRange(0, 0);
    bar->setMaximumSize(60, 8);
    bar->setAccessibleName(text);
    line->addWidget(bar);
    line->addWidget(PageKit::secondaryLabel(text, TextStyle::caption, holder, name + QStringLiteral("-text")),
                    1);
    return holder;
}

QLineEdit *field(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setClearButtonEnabled(false);
    return edit;
}

QWidget *part(QWidget *parent, const QString &name, QVBoxLayout **column)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(name);
    *column = new QVBoxLayout(holder);
    (*column)->setContentsMargins(0, 0, 0, 0);
    return holder;
}

} // namespace

NativeAssistantRecoveryKeySection::NativeAssistantRecoveryKeySection(
    AssistantRecoveryKeySectionModel::Environment environment, QWidget *parent)
    : QGroupBox(parent)
    , m_model(new AssistantRecoveryKeySectionModel(std::move(environment), this))
{
    setObjectName(QStringLiteral("assistant-recovery-section"));
    setTitle(Texts::title());
    setAccessibleName(Texts::title());
    auto *column = new QVBoxLayout(this);

    m_switching = progress(Texts::switching(), QStringLiteral("assistant-recovery-switching"), this);
    column->addWidget(m_switching);
    m_signedOut = PageKit::secondaryLabel(Texts::signedOut(), TextStyle::caption, this,
                                          QStringLiteral("assistant-recovery-signed-out"));
    column->addWidget(m_signedOut);
    m_loading = progress(Texts::checking(), QStringLiteral("assistant-recovery-loading"), this);
    column->addWidget(m_loading);

    column->addWidget(missingKeyPart());
    column->addWidget(storedKeyPart());
    column->addWidget(failedPart());
    m_message =
        ViewInk::styledLabel({}, TextStyle::caption, this, QStringLiteral("assistant-recovery-key-message"));
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    wireModel();
    refresh();
}

// The missing key: create or restore, or the generated code to save.
QWidget *NativeAssistantRecoveryKeySection::missingKeyPart()
{
    QVBoxLayout *missing = nullptr;
    m_missing = part(this, QStringLiteral("assistant-recovery-missing"), &missing);
    missing->addWidget(PageKit::secondaryLabel(Texts::explanation(), TextStyle::caption, m_missing,
                                               QStringLiteral("assistant-recovery-explanation")));
    QVBoxLayout *choice = nullptr;
    m_choice = part(m_missing, QStringLiteral("assistant-recovery-choice"), &choice);
    m_create = PageKit::button(Texts::create(), QStringLiteral("assistant-recovery-create"), m_choice);
    choice->addWidget(m_create, 0, Qt::AlignLeft);
    m_restoreField =
        field(Texts::restorePlaceholder(), QStringLiteral("assistant-recovery-restore-code"), m_choice);
    choice->addWidget(m_restoreField);
    m_restore = PageKit::button(Texts::restore(), QStringLiteral("assistant-recovery-restore"), m_choice);
    choice->addWidget(m_restore, 0, Qt::AlignLeft);
    missing->addWidget(m_choice);

    QVBoxLayout *generated = nullptr;
    m_generated = part(m_missing, QStringLiteral("assistant-recovery-generated"), &generated);
    QLabel *heading = ViewInk::styledLabel(Texts::saveHeading(), TextStyle::callout, m_generated,
                                           QStringLiteral("assistant-recovery-save-heading"));
    QFont semibold = heading->font();
    semibold.setWeight(QFont::DemiBold);
    heading->setFont(semibold);
    generated->addWidget(heading);
    m_code = new CodeLabel(m_generated);
    m_code->setObjectName(QStringLiteral("assistant-recovery-code"));
    auto *codeLine = new QHBoxLayout;
    codeLine->setSpacing(8);
    codeLine->addWidget(m_code, 1);
    QPushButton *copy =
        PageKit::button(QStringLiteral("Copy"), QStringLiteral("assistant-recovery-copy"), m_generated);
    copy->setAccessibleDescription(QStringLiteral("Copies the recovery code"));
    connect(copy, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> &code = m_model->generatedCode())
            QGuiApplication::clipboard()->setText(*code);
    });
    codeLine->addWidget(copy, 0, Qt::AlignTop);
    generated->addLayout(codeLine);
    m_confirmationField = field(Texts::confirmationPlaceholder(),
                                QStringLiteral("assistant-recovery-confirmation"), m_generated);
    generated->addWidget(m_confirmationField);
    auto *actions = new QHBoxLayout;
    m_save = PageKit::button(Texts::save(), QStringLiteral("assistant-recovery-save"), m_generated);
    actions->addWidget(m_save);
    m_discard = PageKit::button(Texts::discard(), QStringLiteral("assistant-recovery-discard"), m_generated);
    actions->addWidget(m_discard);
    actions->addStretch(1);
    generated->addLayout(actions);
    missing->addWidget(m_generated);

    return m_missing;
}

// The stored key, with "Forget".
QWidget *NativeAssistantRecoveryKeySection::storedKeyPart()
{
    QVBoxLayout *saved = nullptr;
    m_saved = part(this, QStringLiteral("assistant-recovery-saved"), &saved);
    auto *storedLine = new QHBoxLayout;
    storedLine->setSpacing(6);
    QLabel *lock =
        ViewInk::symbolLabel(QStringLiteral("lock.fill"), palette().color(QPalette::WindowText), 14, m_saved);
    storedLine->addWidget(lock);
    storedLine->addWidget(ViewInk::styledLabel(Texts::stored(), TextStyle::body, m_saved,
                                               QStringLiteral("assistant-recovery-stored")),
                          1);
    saved->addLayout(storedLine);
    saved->addWidget(PageKit::secondaryLabel(Texts::storedDetail(), TextStyle::caption, m_saved,
                                             QStringLiteral("assistant-recovery-stored-detail")));
    m_forget = PageKit::button(Texts::forget(), QStringLiteral("assistant-recovery-forget"), m_saved);
    ViewInk::setInk(m_forget, QColor(ViewInk::systemRed));
    QPalette destructive = m_forget->palette();
    destructive.setColor(QPalette::ButtonText, QColor(ViewInk::systemRed));
    m_forget->setPalette(destructive);
    saved->addWidget(m_forget, 0, Qt::AlignLeft);

    return m_saved;
}

// A refresh that failed, with "Try again".
QWidget *NativeAssistantRecoveryKeySection::failedPart()
{
    QVBoxLayout *failed = nullptr;
    m_failed = part(this, QStringLiteral("assistant-recovery-failed"), &failed);
    failed->addWidget(PageKit::secondaryLabel(Texts::failed(), TextStyle::caption, m_failed,
                                              QStringLiteral("assistant-recovery-failed-text")));
    m_tryAgain = PageKit::button(Texts::tryAgain(), QStringLiteral("assistant-recovery-try-again"), m_failed);
    failed->addWidget(m_tryAgain, 0, Qt::AlignLeft);

    return m_failed;
}

// Each control asks the model; what it publishes redraws the section.
void NativeAssistantRecoveryKeySection::wireModel()
{
    connect(m_create, &QPushButton::clicked, m_model, &AssistantRecoveryKeySectionModel::createKey);
    connect(m_restore, &QPushButton::clicked, m_model, &AssistantRecoveryKeySectionModel::restoreKey);
    connect(m_save, &QPushButton::clicked, m_model, &AssistantRecoveryKeySectionModel::saveGeneratedCode);
    connect(m_discard, &QPushButton::clicked, m_model, &AssistantRecoveryKeySectionModel::discard);
    connect(m_forget, &QPushButton::clicked, m_model, &AssistantRecoveryKeySectionModel::requestRemoval);
    connect(m_tryAgain, &QPushButton::clicked, m_model, &AssistantRecoveryKeySectionModel::tryAgain);
    connect(m_restoreField, &QLineEdit::textEdited, m_model,
            &AssistantRecoveryKeySectionModel::setRestoreCode);
    connect(m_confirmationField, &QLineEdit::textEdited, m_model,
            &AssistantRecoveryKeySectionModel::setConfirmationCode);
    // Return confirms, when the button could be pressed.
    connect(m_confirmationField, &QLineEdit::returnPressed, this, [this] {
        if (m_model->canSave())
            m_model->saveGeneratedCode();
    });
    connect(m_model, &AssistantRecoveryKeySectionModel::changed, this,
            &NativeAssistantRecoveryKeySection::refresh);
}

void NativeAssistantRecoveryKeySection::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    m_model->appear();
}

void NativeAssistantRecoveryKeySection::hideEvent(QHideEvent *event)
{
    QGroupBox::hideEvent(event);
    m_model->disappear();
}

void NativeAssistantRecoveryKeySection::refresh()
{
    const Content content = m_model->content();
    const std::optional<QString> &code = m_model->generatedCode();
    m_code->setText(code.value_or(QString()));
    // The parts that show, then those that go, and the buttons' states: the focus of a control that goes
    // or becomes unusable (the pressed "Create a recovery key", "Confirm and save") first moves to what the
    // action revealed, or else to the nearest usable control of the section before it, so that it never
    // leaves for the next section of the page and scrolls the page there.
    const std::pair<QWidget *, bool> parts[] = {
        {m_switching, content == Content::switching},
        {m_signedOut, content == Content::signedOut},
        {m_loading, content == Content::loading},
        {m_missing, content == Content::missing},
        {m_saved, content == Content::saved},
        {m_failed, content == Content::failed},
        {m_choice, !code},
        {m_generated, code.has_value()},
    };
    const std::pair<QWidget *, bool> usableButtons[] = {
        {m_create, m_model->canCreate()}, {m_restore, m_model->canRestore()},
        {m_save, m_model->canSave()},     {m_discard, m_model->canDiscard()},
        {m_forget, m_model->canForget()}, {m_tryAgain, m_model->canTryAgain()},
    };
    QList<QWidget *> revealed;
    for (const auto &[part, shows] : parts) {
        if (shows && !part->isVisibleTo(this)) {
            revealed.append(part);
            part->setVisible(true);
        }
    }
    // Whether a control can hold the focus once this refresh is done.
    const auto usable = [&](QWidget *widget) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(this))
            return false;
        for (const auto &[part, shows] : parts) {
            if (!shows && (part == widget || part->isAncestorOf(widget)))
                return false;
        }
        for (const auto &[button, enabled] : usableButtons) {
            if (button == widget)
                return enabled;
        }
        return widget->isEnabled();
    };
    QWidget *focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused) && !usable(focused)) {
        QWidget *next = code && revealed.contains(m_generated) && usable(m_code)
                            ? static_cast<QWidget *>(m_code)
                            : nullptr;
        for (qsizetype i = 0; !next && i < revealed.size(); ++i) {
            for (QWidget *w = revealed.at(i)->nextInFocusChain(); w != revealed.at(i) && !next;
                 w = w->nextInFocusChain()) {
                if (!revealed.at(i)->isAncestorOf(w))
                    break;
                if (usable(w))
                    next = w;
            }
        }
        for (QWidget *w = focused->previousInFocusChain(); !next && w != focused && isAncestorOf(w);
             w = w->previousInFocusChain()) {
            if (usable(w))
                next = w;
        }
        if (next)
            next->setFocus(Qt::OtherFocusReason);
    }
    for (const auto &[button, enabled] : usableButtons)
        button->setEnabled(enabled);
    for (const auto &[part, shows] : parts) {
        if (!shows)
            part->setVisible(false);
    }
    // The code is what a person must write down: a screen reader reads it, not only what it is.
    m_code->setAccessibleName(code ? QStringLiteral("Recovery code ") + *code
                                   : QStringLiteral("Recovery code"));
    m_restore->setText(m_model->restoreTitle());
    m_restore->setAccessibleName(m_model->restoreTitle());
    m_save->setText(m_model->saveTitle());
    m_save->setAccessibleName(m_model->saveTitle());
    // The fields follow the model only when it changed them (a reset, a success): typing stays put.
    if (m_restoreField->text() != m_model->restoreCode())
        m_restoreField->setText(m_model->restoreCode());
    if (m_confirmationField->text() != m_model->confirmationCode())
        m_confirmationField->setText(m_model->confirmationCode());

    const std::optional<QString> &message = m_model->message();
    const bool messageShown = message && content != Content::switching;
    m_message->setVisible(messageShown);
    m_message->setText(message.value_or(QString()));
    m_message->setAccessibleName(message.value_or(QString()));
    ViewInk::setInk(m_message, m_model->messageIsFailure() ? QColor(ViewInk::systemRed)
                                                           : TarselAppearance::secondaryInk().resolve(this));

    // The dialog follows the model: a reset (another sign-in) closes it.
    if (m_model->isConfirmingRemoval())
        showRemovalConfirmation();
    else if (m_removalBox && m_removalBox->isVisible())
        m_removalBox->close();
}

void NativeAssistantRecoveryKeySection::showRemovalConfirmation()
{
    // A closed dialog may wait for its deletion; a new request gets a new one.
    if (m_removalBox && m_removalBox->isVisible())
        return;
    const QString name = QStringLiteral("assistant-recovery-forget-confirm");
    auto *box = new QMessageBox(QMessageBox::Warning, Texts::removalTitle(), Texts::removalTitle(),
                                QMessageBox::NoButton, window());
    box->setObjectName(name);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(Texts::removalMessage());
    QPushButton *forget = box->addButton(Texts::removalConfirm(), QMessageBox::DestructiveRole);
    forget->setObjectName(name + QStringLiteral("-confirm"));
    forget->setAccessibleName(Texts::removalConfirm());
    QPushButton *cancel = box->addButton(Texts::removalCancel(), QMessageBox::RejectRole);
    cancel->setObjectName(name + QStringLiteral("-cancel"));
    cancel->setAccessibleName(Texts::removalCancel());
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Either answer closes the dialog; only "Forget key" forgets.
    connect(box, &QMessageBox::finished, this, [this, box, forget] {
        if (box->clickedButton() == forget)
            m_model->forgetKey();
        else
            m_model->cancelRemoval();
    });
    m_removalBox = box;
    box->open();
}

} // namespace TarselMac

#include "moc_NativeAssistantRecoveryKeySection.cpp"
