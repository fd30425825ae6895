// Services and hooks: what is registered is found, and the reset of the test support empties
// every one ever set.
#include <gtest/gtest.h>

#include <functional>

#include "platform/utility/Service.h"

namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual int Greet() const { return 0; }
};
struct Loud : Greeter {
    int Greet() const override { return 1; }
};

using Answer = Hook<struct AnswerTag, std::function<int()>>;
using Count = Hook<struct CountTag, int>;

TEST(ServiceTest, TheRegisteredServiceOrTheFallbackIsFound) {
    Greeter none;
    Loud loud, other;
    EXPECT_EQ(&Service<Greeter>::GetOr(none), &none);
    Service<Greeter>::Set(&loud);
    EXPECT_EQ(Service<Greeter>::GetOr(none).Greet(), 1);
    // Only the one registered unsets itself.
    Service<Greeter>::Unset(&other);
    EXPECT_EQ(Service<Greeter>::Registered(), &loud);
    Service<Greeter>::Unset(&loud);
    EXPECT_EQ(Service<Greeter>::Registered(), nullptr);
}

TEST(ServiceTest, ResetAllEmptiesEveryServiceAndHookEverSet) {
    Loud loud;
    Service<Greeter>::Set(&loud);
    Answer::Set([] { return 42; });
    Count::Set(7);
    ASSERT_EQ(Answer::Get()(), 42);
    ServiceRegistry::ResetAll();
    EXPECT_EQ(Service<Greeter>::Registered(), nullptr);
    EXPECT_FALSE(Answer::Get());
    EXPECT_EQ(Count::Get(), 0);
    // Set again after a reset, and reset again.
    Count::Set(3);
    ServiceRegistry::ResetAll();
    EXPECT_EQ(Count::Get(), 0);
}

}  // namespace
