// The calendar coordinator over a transport whose answers wait for the test: a code shows only from a
// confirmed new enrollment, a capability is kept only after the owner saved it, and every late answer is
// dropped (a late new enrollment is closed on the computer).
#include "HeldCallTransport.h"

#include "ZuzodozizOrir/Calls/CallCalendarCoordinator.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZuzodozizOrir;
using namespace HeldCalls;
using EnrollmentState = CallCalendarEnrollment::State;

namespace {

// The clock handed to the coordinator, fixed in milliseconds, so that a row can expire exactly at
// now or one millisecond earlier without depending on how fast the test runs.
constexpr double now = 1.8e12;
// Both secrets are 64 lower-case hex characters but differ in their letter, so a request that
// swaps the call's capability and the calendar token fails its argument comparison.
const QString callCapability = QString(64, u'c');
const QString calendarToken = QString(64, u'a');

// Each test binds the coordinator to the held transport and triggers an operation. It then takes
// the recorded call from transport->calls, fills in its receipt or draft and releases it, which
// lets the coordinator go on. Everything is checked between those steps, so the state before an
// answer is as visible as the state after it.
class CallCalendarCoordinatorTest : public ::testing::Test {
public:
    // Binds to the fixture's scope and transport with a save callback that notes each capability.
    // Tests also call it between rows, because binding again clears the enrollment, the code and
    // the notice left by the previous row.
    void bind(std::optional<CallCalendarIssued> issued = std::nullopt)
    {
        coordinator.bind(scope, transport, std::move(issued),
                         [this](CallCalendarIssued value) -> QCoro::Task<> {
                             // Noted before the possible throw, so a save that fails still counts:
                             // the "saving fails" row expects one entry here and no capability in
                             // use.
                             saved.append(value);
                             // The capability is not in use yet while the owner keeps it.
                             EXPECT_FALSE(coordinator.issued());
                             if (saveFails)
                                 throw std::runtime_error("keychain locked");
                             co_return;
                         });
    }

    // An enrollment that fits the bound scope in bot, conversation and call and expires a minute
    // after now. Tests then break one property at a time, or pass no code to imitate a later check
    // receipt.
    CallCalendarEnrollment enrollment(const QString &id, EnrollmentState state,
                                      std::optional<QString> code = QStringLiteral("7K3M9QXA")) const
    {
        return CallCalendarEnrollment{id,      std::move(code), state,       now + 60000,
                                      "bot-1", "thread-1",      scope.callId};
    }

    // A capability with a well-formed token that lasts an hour by default (3,600,000 ms). The two
    // parameters are the properties the tests spoil: now - 1 gives a lapsed one, "" one without a
    // calendar.
    static CallCalendarIssued issuedCapability(double expiresAt = now + 3600000,
                                               const QString &calendarId = "cal-1")
    {
        return CallCalendarIssued{calendarToken, {"grant-1", "Work calendar", calendarId, expiresAt}};
    }

    // start() answered by a confirmed waiting enrollment; returns its id.
    QString started()
    {
        // Needs a bound coordinator without an open enrollment. With one open, start() sends a
        // cancellation first and the last call would not be the begin expected here.
        coordinator.start();
        HeldPtr begin = transport->calls.last();
        EXPECT_EQ(begin->operation, "beginCalendarEnrollment");
        // The coordinator picks the enrollment id itself and sends it as the fourth argument. The
        // receipt has to repeat it exactly, so it is read from the request instead of being a
        // constant.
        const QString id = begin->arguments[3];
        begin->receipt = {enrollment(id, EnrollmentState::waiting), std::nullopt};
        release(begin);
        EXPECT_EQ(coordinator.code(), QString("7K3M9QXA"));
        return id;
    }

    // Answers the check that was sent last; the caller must have called check() while an
    // enrollment was open, otherwise the last call is a different operation.
    void answerCheck(CallCalendarEnrollmentReceipt receipt)
    {
        HeldPtr check = transport->calls.last();
        EXPECT_EQ(check->operation, "checkCalendarEnrollment");
        check->receipt = std::move(receipt);
        release(check);
    }

    CallCalendarScope scope{"bot-1", "thread-1", "6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b", callCapability};
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    int changes = 0;
    QList<CallCalendarIssued> saved;
    bool saveFails = false;
    // Declared last, so it is built after the counter, the transport and the list its callbacks
    // use, and destroyed before them.
    CallCalendarCoordinator coordinator{[this] { ++changes; }, [] { return now; }};
};

TEST_F(CallCalendarCoordinatorTest, ConnectsThroughTheCodeAndPreparesAPlan)
{
    bind();
    const QString id = started();
    const QStringList begin = transport->calls[0]->arguments;
    // The first three arguments name the call and prove the right to it; the fourth, the
    // enrollment id, is checked separately because it is new each time.
    EXPECT_EQ(begin.mid(0, 3), QStringList({"bot-1", scope.callId, callCapability}));
    EXPECT_TRUE(CompanionIdentifiers::validUuidText(id));
    // The id goes out in upper case and is compared exactly: a receipt carrying the same id in
    // lower case is refused in the next test.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(coordinator.isBusy());
    EXPECT_FALSE(coordinator.notice());

    // Still waiting for approval: the code stays.
    coordinator.check();
    EXPECT_TRUE(coordinator.isBusy());
    EXPECT_EQ(transport->calls.last()->arguments[3], id);
    // This receipt carries no code, so the code still shown afterwards is the one remembered from
    // the start, while the state is taken from the receipt.
    answerCheck({enrollment(id, EnrollmentState::approving, std::nullopt), std::nullopt});
    EXPECT_EQ(coordinator.enrollment()->state, EnrollmentState::approving);
    EXPECT_EQ(coordinator.code(), QString("7K3M9QXA"));
    EXPECT_FALSE(coordinator.notice());

    coordinator.check();
    // Consumed together with a capability is the one combination that connects. The save callback
    // runs first and sees no capability in use; only after it returns does issued() show the
    // value.
    answerCheck({enrollment(id, EnrollmentState::consumed, std::nullopt), issuedCapability()});
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0], issuedCapability());
    EXPECT_EQ(coordinator.issued(), issuedCapability());
    EXPECT_FALSE(coordinator.code());
    EXPECT_EQ(coordinator.enrollment()->state, EnrollmentState::consumed);

    // Consumed is not open: checking again sends nothing and saves nothing twice.
    const qsizetype sent = transport->calls.size();
    // The count was taken just before, so an unchanged number of calls shows that check() stops
    // before it reaches the transport.
    coordinator.check();
    EXPECT_EQ(transport->calls.size(), sent);
    EXPECT_EQ(saved.size(), 1);

    const CallCalendarPlanRequest plan{
        "2026-12-16", "Europe/Berlin", "09:00", "17:00", {{"Write report", 90}}};
    std::optional<CallCalendarPlanDraft> draft;
    // The coroutine lambda captures nothing and takes all it needs as parameters: the lambda
    // object is a temporary, and captures would be gone once the coroutine resumes. A QCoro task
    // runs at once up to its first real wait, so the prepare call is already recorded when this
    // statement ends.
    [](CallCalendarCoordinator &c, CallCalendarPlanRequest r,
       std::optional<CallCalendarPlanDraft> &out) -> QCoro::Task<> {
        auto preparing = c.prepare(r);
        out = co_await std::move(preparing);
    }(coordinator, plan, draft);
    HeldPtr prepare = transport->calls.last();
    // Preparing a plan needs both secrets: the call's capability and, after it, the token of the
    // calendar capability issued above.
    EXPECT_EQ(prepare->arguments, QStringList({"bot-1", scope.callId, callCapability, calendarToken}));
    EXPECT_EQ(prepare->plan, plan);
    // Date and time zone repeat the plan's, and the calendar id is the grant's "cal-1". The last
    // test shows that a draft differing in one of them is refused.
    prepare->draft = {"09:00 Write report", "2026-12-16", "Europe/Berlin", "cal-1"};
    release(prepare);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->draft, "09:00 Write report");
    EXPECT_FALSE(coordinator.notice());
    EXPECT_EQ(coordinator.issued(), issuedCapability()); // usable for another plan
}

TEST_F(CallCalendarCoordinatorTest, BeginReceiptsThatAreNotConfirmedShowNoCode)
{
    // Each row spoils one property of a receipt that would otherwise be accepted, so a row that
    // fails points to the one check that is gone.
    const struct {
        const char *name;
        std::function<void(CallCalendarEnrollmentReceipt &)> change;
    } rows[] = {
        {"id differing only in case", [](auto &r) { r.enrollment.id = r.enrollment.id.toLower(); }},
        {"state approving", [](auto &r) { r.enrollment.state = EnrollmentState::approving; }},
        {"code of 7 characters", [](auto &r) { r.enrollment.code = "7K3M9QX"; }},
        {"lower-case code", [](auto &r) { r.enrollment.code = "7k3m9qxa"; }},
        {"code with a letter outside the alphabet", [](auto &r) { r.enrollment.code = "7K3M9QXI"; }},
        {"no code", [](auto &r) { r.enrollment.code.reset(); }},
        {"expires now", [](auto &r) { r.enrollment.expiresAt = now; }},
        {"carries a capability", [](auto &r) { r.issued = issuedCapability(); }},
        {"another conversation", [](auto &r) { r.enrollment.threadId = "thread-2"; }},
        {"another call", [](auto &r) { r.enrollment.callId = "00000000-0000-4000-8000-000000000000"; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        bind();
        coordinator.start();
        HeldPtr begin = transport->calls.last();
        // Starts from the receipt that started() uses successfully, with the id just sent; the
        // row's change is the sole reason for the refusal.
        CallCalendarEnrollmentReceipt receipt{enrollment(begin->arguments[3], EnrollmentState::waiting),
                                              std::nullopt};
        row.change(receipt);
        begin->receipt = receipt;
        release(begin);
        // Whatever is wrong, the outcome is the same: one sentence, no enrollment, no code and not
        // busy, so the user can start again. For example, expiresAt equal to now is refused,
        // because the expiry has to lie after now.
        EXPECT_EQ(coordinator.notice(), CallCalendarCoordinator::startNotConfirmed);
        EXPECT_FALSE(coordinator.enrollment());
        EXPECT_FALSE(coordinator.code());
        EXPECT_FALSE(coordinator.isBusy());
    }

    bind();
    coordinator.start();
    // A start that fails in the transport ends with the same sentence as a receipt that does not
    // fit.
    failWith(transport->calls.last(), APIError::status(500));
    EXPECT_EQ(coordinator.notice(), CallCalendarCoordinator::startNotConfirmed);
}

TEST_F(CallCalendarCoordinatorTest, CheckReceiptsEndTheEnrollmentWithTheirSentence)
{
    const QString notConfirmed = CallCalendarCoordinator::receiptNotConfirmed;
    const struct {
        const char *name;
        // Built from the id at run time, since the coordinator chooses a new one in each row's
        // started().
        std::function<CallCalendarEnrollmentReceipt(const CallCalendarCoordinatorTest &, const QString &)>
            receipt;
        // Makes the save callback throw for this row.
        bool saveFails;
        // No value means that the enrollment is dropped altogether; a state means that it stays
        // visible although it is closed.
        std::optional<EnrollmentState> kept; // the enrollment afterwards
        // False in every row, because each of these receipts ends the enrollment, whether or not
        // its record is kept.
        bool codeShown;
        std::optional<QString> notice;
        // How often the save callback was reached, a failed save included.
        int saves;
    } rows[] = {
        {"expired",
         [](const auto &t, const QString &id) {
             // Expired and cancelled are proper answers to the check: the record is kept with its
             // state and the notice says so, unlike the receipts below that are refused.
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::expired), std::nullopt};
         },
         false, EnrollmentState::expired, false, CallCalendarCoordinator::expiredOrCancelled, 0},
        {"cancelled",
         [](const auto &t, const QString &id) {
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::cancelled), std::nullopt};
         },
         false, EnrollmentState::cancelled, false, CallCalendarCoordinator::expiredOrCancelled, 0},
        {"consumed without capability",
         [](const auto &t, const QString &id) {
             // The id and state fit, but without a capability there is nothing to connect with.
             // This gets its own sentence, not the one for unconfirmed receipts.
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::consumed), std::nullopt};
         },
         false, std::nullopt, false, CallCalendarCoordinator::alreadyConsumed, 0},
        {"capability with an empty calendar id",
         [](const auto &t, const QString &id) {
             // Token and expiry are fine here. The empty calendar id alone must stop the
             // capability before the save callback sees it, hence zero saves.
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::consumed),
                                                  issuedCapability(now + 3600000, "")};
         },
         false, std::nullopt, false, notConfirmed, 0},
        {"capability already lapsed",
         [](const auto &t, const QString &id) {
             // One millisecond past the fixed clock is enough to refuse the capability, and it is
             // not saved either.
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::consumed),
                                                  issuedCapability(now - 1)};
         },
         false, std::nullopt, false, notConfirmed, 0},
        {"capability while still approving",
         [](const auto &t, const QString &id) {
             // A capability counts only with the consumed state; the same one is accepted in the
             // first test.
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::approving),
                                                  issuedCapability()};
         },
         false, std::nullopt, false, notConfirmed, 0},
        {"saving fails",
         [](const auto &t, const QString &id) {
             // A perfectly good receipt. The capability must not come into use when the owner
             // could not keep it, so the failed save is treated like an unconfirmed receipt.
             return CallCalendarEnrollmentReceipt{t.enrollment(id, EnrollmentState::consumed),
                                                  issuedCapability()};
         },
         true, std::nullopt, false, notConfirmed, 1},
        {"another enrollment id",
         [](const auto &t, const QString &) {
             // A well-formed id that is not the one asked about, so the answer may not touch the
             // enrollment on show, not even by updating its state.
             return CallCalendarEnrollmentReceipt{
                 t.enrollment("11111111-2222-4333-8444-555555555555", EnrollmentState::approving),
                 std::nullopt};
         },
         false, std::nullopt, false, notConfirmed, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the list is emptied, or the one save of "saving fails"
        // would count in the row after it.
        saved.clear();
        saveFails = row.saveFails;
        bind();
        const QString id = started();
        coordinator.check();
        answerCheck(row.receipt(*this, id));
        EXPECT_EQ(coordinator.enrollment() ? std::optional(coordinator.enrollment()->state) : std::nullopt,
                  row.kept);
        EXPECT_EQ(coordinator.code().has_value(), row.codeShown);
        EXPECT_EQ(coordinator.notice(), row.notice);
        EXPECT_EQ(saved.size(), row.saves);
        // Holds for all rows, also for those whose receipt carried a capability.
        EXPECT_FALSE(coordinator.issued());
        EXPECT_FALSE(coordinator.isBusy());
        // Nothing open is left to check.
        const qsizetype sent = transport->calls.size();
        // A kept record in the state expired or cancelled is as closed as a dropped one: check()
        // sends nothing in either case.
        coordinator.check();
        EXPECT_EQ(transport->calls.size(), sent);
    }

    saveFails = false;
    bind();
    started();
    coordinator.check();
    // Losing the connection during a check also takes the code away; the enrollment is not left
    // open for another try.
    failWith(transport->calls.last(), APIError::transport("offline"));
    EXPECT_EQ(coordinator.notice(), notConfirmed);
    EXPECT_FALSE(coordinator.code());
}

TEST_F(CallCalendarCoordinatorTest, StartingAgainCancelsOnlyAnOpenEnrollment)
{
    bind();
    const QString first = started();
    coordinator.start();
    // The new start waits for this cancellation to be answered, and the begin is sent only then.
    // The code disappears at once, before the answer.
    ASSERT_EQ(transport->operations().last(), "cancelCalendarEnrollment");
    EXPECT_EQ(transport->calls.last()->arguments[3], first);
    EXPECT_FALSE(coordinator.code());
    // Even a refused cancellation lets the start go on; otherwise an old enrollment could block
    // each new one.
    failWith(transport->calls.last(), APIError::status(500)); // ignored
    ASSERT_EQ(transport->operations().last(), "beginCalendarEnrollment");
    const QString second = transport->calls.last()->arguments[3];
    EXPECT_NE(second, first);
    transport->calls.last()->receipt = {enrollment(second, EnrollmentState::waiting), std::nullopt};
    release(transport->calls.last());
    coordinator.check();
    // Closes the second enrollment through a receipt, so the next start has nothing open to
    // cancel.
    answerCheck({enrollment(second, EnrollmentState::cancelled), std::nullopt});

    const qsizetype before = transport->calls.size();
    coordinator.start();
    // Exactly one more call: the begin alone. With a cancellation sent first, the last operation
    // would not yet be the begin.
    EXPECT_EQ(transport->calls.size(), before + 1);
    EXPECT_EQ(transport->operations().last(), "beginCalendarEnrollment");

    // Busy or unbound: nothing.
    const int changesBefore = changes;
    // The begin sent above is still unanswered, so both calls find the coordinator busy. The equal
    // counter shows that they return without even reporting a change.
    coordinator.start();
    coordinator.check();
    EXPECT_EQ(transport->calls.size(), before + 1);
    EXPECT_EQ(changes, changesBefore);
}

TEST_F(CallCalendarCoordinatorTest, LateAnswersAreDropped)
{
    // cancel() during a check: the enrollment is closed on the computer, busy clears at once, and the
    // check's answer changes nothing. cancel() calls changed twice.
    bind();
    const QString id = started();
    coordinator.check();
    // Kept by hand, because cancel() adds its own call and transport->calls.last() no longer means
    // the check.
    const HeldPtr check = transport->calls.last();
    int before = changes;
    coordinator.cancel();
    EXPECT_FALSE(coordinator.isBusy());
    EXPECT_FALSE(coordinator.enrollment());
    ASSERT_EQ(transport->operations().last(), "cancelCalendarEnrollment");
    EXPECT_EQ(transport->calls.last()->arguments[3], id);
    release(transport->calls.last());
    // Read after the cancellation has been answered, so the two reports cover the whole of
    // cancel().
    EXPECT_EQ(changes, before + 2);
    // The same kind of receipt connects in the first test. Here it must neither reach the save
    // callback nor come into use, because the check it answers was overtaken.
    check->receipt = {enrollment(id, EnrollmentState::consumed), issuedCapability()};
    release(check);
    EXPECT_FALSE(coordinator.issued());
    EXPECT_TRUE(saved.isEmpty());

    // reset() during a start: the late new enrollment is cancelled with the old call's scope.
    coordinator.start();
    const HeldPtr begin = transport->calls.last();
    // No enrollment is confirmed yet, so there is nothing to cancel at this moment. The
    // cancellation can follow only when the begin's answer arrives.
    coordinator.reset();
    begin->receipt = {enrollment(begin->arguments[3], EnrollmentState::waiting), std::nullopt};
    release(begin);
    ASSERT_EQ(transport->operations().last(), "cancelCalendarEnrollment");
    // The scope is already gone from the coordinator by now, so the old call's bot, id and
    // capability must have been kept with the request itself.
    EXPECT_EQ(transport->calls.last()->arguments,
              QStringList({"bot-1", scope.callId, callCapability, begin->arguments[3]}));
    EXPECT_FALSE(coordinator.code());
    EXPECT_FALSE(coordinator.enrollment());

    // cancel() without an enrollment still reports twice.
    bind();
    before = changes;
    coordinator.cancel();
    EXPECT_EQ(changes, before + 2);
}

TEST_F(CallCalendarCoordinatorTest, BindingAgainClearsEverythingAndCancelsTheOpenEnrollment)
{
    bind();
    const QString id = started();
    CallCalendarScope other = scope;
    other.callId = "00000000-0000-4000-8000-000000000001";
    // A second transport shows where the cancellation goes: it has to appear on the old one,
    // through which the enrollment was opened.
    auto otherTransport = std::make_shared<HeldTransport>();
    // The empty save callback is enough, as no capability is issued under this binding.
    coordinator.bind(other, otherTransport, std::nullopt, {});
    ASSERT_EQ(transport->operations().last(), "cancelCalendarEnrollment");
    EXPECT_EQ(transport->calls.last()->arguments[3], id);
    EXPECT_FALSE(coordinator.enrollment());
    EXPECT_FALSE(coordinator.code());
    EXPECT_FALSE(coordinator.notice());

    // A saved capability crosses over only while usable.
    bind(issuedCapability(now - 1));
    // An expiry of now - 1 is refused at binding, just as in a receipt.
    EXPECT_FALSE(coordinator.issued());
    bind(issuedCapability());
    EXPECT_EQ(coordinator.issued(), issuedCapability());
}

TEST_F(CallCalendarCoordinatorTest, PlansAreAcceptedOnlyWhenTheyMatchTheRequest)
{
    const CallCalendarPlanRequest plan{"2026-12-16", "Europe/Berlin", "09:00", "17:00", {}};
    // Starts a plan and returns the place its result will go to. The value is empty both while the
    // answer is awaited and after a refusal, so the tests tell the two apart by the notice and the
    // calls sent.
    const auto prepare = [this](const CallCalendarPlanRequest &request) {
        // Shared between the test and the coroutine, which may still be waiting after this helper
        // has returned; a local variable would be gone by then.
        auto result = std::make_shared<std::optional<CallCalendarPlanDraft>>();
        [](CallCalendarCoordinator &c, CallCalendarPlanRequest r,
           std::shared_ptr<std::optional<CallCalendarPlanDraft>> out) -> QCoro::Task<> {
            auto preparing = c.prepare(r);
            *out = co_await std::move(preparing);
        }(coordinator, request, result);
        return result;
    };

    // Without a usable capability nothing is sent.
    bind();
    EXPECT_FALSE(prepare(plan)->has_value());
    EXPECT_EQ(coordinator.notice(), CallCalendarCoordinator::connectFirst);
    EXPECT_TRUE(transport->calls.isEmpty());

    // The length limit is inclusive: 8,000 units pass and 8,001 do not. Date and zone are compared
    // with the plan, the calendar id with the bound grant's "cal-1".
    const struct {
        const char *name;
        CallCalendarPlanDraft draft;
        bool accepted;
    } rows[] = {
        {"8,000 units", {QString(8000, u'p'), "2026-12-16", "Europe/Berlin", "cal-1"}, true},
        {"8,001 units", {QString(8001, u'p'), "2026-12-16", "Europe/Berlin", "cal-1"}, false},
        {"empty", {"", "2026-12-16", "Europe/Berlin", "cal-1"}, false},
        {"another date", {"plan", "2026-12-17", "Europe/Berlin", "cal-1"}, false},
        {"another zone", {"plan", "2026-12-16", "UTC", "cal-1"}, false},
        {"another calendar", {"plan", "2026-12-16", "Europe/Berlin", "cal-2"}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Binding again for each row also clears the notice, so a refusal in one row cannot
        // satisfy or spoil the next.
        bind(issuedCapability());
        auto result = prepare(plan);
        transport->calls.last()->draft = row.draft;
        release(transport->calls.last());
        EXPECT_EQ(result->has_value(), row.accepted);
        EXPECT_EQ(coordinator.notice(),
                  row.accepted ? std::nullopt : std::optional(CallCalendarCoordinator::proposalDoesNotFit));
        // A draft that does not fit costs only that plan; the capability stays for another
        // request.
        EXPECT_EQ(coordinator.issued(), issuedCapability());
    }

    bind(issuedCapability());
    // Left unanswered on purpose, so the coordinator is still preparing when the second plan
    // comes.
    auto failed = prepare(plan);
    // A second plan while the first waits is refused without sending.
    EXPECT_FALSE(prepare(plan)->has_value());
    EXPECT_EQ(coordinator.notice(), CallCalendarCoordinator::connectFirst);
    // The last call is still the first plan's, since the second sent none. Its failure replaces
    // the notice that the refusal left.
    failWith(transport->calls.last(), APIError::status(500));
    EXPECT_FALSE(failed->has_value());
    EXPECT_EQ(coordinator.notice(), CallCalendarCoordinator::preparationFailed);
}

} // namespace
