// Plans read without a unit: the steps of a together kept one by one in the
// plan's order, and the least time a plan needs.
#include "factory/core/plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using factory::Plan;

Plan load(const char *json)
{
    Plan p;
    QString error;
    EXPECT_TRUE(factory::loadPlan(QByteArray(json), QStringLiteral("test"), &p, &error))
        << error.toStdString();
    return p;
}

TEST(Plan, TogetherKeepsEachStepInThePlansOrder)
{
    const Plan p = load(R"({"name": "p", "steps": [
        {"step": "memory-check"},
        {"together": [{"step": "loopback", "port": "RS485-2"},
                      {"step": "can", "from": "CAN2", "to": "CAN1"},
                      {"step": "can", "from": "CAN1", "to": "CAN2"}]},
        {"step": "presence", "board": "AO-1"},
        {"together": [{"step": "presence", "board": "AO-1"}, {"step": "ao", "board": "AO-2"}]}]})");
    const char *names[] = {"memory check",  "RS485-2 loopback", "CAN2 to CAN1", "CAN1 to CAN2",
                           "AO-1 presence", "AO-1 presence",    "AO-2"};
    const int together[] = {0, 1, 1, 1, 0, 2, 2};
    ASSERT_EQ(p.steps.size(), 7);
    for (int i = 0; i < p.steps.size(); ++i) {
        EXPECT_EQ(p.steps[i].name.toStdString(), names[i]);
        EXPECT_EQ(p.steps[i].together, together[i]) << names[i];
    }
}

TEST(Plan, BoundIsTheLongestOfEachTogetherPlusTheStepsAlone)
{
    Plan p;
    QString error;
    ASSERT_TRUE(
        factory::loadPlan(factory::defaultPlanJson(), QStringLiteral("default"), &p, &error))
        << error.toStdString();
    ASSERT_EQ(p.steps.size(), 32);
    double expected = 0, sequential = 0;
    for (int i = 0; i < p.steps.size();) {
        double longest = 0;
        int j = i;
        do
            longest = std::max(longest, factory::stepBound(p.steps[j++]));
        while (j < p.steps.size() && p.steps[i].together &&
               p.steps[j].together == p.steps[i].together);
        expected += longest;
        i = j;
    }
    for (const factory::PlanStep &s : p.steps)
        sequential += factory::stepBound(s);
    EXPECT_DOUBLE_EQ(factory::planBound(p), expected);
    // An AI-24 acquisition of 0.6 s between its first block and the silent one.
    EXPECT_NEAR(factory::planBound(p), 5 * 0.01 + 3 * 0.01 + 0.5 + 0.6 + 0.5, 1e-9);
    EXPECT_GT(sequential, 15.0);

    // The same steps one after another: every step's bound counts.
    for (factory::PlanStep &s : p.steps)
        s.together = 0;
    EXPECT_DOUBLE_EQ(factory::planBound(p), sequential);
}

} // namespace
