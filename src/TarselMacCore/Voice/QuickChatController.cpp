/*
 * Sends a typed message along one of two paths. A message to a teammate is handed to the session
 * and reported as sent at once, whereas one to Tarsel Bot becomes a board task created by a
 * coroutine, whose outcome sets the status. While such a task is under way, m_sending blocks
 * another send. The close timer turns a sent message into closeRequested, and the view follows the
 * state through changed.
 */
#include "TarselMacCore/Voice/QuickChatController.h"

#include "TarselMacCore/Board/BoardTransport.h"
#include "TarselMacCore/Voice/QuickChatSession.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

QuickChatController::QuickChatController(std::shared_ptr<QuickChatSession> session, VoiceTimerFactory timers,
                                         QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_close(timers())
{
}

QuickChatController::~QuickChatController() = default;

bool QuickChatController::signedIn() const
{
    return m_session && m_session->signedIn();
}

QList<QuickChatTarget> QuickChatController::choices() const
{
    return QuickChatTarget::choices(m_session ? m_session->fleet() : ZuzodozizOrir::Fleet());
}

QString QuickChatController::placeholder() const
{
    return signedIn() ? u"Ask "_qs + m_target.name() + u"\u2026" : u"Sign in to Tarsel to chat"_qs;
}

void QuickChatController::setText(const QString &text)
{
    // Equal text emits nothing, so a field bound in both directions does not loop.
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT changed();
}

void QuickChatController::setTarget(const QuickChatTarget &target)
{
    if (m_target == target)
        return;
    m_target = target;
    Q_EMIT changed();
}

void QuickChatController::setStatus(std::optional<QString> status)
{
    // Emits even for an equal status: callers change m_text or m_sending just before and rely on
    // this signal to announce it.
    m_status = std::move(status);
    Q_EMIT changed();
}

void QuickChatController::show()
{
    // Only the status is cleared; text left unsent is still there when the panel returns.
    m_status.reset();
    // A teammate since hidden, removed, renamed or moved to another thread is no longer a choice.
    if (!choices().contains(m_target))
        m_target = QuickChatTarget::tarselBot();
    Q_EMIT changed();
    Q_EMIT presentRequested();
}

void QuickChatController::closeSoon()
{
    m_close->start(closeDelay, [this] { Q_EMIT closeRequested(); });
}

void QuickChatController::send()
{
    const QString trimmed = ZuzodozizOrir::UnicodeText::trimmed(m_text);
    if (trimmed.isEmpty() || m_sending)
        return;
    if (const auto &agent = m_target.agent) {
        // The words go alone: the main window's draft and its attached files stay for the user.
        if (m_session)
            m_session->sendWords(agent->botId, agent->threadId, trimmed);
        m_text.clear();
        setStatus(u"Sent to "_qs + agent->name + u".");
        closeSoon();
        return;
    }
    // A board implies signedIn, and that implies a session, so the loop below may use m_session
    // without a check.
    const std::shared_ptr<const BoardTransport> board = signedIn() ? m_session->board() : nullptr;
    std::optional<nlohmann::json> body;
    if (board) {
        for (const ZuzodozizOrir::Bot &bot : m_session->fleet().bots) {
            // A missing hidden value counts as visible. The first visible teammate is taken and
            // the rest are not tried.
            if (!bot.hidden.value_or(false)) {
                body = QuickChatRequest::boardTaskBody(trimmed, bot.id);
                break;
            }
        }
    }
    // Nothing has been sent at this point, so the text stays in the field.
    if (!body) {
        setStatus(signedIn() ? noAgent : signInFirst);
        return;
    }
    // Set before the coroutine starts, so a second Return cannot create the same task twice.
    m_sending = true;
    Q_EMIT changed();
    createIn(QPointer<QuickChatController>(this), board, std::move(*body));
}

// The board and the body are taken by value because they must outlast the caller while the request
// is pending.
QCoro::Task<> QuickChatController::createIn(QPointer<QuickChatController> self,
                                            std::shared_ptr<const BoardTransport> board, nlohmann::json body)
{
    bool created = false;
    try {
        auto creating = board->createBoardTask(std::move(body));
        co_await std::move(creating);
        created = true;
    } catch (...) {
    }
    // The controller may have been destroyed during the request; the task itself may still have
    // been created.
    if (!self)
        co_return;
    if (!created) {
        self->m_sending = false;
        self->setStatus(couldNotSend);
        co_return;
    }
    self->m_text.clear();
    self->setStatus(u"Sent to Tarsel Bot."_qs);
    // m_sending stays true through the 0.8 s in which the confirmation shows, so nothing more can
    // be sent until the panel is asked to close.
    self->m_close->start(closeDelay, [raw = self.data()] {
        raw->m_sending = false;
        Q_EMIT raw->changed();
        Q_EMIT raw->closeRequested();
    });
}

} // namespace TarselMacCore

#include "moc_QuickChatController.cpp"
