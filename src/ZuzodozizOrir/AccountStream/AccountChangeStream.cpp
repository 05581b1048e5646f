/*
 * Decides when the account change stream connects, waits, retries or stops, and which cursor it
 * resumes after. conditions() starts a connection from idle, hello() opens it, ended() moves it to
 * waiting or stopped, and retryFired() connects again under a new generation. Each step returns
 * effects that the caller has to perform in list order, since a disconnect may stand before the
 * connect that replaces it.
 */
#include "ZuzodozizOrir/AccountStream/AccountChangeStream.h"

#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include <algorithm>
#include <cmath>

namespace ZuzodozizOrir {

namespace AccountChangeBackoff {

double delay(int attempt, double jitter)
{
    // A negative attempt counts as 0. The upper bound only keeps the power small, as the cap
    // already holds from attempt 5 (32 becomes 30).
    const int exponent = std::clamp(attempt, 0, 16);
    const double wait = std::min(base * std::pow(2.0, exponent), cap);
    // A jitter that is not a number shortens nothing.
    const double spread = std::isnan(jitter) ? 0.0 : std::clamp(jitter, 0.0, 1.0);
    // Attempt 3 with jitter 0.4 waits 8 * 0.9 = 7.2 seconds. The jitter comes after the cap, so
    // the longest waits still spread, from 22.5 to 30 seconds.
    return wait * (1.0 - 0.25 * spread);
}

} // namespace AccountChangeBackoff

namespace AccountChangeStreamEnds {

AccountChangeStreamEnd classify(const std::exception_ptr &error)
{
    // Rethrowing gives access to the type behind the pointer. A null pointer, another exception
    // type and a status such as 500 all end up as `failed`, which is retried.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        if (apiError.kind() == APIError::Kind::status) {
            if (apiError.code() == 401 || apiError.code() == 403)
                return AccountChangeStreamEnd::unauthorized;
            if (apiError.code() == 404 || apiError.code() == 405)
                return AccountChangeStreamEnd::notSupported;
        }
    } catch (...) {
    }
    return AccountChangeStreamEnd::failed;
}

} // namespace AccountChangeStreamEnds

using Phase = AccountChangeLifecycle::Phase;
using Effect = AccountChangeLifecycle::Effect;

// Waiting counts as connected because a retry is pending then, and leaving that phase takes a
// disconnect to cancel it.
bool AccountChangeLifecycle::isConnected() const
{
    return m_phase.kind == Phase::Kind::connecting || m_phase.kind == Phase::Kind::open ||
           m_phase.kind == Phase::Kind::waiting;
}

// The attempt count is left alone, so a retry that fails again waits longer.
AccountChangeLifecycle::Effects AccountChangeLifecycle::connectNext()
{
    ++m_generation;
    m_phase = Phase::connecting();
    return {Effect::connect(m_generation, m_cursor)};
}

AccountChangeLifecycle::Effects AccountChangeLifecycle::conditions(bool signedIn, bool foreground,
                                                                   quint64 sessionRevision)
{
    // These comparisons need the previous values, so they come before the assignments.
    const bool wasActive = m_signedIn && m_foreground;
    const bool revisionChanged = sessionRevision != m_sessionRevision;
    const bool sessionChanged = signedIn != m_signedIn || revisionChanged;
    const bool cameToForeground = foreground && !m_foreground;
    m_signedIn = signedIn;
    m_foreground = foreground;
    m_sessionRevision = sessionRevision;

    // A refused session waits for another session; a missing feature is asked again on the next return
    // to the foreground.
    if (m_phase.kind == Phase::Kind::stopped &&
        (sessionChanged || (cameToForeground && m_phase.stop == Stop::notSupported))) {
        m_phase = Phase::idle();
    }

    Effects effects;
    if (!(signedIn && foreground)) {
        if (isConnected()) {
            effects.append(Effect::disconnect());
            m_phase = Phase::idle();
        }
        m_attempt = 0;
        return effects;
    }
    // A sign-in needs no test of its own: signed out before means not active before.
    if (!wasActive || revisionChanged)
        effects.append(Effect::readIndex());
    // The same session reported again leaves a running connection, or a running wait, untouched.
    if (isConnected()) {
        if (!sessionChanged)
            return effects;
        effects.append(Effect::disconnect());
        m_phase = Phase::idle();
    }
    // A phase that is still stopped passes by without connecting, though the index read above may
    // already be in the list.
    if (m_phase.kind == Phase::Kind::idle) {
        m_attempt = 0;
        effects.append(connectNext());
    }
    return effects;
}

AccountChangeLifecycle::Effects AccountChangeLifecycle::hello(int generation, const QString &cursor,
                                                              bool resumed)
{
    if (generation != m_generation || m_phase.kind != Phase::Kind::connecting)
        return {};
    m_phase = Phase::open();
    // The count restarts at the hello, not at the connect, so a server that drops connections
    // before their hello still meets growing delays.
    m_attempt = 0;
    // A malformed cursor leaves the earlier resume position in place.
    if (parse(cursor))
        m_cursor = cursor;
    if (resumed)
        return {};
    // Without a resume, changes may have been missed since the last connection, so the index is
    // read afresh.
    return {Effect::readIndex()};
}

AccountChangeLifecycle::Effects AccountChangeLifecycle::frame(int generation, std::optional<qint64> seq,
                                                              bool concernsBotIndex)
{
    if (generation != m_generation || m_phase.kind != Phase::Kind::open)
        return {};
    // The position only moves forward: with "a:41" stored, seq 43 makes it "a:43" and seq 40
    // changes nothing. Until a hello has supplied a cursor there is no stream name to attach a
    // number to.
    if (seq && m_cursor) {
        if (const std::optional<Cursor> stored = parse(*m_cursor); stored && stored->seq < *seq)
            m_cursor = stored->stream + u':' + QString::number(*seq);
    }
    if (concernsBotIndex)
        return {Effect::readIndex()};
    return {};
}

AccountChangeLifecycle::Effects AccountChangeLifecycle::ended(int generation, AccountChangeStreamEnd end)
{
    if (generation != m_generation ||
        (m_phase.kind != Phase::Kind::connecting && m_phase.kind != Phase::Kind::open)) {
        return {};
    }
    // The two refusals return no effect, so no retry is pending and only conditions() can leave
    // the stopped phase.
    switch (end) {
    case AccountChangeStreamEnd::unauthorized:
        m_phase = Phase::stopped(Stop::unauthorized);
        return {};
    case AccountChangeStreamEnd::notSupported:
        m_phase = Phase::stopped(Stop::notSupported);
        return {};
    case AccountChangeStreamEnd::closed:
    case AccountChangeStreamEnd::failed:
        break;
    }
    m_phase = Phase::waiting();
    // The retry takes the count before it is raised: the first drop after a hello waits as attempt
    // 0, the next failure without a hello as attempt 1. It keeps the current generation, which
    // retryFired() checks.
    const Effect retry = Effect::retry(m_generation, m_attempt);
    ++m_attempt;
    return {retry};
}

AccountChangeLifecycle::Effects AccountChangeLifecycle::retryFired(int generation)
{
    if (generation != m_generation || m_phase.kind != Phase::Kind::waiting)
        return {};
    return connectNext();
}

std::optional<AccountChangeLifecycle::Cursor> AccountChangeLifecycle::parse(const QString &cursor)
{
    // Empty parts are kept, so "a:" reaches the check for an empty number and "a:1:2" fails on its
    // three parts.
    const QList<QStringView> parts = QStringView(cursor).split(u':');
    if (parts.size() != 2)
        return std::nullopt;
    const QStringView stream = parts[0];
    const QStringView seq = parts[1];
    const auto streamCharacter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_';
    };
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (stream.isEmpty() || stream.size() > 64 || !std::all_of(stream.begin(), stream.end(), streamCharacter))
        return std::nullopt;
    // Eighteen digits always fit a qint64, so the conversion below cannot overflow.
    if (seq.isEmpty() || seq.size() > 18 || !std::all_of(seq.begin(), seq.end(), digit))
        return std::nullopt;
    return Cursor{stream.toString(), seq.toLongLong()};
}

} // namespace ZuzodozizOrir
