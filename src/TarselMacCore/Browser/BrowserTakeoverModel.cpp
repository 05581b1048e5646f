/*
 * Sends the user's inputs one at a time and tracks the outcome. An input is checked and the model
 * marked busy in the ordinary function send, then the coroutine sendIn awaits the transport and
 * writes the result back. Status, busy flag and error change together, each time followed by one
 * changed signal.
 */
#include "TarselMacCore/Browser/BrowserTakeoverModel.h"

#include "TarselMacCore/Browser/BrowserTakeoverMapping.h"
#include "TarselMacCore/Transport/FailureSentences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

BrowserTakeoverModel::BrowserTakeoverModel(QString botId,
                                           std::shared_ptr<const BrowserTakeoverTransport> transport,
                                           QObject *parent)
    : QObject(parent)
    , m_botId(std::move(botId))
    , m_transport(std::move(transport))
{
}

QString BrowserTakeoverModel::noResponseText()
{
    return failureSentence(FailedOperation::browserTakeover, std::optional<TransportFailure>());
}

void BrowserTakeoverModel::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    Q_EMIT changed();
}

// Not a coroutine itself, so the checks and the busy flag take effect during the call. A second
// call made before the first finishes therefore already sees m_busy and gets a task that does
// nothing.
QCoro::Task<> BrowserTakeoverModel::send(std::optional<BrowserTakeoverAction> action)
{
    if (!action || m_busy)
        return []() -> QCoro::Task<> { co_return; }();
    if (const auto *typed = std::get_if<BrowserTakeoverAction::Text>(&action->input)) {
        if (typed->text.isEmpty() ||
            ZuzodozizOrir::UnicodeText::graphemeCount(typed->text) > BrowserTakeoverMapping::maximumText)
            return []() -> QCoro::Task<> { co_return; }();
    }
    m_busy = true;
    m_status = Status::updating;
    m_error.reset();
    Q_EMIT changed();
    return sendIn(this, m_transport, m_botId, std::move(*action));
}

QCoro::Task<> BrowserTakeoverModel::sendText()
{
    return send(BrowserTakeoverAction::text(m_text));
}

// Static, with its own copies of the transport, id and action, so the request can finish after the
// model is destroyed. Model state is reached only through the QPointer.
QCoro::Task<> BrowserTakeoverModel::sendIn(QPointer<BrowserTakeoverModel> self,
                                           std::shared_ptr<const BrowserTakeoverTransport> transport,
                                           QString botId, BrowserTakeoverAction action)
{
    std::optional<QString> failure;
    try {
        auto sending = transport->browserTakeover(botId, action);
        co_await std::move(sending);
    } catch (...) {
        // Only the server's own refusal has a sentence worth showing; anything else is "no response".
        failure = currentFailureSentence(FailedOperation::browserTakeover);
    }
    // The model may have been deleted during the await; then there is nobody to tell and the
    // result is dropped.
    if (!self)
        co_return;
    if (failure) {
        self->m_status = Status::disconnected;
        self->m_error = failure;
    } else {
        self->m_status = Status::live;
        // A text the user changed while it was on its way is kept.
        const auto *typed = std::get_if<BrowserTakeoverAction::Text>(&action.input);
        // A click, key press or scroll leaves the typed text alone.
        if (typed && self->m_text == typed->text)
            self->m_text.clear();
    }
    // Cleared on success and failure alike, and before the signal, so a handler of changed can
    // send the next input at once.
    self->m_busy = false;
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_BrowserTakeoverModel.cpp"
