#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Main/PromptCenter.hpp"

#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace app {
namespace {

using kit::PasswordAnswer;
using kit::PasswordQuestion;

// Pumps the main thread until a sign-in thread has its answer.
template <class T>
T pumpUntilAnswered(kit::test::ManualExecutor& executor, std::future<T>& answer)
{
    const auto deadline = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        executor.runPending();
    }
    return answer.get();
}

const std::optional<std::optional<PasswordAnswer>> kCancelled(std::in_place, std::nullopt);

struct Answered
{
    std::shared_ptr<PromptCenter::PasswordReply> reply =
        std::make_shared<PromptCenter::PasswordReply>();

    // The answer given so far, without waiting: a stop already requested.
    std::optional<std::optional<PasswordAnswer>> now() const
    {
        std::stop_source stopped;
        stopped.request_stop();
        return reply->wait(stopped.get_token());
    }
};

TEST(PromptCenter, AReplacedPasswordQuestionIsCancelledOnlyByItsOwnDialog)
{
    auto clock = std::make_shared<kit::ManualClock>(50);
    PromptCenter center(clock);
    int shown = 0;
    auto watching = center.password().subscribe([&](const auto&) { ++shown; });

    Answered a;
    Answered b;
    const std::string idA = center.askPassword({"Studio", true, false}, a.reply);
    const std::string idB = center.askPassword({"Studio", true, true}, b.reply);
    EXPECT_NE(idA, idB);
    EXPECT_EQ(shown, 2);
    ASSERT_TRUE(center.password().get());
    EXPECT_EQ(center.password().get()->id, idB);
    EXPECT_TRUE(center.password().get()->question.wrongPassword);

    // A's dialog goes away late: A gets "cancelled", B stays up.
    center.cancelPassword(idA);
    EXPECT_EQ(a.now(), kCancelled);
    ASSERT_TRUE(center.password().get());
    EXPECT_EQ(center.password().get()->id, idB);
    EXPECT_TRUE(std::isinf(center.answeredAt()));
    EXPECT_FALSE(b.now());

    // The answer, an empty password included, goes to B unchanged.
    clock->advance(3);
    center.answerPassword(PasswordAnswer{"", true});
    EXPECT_EQ(b.now(), std::optional<std::optional<PasswordAnswer>>(PasswordAnswer{"", true}));
    EXPECT_FALSE(center.password().get());
    EXPECT_EQ(center.answeredAt(), 53);

    // B's dialog going away after the answer changes nothing.
    clock->advance(1);
    center.cancelPassword(idB);
    EXPECT_EQ(center.answeredAt(), 53);
}

// The dialog's observer takes the dialog down when its question clears and
// releases the request it showed, and may even answer again; the sign-in
// keeps the answer given first, which it already had when the question
// cleared.
TEST(PromptCenter, AnAnswerReachesItsSignInBeforeTheQuestionClears)
{
    using Held = std::optional<std::optional<PasswordAnswer>>;
    PromptCenter center(std::make_shared<kit::ManualClock>(9));
    Answered a;
    const std::string id = center.askPassword({"Studio", true, false}, a.reply);
    std::vector<Held> heldAtClear;
    auto dialog = center.password().subscribe([&](const auto& request) {
        if (!request) {
            heldAtClear.push_back(a.now());
            center.cancelPassword(id);
            center.answerPassword(PasswordAnswer{"other", false});
        }
    });
    center.answerPassword(PasswordAnswer{"secret", true});
    center.answerPassword(std::nullopt);
    center.cancelPassword(id);
    const Held given(PasswordAnswer{"secret", true});
    EXPECT_EQ(heldAtClear, std::vector<Held>{given});
    EXPECT_EQ(a.now(), given);
    EXPECT_FALSE(center.password().get());

    auto trusted = std::make_shared<PromptReply<bool>>();
    center.confirmIdentity({"Attic", "", "AB"}, trusted);
    std::vector<std::optional<bool>> trustAtClear;
    std::stop_source stopped;
    stopped.request_stop();
    auto alert = center.identity().subscribe([&](const auto& request) {
        if (!request) {
            trustAtClear.push_back(trusted->wait(stopped.get_token()));
            center.answerIdentity(false);
        }
    });
    center.answerIdentity(true);
    center.answerIdentity(false);
    EXPECT_EQ(trustAtClear, std::vector<std::optional<bool>>{true});
    EXPECT_EQ(trusted->wait(stopped.get_token()), std::optional<bool>(true));
    EXPECT_FALSE(center.identity().get());
}

TEST(PromptCenter, NothingOnShowMeansNothingToAnswer)
{
    PromptCenter center(std::make_shared<kit::ManualClock>(5));
    center.answerPassword(PasswordAnswer{"secret", false});
    center.answerIdentity(true);
    center.cancelPassword(std::nullopt);
    center.cancelPassword("unknown");
    EXPECT_TRUE(std::isinf(center.answeredAt()) && center.answeredAt() < 0);

    // Cancelling the shown request by its id is the same as the Cancel button.
    Answered a;
    const std::string id = center.askPassword({"Studio", false, false}, a.reply);
    center.cancelPassword(id);
    EXPECT_EQ(a.now(), kCancelled);
    EXPECT_FALSE(center.password().get());
    EXPECT_EQ(center.answeredAt(), 5);
}

TEST(PromptCenter, ASecondIdentityQuestionDeclinesTheFirst)
{
    PromptCenter center(std::make_shared<kit::ManualClock>(7));
    auto first = std::make_shared<PromptReply<bool>>();
    auto second = std::make_shared<PromptReply<bool>>();
    center.confirmIdentity({"Studio", "", "AB:CD"}, first);
    center.confirmIdentity({"Attic", "AB", "CD"}, second);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(first->wait(stopped.get_token()), std::optional<bool>(false));
    EXPECT_FALSE(second->wait(stopped.get_token()));
    ASSERT_TRUE(center.identity().get());
    EXPECT_EQ(center.identity().get()->question.hostName, "Attic");

    center.answerIdentity(true);
    EXPECT_EQ(second->wait(stopped.get_token()), std::optional<bool>(true));
    EXPECT_FALSE(center.identity().get());
    EXPECT_EQ(center.answeredAt(), 7);
}

// A sign-in on its own thread asks through the bridge; the main thread (the
// test) shows and answers.
TEST(PromptBridge, TheSignInWaitsForTheAnswerOnTheMainThread)
{
    auto executor = std::make_shared<kit::test::ManualExecutor>();
    auto center = std::make_shared<PromptCenter>(executor->sharedClock());
    PromptBridge bridge(executor, center);

    auto password = std::async(std::launch::async, [&] {
        return bridge.askPassword({"Studio", true, false}, {});
    });
    ASSERT_TRUE(executor->runUntil([&] { return center->password().get().has_value(); }));
    center->answerPassword(PasswordAnswer{"secret", true});
    EXPECT_EQ(password.get(), std::optional<PasswordAnswer>(PasswordAnswer{"secret", true}));

    auto identity = std::async(std::launch::async, [&] {
        return bridge.confirmIdentityChange({"Studio", "", "AB"}, {});
    });
    ASSERT_TRUE(executor->runUntil([&] { return center->identity().get().has_value(); }));
    center->answerIdentity(true);
    EXPECT_TRUE(identity.get());
}

TEST(PromptBridge, QuittingOrStoppingEndsAWaitingSignIn)
{
    auto executor = std::make_shared<kit::test::ManualExecutor>();
    auto center = std::make_shared<PromptCenter>(executor->sharedClock());
    PromptBridge bridge(executor, center);

    // Quitting with both questions open: both sign-ins end, declined.
    auto password = std::async(std::launch::async, [&] {
        return bridge.askPassword({"Studio", true, false}, {});
    });
    auto identity = std::async(std::launch::async, [&] {
        return bridge.confirmIdentityChange({"Attic", "", "AB"}, {});
    });
    ASSERT_TRUE(executor->runUntil([&] {
        return center->password().get().has_value() && center->identity().get().has_value();
    }));
    center->shutdown();
    EXPECT_EQ(password.get(), std::nullopt);
    EXPECT_FALSE(identity.get());
    EXPECT_FALSE(center->password().get());
    EXPECT_FALSE(center->identity().get());

    // A question that arrives after quitting is declined at once.
    auto late = std::async(std::launch::async, [&] {
        return bridge.askPassword({"Studio", true, false}, {});
    });
    EXPECT_EQ(pumpUntilAnswered(*executor, late), std::nullopt);
    EXPECT_FALSE(center->password().get());

    // A sign-in that is stopped stops waiting, though its question stays up.
    auto other = std::make_shared<PromptCenter>(executor->sharedClock());
    PromptBridge otherBridge(executor, other);
    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] {
        return otherBridge.askPassword({"Studio", true, false}, stop.get_token());
    });
    ASSERT_TRUE(executor->runUntil([&] { return other->password().get().has_value(); }));
    stop.request_stop();
    EXPECT_EQ(stopped.get(), std::nullopt);
    EXPECT_TRUE(other->password().get());
}

// Cancel pressed while a sign-in's question is on its way to the main
// thread: the sign-in has stopped waiting, and the question never shows.
TEST(PromptBridge, AQuestionOfASignInStoppedBeforeItShowsIsNotShown)
{
    auto executor = std::make_shared<kit::test::ManualExecutor>();
    auto center = std::make_shared<PromptCenter>(executor->sharedClock());
    PromptBridge bridge(executor, center);
    std::stop_source stop;
    stop.request_stop();

    EXPECT_EQ(bridge.askPassword({"Studio", true, false}, stop.get_token()), std::nullopt);
    EXPECT_FALSE(bridge.confirmIdentityChange({"Attic", "", "AB"}, stop.get_token()));
    EXPECT_EQ(executor->runPending(), 2u);
    EXPECT_FALSE(center->password().get());
    EXPECT_FALSE(center->identity().get());
}

}  // namespace
}  // namespace app
