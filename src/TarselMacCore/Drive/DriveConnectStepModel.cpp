/*
 * Works out whether the "Connect Google Drive" step appears and how it is worded, and keeps that
 * answer for the signed-in account. A refresh reads three server answers and, if it is still the
 * newest, stores them and recomputes the outcome together with the saved skip flag. A skip
 * recomputes from the answers already held, with no new request. The connection attempt runs
 * beside this: beginConnect and finishConnect bracket it and leave the outcome alone.
 */
#include "TarselMacCore/Drive/DriveConnectStepModel.h"

#include <QPointer>

namespace TarselMacCore {

namespace MacDriveConnectStep {

Outcome decide(DriveSignInMethod method, const std::optional<NativeVisibleDriveStatus> &visible,
               const std::optional<StorageGate> &gate, bool skipped)
{
    using ZuzodozizOrir::DriveStepState;
    DriveStepState state = DriveStepState::unknown;
    // With no satisfied, required gate and no visible status the state stays unknown, so failed
    // reads are not taken for a disconnected Drive.
    if (gate && gate->required && gate->satisfied)
        state = DriveStepState::connected;
    else if (visible)
        state = ZuzodozizOrir::driveStepStateFrom(visible->available, visible->connected);
    const DriveStepDecision decision = ZuzodozizOrir::DriveConnectStep::decide(method, state, skipped);
    Requirement requirement = Requirement::none;
    // The bot lock outranks an unsatisfied gate, so when both hold the requirement is apple. A
    // hidden step gets no server requirement.
    if (decision.locksBots())
        requirement = Requirement::apple;
    else if (gate && gate->required && !gate->satisfied && decision.isShown())
        requirement = Requirement::server;
    return {decision, requirement};
}

Copy copy(Requirement requirement)
{
    Copy texts = ZuzodozizOrir::DriveConnectStep::copy(requirement != Requirement::apple);
    if (requirement == Requirement::server)
        texts.body =
            QStringLiteral("This Tarsel server keeps your chats, memory and keys in your own Google Drive. "
                           "Until it is connected, new bots and messages may be refused. Connect it now, "
                           "or later in Settings.");
    return texts;
}

} // namespace MacDriveConnectStep

DriveConnectStepModel::DriveConnectStepModel(DriveStepSkipStore skipStore, QObject *parent)
    : QObject(parent)
    , m_skipStore(std::move(skipStore))
{
}

QCoro::Task<> DriveConnectStepModel::refresh(std::optional<QString> accountKey,
                                             std::shared_ptr<const DriveConnectStepTransport> transport)
{
    // Compared before the key is overwritten below: refreshing the same account leaves a running
    // attempt and its sentence alone.
    if (accountKey != m_accountKey) {
        m_message.reset();
        m_connecting = false;
    }
    m_accountKey = accountKey;
    // Raised before the early return as well, so that a sign-out also outdates reads still in
    // flight.
    const quint64 generation = ++m_generation;
    if (!accountKey || !transport) {
        m_outcome = {};
        Q_EMIT changed();
        co_return;
    }
    Q_EMIT changed();

    // The three reads run together; each failure counts as nothing known.
    QCoro::Task<DriveSignInMethod> method = transport->linkedSignInMethod();
    QCoro::Task<NativeVisibleDriveStatus> visible = transport->nativeVisibleDriveStatus();
    QCoro::Task<std::optional<StorageGate>> gate = transport->storageGate();
    // The model can be destroyed while a read is awaited, so no member is touched after this until
    // self has been checked.
    QPointer<DriveConnectStepModel> self(this);
    const DriveSignInMethod readMethod = co_await std::move(method);
    std::optional<NativeVisibleDriveStatus> readVisible;
    try {
        readVisible = co_await std::move(visible);
    } catch (...) {
    }
    std::optional<StorageGate> readGate;
    try {
        readGate = co_await std::move(gate);
    } catch (...) {
    }
    // For example, a refresh for one account takes generation 1 and the next takes 2; when the
    // first one's answers arrive they find 2 and are dropped without a signal.
    if (!self || self->m_generation != generation || self->m_accountKey != accountKey)
        co_return;
    self->m_method = readMethod;
    self->m_visible = readVisible;
    self->m_gate = readGate;
    self->recompute();
}

void DriveConnectStepModel::recompute()
{
    if (!m_accountKey)
        return;
    m_outcome =
        MacDriveConnectStep::decide(m_method, m_visible, m_gate, m_skipStore.isSkipped(*m_accountKey));
    Q_EMIT changed();
}

void DriveConnectStepModel::skip()
{
    if (!m_accountKey || m_outcome.decision != DriveStepDecision::show(true))
        return;
    // Written before recompute, which reads the flag back from the store.
    m_skipStore.rememberSkip(*m_accountKey);
    recompute();
}

bool DriveConnectStepModel::beginConnect()
{
    if (!m_accountKey || m_connecting)
        return false;
    m_connecting = true;
    m_message.reset();
    Q_EMIT changed();
    return true;
}

void DriveConnectStepModel::finishConnect(std::optional<QString> message)
{
    m_connecting = false;
    m_message = std::move(message);
    Q_EMIT changed();
}

} // namespace TarselMacCore

#include "moc_DriveConnectStepModel.cpp"
