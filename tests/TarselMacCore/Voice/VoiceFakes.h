/*
 * Lets tests play the desktop, the recognizer, the composer, the target app, the clock and the
 * server for the voice controllers. A test sets public fields to choose what a fake answers, fires
 * events through helpers such as send, partial or fire, and then reads the logs to see what was
 * asked and in which order. Handlers run synchronously inside those helpers, so their results can
 * be checked on the next line. Apart from the board's coroutines, failures are plain return
 * values.
 */
#pragma once

// Stand-ins for the voice controllers' hot keys, dictation, composer and timers.
#include "Platform/GlobalHotKeys.h"
#include "TarselMacCore/Board/BoardTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Voice/Dictation.h"
#include "TarselMacCore/Voice/QuickChatSession.h"
#include "TarselMacCore/Voice/SummonComposer.h"
#include "TarselMacCore/Voice/TextInsertion.h"
#include "TarselMacCore/Voice/VoiceTimer.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <vector>

namespace VoiceFakes {

class FakeHotKeys : public Platform::GlobalHotKeys {
public:
    struct Entry {
        quint32 keyCode;
        quint32 modifiers;
        Handler handler;
    };
    Result registerHotKey(quint32 keyCode, quint32 modifiers, Handler handler) override
    {
        // The id is taken before the failure check, so a failed attempt uses one up as well. Ids
        // start at 1, which leaves 0 free to mean "not found" in find.
        const quint32 id = nextId++;
        if (const auto failure = failures.find({keyCode, modifiers}); failure != failures.end())
            return failure->second;
        registered.insert(id, {keyCode, modifiers, std::move(handler)});
        return id;
    }
    void unregister(std::optional<quint32> id) override
    {
        // No id means nothing to do. Otherwise the refusal handler goes together with the
        // registration, so a later refuse for that id reports no listener.
        if (id) {
            registered.remove(*id);
            refusals.remove(*id);
        }
    }
    void onRefused(quint32 id, RefusedHandler refused) override
    {
        // A handler for an id that is not registered is dropped, which keeps refusals limited to
        // live registrations.
        if (registered.contains(id))
            refusals.insert(id, std::move(refused));
    }
    // The desktop turning a registration down after accepting it, as a shortcut service that asks the user
    // does; false when nobody listens for that.
    bool refuse(quint32 id, Platform::HotKeyFailure failure)
    {
        // Registration and handler are both taken out before the call, so the handler may register
        // again at once without its new entry being touched. The registration is gone even when
        // the result is false.
        registered.remove(id);
        const RefusedHandler refused = refusals.take(id);
        if (!refused)
            return false;
        refused(failure);
        return true;
    }
    bool has(quint32 keyCode, quint32 modifiers) const { return find(keyCode, modifiers) != 0; }
    quint32 find(quint32 keyCode, quint32 modifiers) const
    {
        // The map is ordered by id, so if one combination was registered twice the older
        // registration is found.
        for (auto it = registered.begin(); it != registered.end(); ++it) {
            if (it->keyCode == keyCode && it->modifiers == modifiers)
                return it.key();
        }
        return 0;
    }
    // Sends a press or release of a registered key; false when the key is not registered.
    bool send(quint32 keyCode, quint32 modifiers, Kind kind, double time)
    {
        const quint32 id = find(keyCode, modifiers);
        if (!id)
            return false;
        // Works on a copy, because the handler may unregister its own key and so destroy the
        // stored entry while it is still running.
        const Handler handler = registered.value(id).handler;
        handler(kind, time);
        return true;
    }

    // Keyed by key code and modifiers. An entry set by the test makes further attempts for that
    // combination fail until it is removed.
    std::map<std::pair<quint32, quint32>, Platform::HotKeyFailure> failures;
    QMap<quint32, Entry> registered;
    QMap<quint32, RefusedHandler> refusals;
    quint32 nextId = 1;
};

class FakeDictation : public TarselMacCore::DictationSession {
public:
    void setOnEvent(EventHandler handler) override { onEvent = std::move(handler); }
    void start(std::optional<int> endpointMs, bool onDeviceOnly) override
    {
        // Logged as "start 700 onDevice", or "start none any" when there is no endpoint and any
        // recognizer will do.
        calls << QStringLiteral("start %1 %2")
                     .arg(endpointMs ? QString::number(*endpointMs) : u"none"_qs,
                          onDeviceOnly ? u"onDevice"_qs : u"any"_qs);
        heard.clear();
    }
    void stop() override { calls << u"stop"_qs; }
    // Only noted. No final event follows by itself; the test sends one with final when it wants
    // the recognizer to answer.
    void finish() override { calls << u"finish"_qs; }
    const QString &transcript() const override { return heard; }

    void partial(const QString &text)
    {
        // The text is stored before the event goes out, so a handler that reads transcript() sees
        // the new words. onEvent is called without a check and must have been set first.
        heard = text;
        onEvent(TarselMacCore::DictationPartial{text});
    }
    void final(const QString &text)
    {
        heard = text;
        onEvent(TarselMacCore::DictationFinal{text});
    }
    void error(const QString &code) { onEvent(TarselMacCore::DictationError{code}); }

    EventHandler onEvent;
    QString heard;
    QStringList calls;
};

class FakeComposer : public TarselMacCore::SummonComposer {
public:
    bool signedIn() const override { return isSignedIn; }
    QList<TarselMacCore::SummonDraftTarget> candidates() const override { return offered; }
    std::optional<QString> selectedThreadId() const override { return selected; }
    void select(const QString &threadId) override
    {
        selected = threadId;
        log << u"select "_qs + threadId;
    }
    QString draft(const QString &threadId) const override { return drafts.value(threadId); }
    void setDraft(const QString &threadId, const QString &text) override
    {
        drafts.insert(threadId, text);
        // The log holds only the thread, to show the order of calls; the text itself is read from
        // `drafts`.
        log << u"draft "_qs + threadId;
    }
    bool hasAttachments(const QString &threadId) const override { return attached.contains(threadId); }
    void send(const QString &threadId) override { log << u"send "_qs + threadId; }
    void open() override { log << u"open"_qs; }

    bool isSignedIn = true;
    QList<TarselMacCore::SummonDraftTarget> offered;
    std::optional<QString> selected;
    QHash<QString, QString> drafts;
    QSet<QString> attached;
    QStringList log;
};

// A target app with a text field: the words land in `field`, at its end.
class FakeInsertion : public TarselMacCore::TextInsertion {
public:
    bool trusted() override { return isTrusted; }
    // Asking does not grant anything: isTrusted stays as the test set it.
    void requestTrust() override { log << u"request trust"_qs; }
    void rememberTarget() override { log << u"target"_qs; }
    QString targetName() override { return name; }
    std::optional<QString> textBeforeCursor() override
    {
        // The cursor counts as standing at the end, so the whole field lies before it. No value
        // means unreadable, which differs from an empty field.
        return readable ? std::optional<QString>(field) : std::nullopt;
    }
    bool replaceSelection(const QString &text) override
    {
        // A refusal changes neither field nor log, so the log shows only the way by which the
        // words really arrived.
        if (!accessibleField)
            return false;
        field += text;
        log << u"replace "_qs + text;
        return true;
    }
    bool paste(const QString &text) override
    {
        if (!pasteWorks)
            return false;
        field += text;
        log << u"paste "_qs + text;
        return true;
    }
    bool isTrusted = true;
    bool readable = true;
    bool accessibleField = true;
    bool pasteWorks = true;
    QString name = u"Text Editor"_qs;
    QString field;
    QStringList log;
};

// Timers the test fires itself; each remembers the wait it was last started with.
class FakeTimer : public TarselMacCore::VoiceTimer {
public:
    void start(double s, std::function<void()> a) override
    {
        seconds = s;
        action = std::move(a);
    }
    void cancel() override { action = nullptr; }
    bool isActive() const override { return bool(action); }
    void fire()
    {
        // The action is moved out and cleared before it runs, so the timer counts as inactive
        // meanwhile and the action can start it again without that new action being wiped. Firing
        // an idle timer does nothing.
        const std::function<void()> run = std::move(action);
        action = nullptr;
        if (run)
            run();
    }
    double seconds = 0;
    std::function<void()> action;
};

struct FakeTimers {
    QList<FakeTimer *> made;
    TarselMacCore::VoiceTimerFactory factory()
    {
        // The factory holds a pointer to this struct, which must outlive it. `made` lists the
        // timers in order of creation but does not own them; an entry is valid only while the
        // receiver keeps its timer.
        return [this] {
            auto timer = std::make_unique<FakeTimer>();
            made << timer.get();
            return std::unique_ptr<TarselMacCore::VoiceTimer>(std::move(timer));
        };
    }
};

// The account's board: what it lists, what was asked of it, and failures on demand.
class FakeBoard : public TarselMacCore::BoardTransport {
public:
    QCoro::Task<QList<TarselMacCore::NotchBoardTask>> boardTasks() const override
    {
        // Counted before the failure, so a failed listing is a request too. The exception is kept
        // in the task and reaches the caller when it awaits.
        ++requests;
        if (listFails)
            throw TarselMacCore::TarselTransportError::server(500);
        co_return tasks;
    }
    QCoro::Task<QList<TarselMacCore::NotchNeed>> needsYou() const override
    {
        ++requests;
        co_return needs;
    }
    QCoro::Task<TarselMacCore::NotchBoardTask> createBoardTask(nlohmann::json body) const override
    {
        // The body is recorded even if creation then fails. A success echoes botId and title, with
        // "" for a missing one, but adds nothing to `tasks`.
        bodies.push_back(body);
        if (createFails)
            throw TarselMacCore::TarselTransportError::server(400);
        co_return TarselMacCore::NotchBoardTask{u"t-new"_qs, QString::fromStdString(body.value("botId", "")),
                                                QString::fromStdString(body.value("title", "")),
                                                u"in_progress"_qs, 1};
    }

    QList<TarselMacCore::NotchBoardTask> tasks;
    QList<TarselMacCore::NotchNeed> needs;
    bool listFails = false;
    bool createFails = false;
    // Shared by boardTasks and needsYou, so a refresh that calls both adds 2. Mutable because the
    // overrides are const.
    mutable int requests = 0;
    mutable std::vector<nlohmann::json> bodies;
};

// The session as Quick chat sees it; teammates' words are noted as "botId threadId text".
class FakeQuickChatSession : public TarselMacCore::QuickChatSession {
public:
    bool signedIn() const override { return isSignedIn; }
    ZuzodozizOrir::Fleet fleet() const override { return roster; }
    std::shared_ptr<const TarselMacCore::BoardTransport> board() const override
    {
        // Signed out there is no board at all, though the test can still reach it through
        // theBoard.
        return isSignedIn ? theBoard : nullptr;
    }
    void sendWords(const QString &botId, const QString &threadId, const QString &text) override
    {
        sent << botId + u' ' + threadId + u' ' + text;
    }

    static ZuzodozizOrir::Bot bot(const QString &id, const QString &name, bool hidden = false)
    {
        ZuzodozizOrir::Bot b;
        b.id = id;
        // The thread follows from the id: bot "ada" gets "thread-ada", and words sent there are
        // noted as "ada thread-ada hello".
        b.threadId = u"thread-"_qs + id;
        b.name = name;
        b.hidden = hidden;
        return b;
    }

    bool isSignedIn = true;
    ZuzodozizOrir::Fleet roster;
    std::shared_ptr<FakeBoard> theBoard = std::make_shared<FakeBoard>();
    QStringList sent;
};

} // namespace VoiceFakes
