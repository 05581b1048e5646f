/*
 * Draws a tool approval request as a card and the outcome of a sent answer as a small row. The
 * card's constructor builds fixed widgets once, and refresh() then fills them from a look that
 * m_state computes out of the message, the bot's name and the answer stored for the request.
 * Typing and the edit toggle change m_state first and then call refresh(), so the widgets follow
 * the state. Clicks on the answer buttons leave through ApprovalLinks, whose callbacks may be
 * empty.
 */
#include "TarselMac/Conversation/ApprovalViews.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// The style hint matters where no family called "monospace" is installed: Qt then picks another
// fixed-width font instead of a proportional one.
QFont monospaced(const QFont &base, TextStyle style)
{
    QFont font = textStyleFont(style, base);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Colours are resolved to fixed hex text at the time of the call, so a button keeps the colours of
// the refresh() that built it. The disabled colours are written as HexArgb because the plain
// name() drops the alpha channel.
QString prominentStyle(const QWidget *widget)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 5px; "
                          "padding: 4px 10px; } QPushButton:disabled { background: %3; color: %4; }")
        .arg(TarselAppearance::accent().resolve(widget).name(),
             TarselAppearance::accentInk().resolve(widget).name(),
             ViewInk::hierarchical(widget, ViewInk::Level::quinary).name(QColor::HexArgb),
             ViewInk::hierarchical(widget, ViewInk::Level::tertiary).name(QColor::HexArgb));
}

} // namespace

// Without a session the links are all empty, and the card still shows but its clicks send nothing.
// The lambdas hold a QPointer, so an answer given after the session is destroyed is dropped
// instead of reaching a dead object. The last member, windowThread, is left empty here; until a
// caller sets it, answers carry no thread.
ApprovalLinks ApprovalLinks::of(LiveSessionModel *live)
{
    if (!live)
        return {};
    QPointer<LiveSessionModel> session(live);
    return {live->approvalStore(),
            [session](const QString &botId, const ZuzodozizOrir::Message &card, const QString &option,
                      const std::optional<QString> &windowThread) {
                if (session)
                    session->respond(botId, card, option, windowThread);
            },
            [session](const QString &botId, const ZuzodozizOrir::Message &card,
                      const ApprovalRevision &revision, const std::optional<QString> &windowThread) {
                if (session)
                    session->respondWithRevision(botId, card, revision, windowThread);
            },
            {}};
}

// The order matters: refresh() writes to the title, notes, field, hint and button row without null
// checks, so all of them must exist before the first call at the end. The label and field pointers
// have no default value in the class, which makes an earlier refresh() undefined behaviour.
LiveApprovalCard::LiveApprovalCard(ApprovalLinks links, ZuzodozizOrir::Bot bot,
                                   ZuzodozizOrir::Message message, QWidget *parent)
    : RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::accent(), 0.65, 1, 12}, parent)
    , m_links(std::move(links))
    , m_bot(std::move(bot))
    , m_state(std::move(message))
{
    setObjectName(QStringLiteral("approval-card"));
    // A screen reader entering the card (its first button) reads the card first: its title and question.
    AccessibleControls::markAsGroup(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    column->addLayout(header());
    addToolAndReasons(column);
    column->addWidget(editor());
    m_buttons = new QWidget(this);
    m_buttonRow = new QHBoxLayout(m_buttons);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->setSpacing(8);
    column->addWidget(m_buttons);

    // Stores typed text as the draft and redraws. refresh() may itself call setPlainText(), which
    // fires this signal again; the comparison with the draft ends that loop, because by then both
    // texts are equal. Without a draft the editor is closed and the text is ignored.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_state.draft() || *m_state.draft() == m_field->toPlainText())
            return;
        m_state.setDraft(m_field->toPlainText());
        refresh();
    });
    refresh();
}

// The header: the raised hand, the title and the subtitle.
QHBoxLayout *LiveApprovalCard::header()
{
    // Created without a parent: the caller's addLayout() takes ownership, so the returned layout
    // must be added to one.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(ViewInk::symbolLabel(QStringLiteral("hand.raised.fill"),
                                           QColor::fromRgba(ViewInk::systemOrange), 16, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = ViewInk::styledLabel(QString(), TextStyle::headline, this, QStringLiteral("approval-title"));
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    m_subtitle =
        ViewInk::styledLabel(QString(), TextStyle::caption, this, QStringLiteral("approval-subtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ViewInk::setInk(m_subtitle, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    titles->addWidget(m_subtitle);
    // The stretch gives the titles the width left beside the symbol, which the word wrap of both
    // labels then uses.
    header->addLayout(titles, 1);

    return header;
}

// The tool asked for, then the reason the teammate gave for the step and the earlier run that led to it.
void LiveApprovalCard::addToolAndReasons(QVBoxLayout *column)
{
    m_tool = new QLabel(this);
    m_tool->setObjectName(QStringLiteral("approval-tool"));
    // Plain text keeps a tool name containing markup characters literal; QLabel's default would
    // detect and render it as rich text.
    m_tool->setTextFormat(Qt::PlainText);
    m_tool->setFont(monospaced(font(), TextStyle::caption));
    m_tool->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 2px 6px; }")
            .arg(ViewInk::hierarchical(this, ViewInk::Level::quinary).name(QColor::HexArgb)));
    // Left alignment keeps the background as wide as the name instead of stretching it across the
    // card.
    column->addWidget(m_tool, 0, Qt::AlignLeft);

    // Makes one wrapping, selectable label, empty for now, and adds it to the column, so the order
    // of the calls below is the order on screen. refresh() sets each text and hides the labels
    // that have none.
    const auto note = [this, column](const QString &name, TextStyle style, bool secondary) {
        QLabel *label = ViewInk::styledLabel(QString(), style, this, name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (secondary)
            ViewInk::setInk(label, ViewInk::hierarchical(this, ViewInk::Level::secondary));
        column->addWidget(label);
        return label;
    };
    m_reason = note(QStringLiteral("approval-reason"), TextStyle::callout, false);
    m_why = note(QStringLiteral("approval-why"), TextStyle::caption, false);
    m_decisions = note(QStringLiteral("approval-decisions"), TextStyle::caption, true);
}

// The editor of the action, as tall as the action, with its hint.
QWidget *LiveApprovalCard::editor()
{
    m_editor = new QWidget(this);
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(4);
    m_field = new QPlainTextEdit(m_editor);
    m_field->setObjectName(QStringLiteral("approval-edit-field"));
    m_field->setAccessibleName(QStringLiteral("Edit the action"));
    m_field->setFont(monospaced(font(), TextStyle::callout));
    m_field->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the buttons instead of being typed into the action, so the card can be
    // worked by keyboard.
    m_field->setTabChangesFocus(true);
    // QPlainTextEdit's document layout reports its height in lines, not pixels, hence the
    // multiplication by the line spacing. With a spacing of 17 and a margin of 4, five lines give
    // 85 + 8 + 12 = 105 pixels; one line gives 37 and is raised to 54, ten give 190 and are cut to
    // 140, where the field scrolls.
    const auto fitEditor = [field = m_field] {
        // As tall as the action, between 54 and 140 pixels.
        const int lines = int(field->document()->documentLayout()->documentSize().height());
        const int height = lines * QFontMetrics(field->font()).lineSpacing() +
                           2 * int(field->document()->documentMargin()) + 12;
        field->setFixedHeight(std::clamp(height, 54, 140));
    };
    connect(m_field, &QPlainTextEdit::textChanged, this, fitEditor);
    // Sets the starting height, since no textChanged has fired yet.
    fitEditor();
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border-radius: 6px; padding: 6px; }")
            .arg(ViewInk::hierarchical(this, ViewInk::Level::quinary).name(QColor::HexArgb)));
    editor->addWidget(m_field);
    m_hint =
        ViewInk::styledLabel(QString(), TextStyle::caption, m_editor, QStringLiteral("approval-edit-hint"));
    m_hint->setWordWrap(true);
    ViewInk::setInk(m_hint, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    editor->addWidget(m_hint);

    return m_editor;
}

// The state object stays and only takes the new message, so what happens to an open draft is
// decided by setMessage(). The bot is replaced too, because its name goes into the look and its
// thread into the lookup of the answer.
void LiveApprovalCard::update(const ZuzodozizOrir::Bot &bot, const ZuzodozizOrir::Message &message)
{
    m_bot = bot;
    m_state.setMessage(message);
    refresh();
}

// Brings every widget in line with the current look. Texts and visibility are set in place, while
// the buttons are thrown away and rebuilt on each call, so no pointer to a button may be kept
// across it.
void LiveApprovalCard::refresh()
{
    std::optional<ApprovalResponseState> answer;
    const auto &card = m_state.message().card;
    // Answers are looked up by thread and request together. Without a store, a card or a request
    // id, the answer stays empty and the look is computed as for an unanswered request.
    if (m_links.answers && card && card->requestId)
        answer = m_links.answers->state(m_bot.threadId, *card->requestId);
    const ApprovalCardState::Look look = m_state.look(m_bot.name, answer);

    m_title->setText(look.title);
    setAccessibleName(look.spokenTitle);
    setAccessibleDescription(look.question);
    m_subtitle->setText(look.subtitle.value_or(QString()));
    m_subtitle->setVisible(look.subtitle.has_value());
    m_tool->setText(look.tool.value_or(QString()));
    m_tool->setVisible(look.tool.has_value());
    for (const auto &[label, text] : {std::pair{m_reason, look.reason}, std::pair{m_why, look.why},
                                      std::pair{m_decisions, look.decisions}}) {
        label->setText(text.value_or(QString()));
        label->setVisible(text.has_value());
    }
    m_editor->setVisible(look.editorOpen);
    // The text is written only when it differs, because setPlainText() resets the cursor and the
    // undo history, which would disturb the user at each keystroke. Reading the draft relies on
    // the look reporting an open editor only while a draft exists.
    if (look.editorOpen && m_field->toPlainText() != *m_state.draft())
        m_field->setPlainText(*m_state.draft());
    m_field->setReadOnly(look.locked);
    m_hint->setText(look.hint);

    while (QLayoutItem *item = m_buttonRow->takeAt(0)) {
        // Later, since the pressed button may be the one going.
        if (QWidget *old = item->widget()) {
            // Deletion waits for the event loop, so the old button is hidden at once to keep it
            // from showing beside its replacement.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const ApprovalCardState::Option &option : look.options) {
        auto *button = new QPushButton(option.text, m_buttons);
        button->setObjectName(QStringLiteral("approval-option-") + option.text);
        button->setMinimumWidth(64);
        button->setProperty("prominent", option.prominent);
        if (option.prominent)
            button->setStyleSheet(prominentStyle(this));
        button->setEnabled(!look.locked);
        button->setAccessibleDescription(look.answers);
        // The text is copied into the lambda because the look dies with this call. "this->" is
        // needed since the local variable "answer" hides the method of that name.
        connect(button, &QPushButton::clicked, this, [this, text = option.text] { this->answer(text); });
        m_buttonRow->addWidget(button);
        button->show();
    }
    if (look.showsAskInstead) {
        auto *ask = new QPushButton(QStringLiteral("Ask for this instead"), m_buttons);
        ask->setObjectName(QStringLiteral("approval-edit-submit"));
        ask->setProperty("prominent", true);
        ask->setStyleSheet(prominentStyle(this));
        ask->setEnabled(!look.locked);
        ask->setAccessibleDescription(look.answers);
        connect(ask, &QPushButton::clicked, this, &LiveApprovalCard::askInstead);
        m_buttonRow->addWidget(ask);
        ask->show();
    }
    // The stretch separates the answers on the left from the edit toggle on the right.
    m_buttonRow->addStretch(1);
    if (look.editToggle) {
        auto *toggle = new QPushButton(*look.editToggle, m_buttons);
        toggle->setObjectName(QStringLiteral("approval-edit-toggle"));
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setStyleSheet(
            QStringLiteral("QPushButton { border: none; color: %1; padding: 4px; } "
                           "QPushButton:disabled { color: %2; }")
                .arg(TarselAppearance::accent().resolve(this).name(),
                     ViewInk::hierarchical(this, ViewInk::Level::tertiary).name(QColor::HexArgb)));
        toggle->setEnabled(!look.locked);
        toggle->setAccessibleDescription(look.answers);
        // refresh() comes before the focus, since it is what makes a newly opened editor visible.
        // It also replaces this very button during its own click, which the deferred deletion
        // above allows. A draft after the toggle means the editor was opened; on closing, the
        // focus is not moved to the field.
        connect(toggle, &QPushButton::clicked, this, [this] {
            m_state.toggleEditor();
            refresh();
            if (m_state.draft())
                m_field->setFocus();
        });
        m_buttonRow->addWidget(toggle);
        toggle->show();
    }
}

// Sends the answer and changes nothing on the card; a lock appears only with a later refresh().
// The window's thread is asked for at the click, so it is the one selected then and not the one
// from when the card was built.
void LiveApprovalCard::answer(const QString &option)
{
    if (m_links.respond)
        m_links.respond(m_bot.id, m_state.message(), option,
                        m_links.windowThread ? m_links.windowThread() : std::nullopt);
}

// Works like answer(), but sends the revision that m_state derives, in place of an option.
void LiveApprovalCard::askInstead()
{
    if (m_links.respondWithRevision)
        m_links.respondWithRevision(m_bot.id, m_state.message(), m_state.revision(),
                                    m_links.windowThread ? m_links.windowThread() : std::nullopt);
}

// The row is built once from the notice and has no way to update, so a changed notice needs a new
// row. Its object name and that of the retry button contain the notice's id, which tells several
// rows apart.
LiveApprovalResponseStatusRow::LiveApprovalResponseStatusRow(const ApprovalResponseNotice &notice,
                                                             std::function<void()> onRetry, QWidget *parent)
    : RoundedBox({&TarselAppearance::panel(), {}, nullptr, 1, 1, 10}, parent)
{
    setObjectName(QStringLiteral("approval-response-") + notice.id());
    const StatusLine line = ConversationRules::approvalNoticeLine(notice.state);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(9);
    row->addWidget(ConversationParts::indicator(line.indicator, 14, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = ViewInk::styledLabel(notice.title, TextStyle::caption, this, QStringLiteral("title"));
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    title->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(ConversationParts::statusText(line.text, true, this, QStringLiteral("status")));
    row->addLayout(texts, 1);
    if (ConversationRules::offersApprovalRetry(notice.state)) {
        auto *retry = new QPushButton(QStringLiteral("Retry answer"), this);
        retry->setObjectName(QStringLiteral("approval-retry-") + notice.id());
        retry->setFont(textStyleFont(TextStyle::caption, font()));
        // The callback is moved into the button's connection and lives as long as the button. An
        // empty one is allowed, and the click then does nothing.
        connect(retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
            if (onRetry)
                onRetry();
        });
        row->addWidget(retry, 0, Qt::AlignTop);
    }
}

} // namespace TarselMac

#include "moc_ApprovalViews.cpp"
