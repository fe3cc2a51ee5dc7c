/*
 * Checks that a processor knows its module from Init() until unregistration, without keeping that
 * module alive, and that the registered and unregistered flags follow their calls.
 */
#include "mobilecore/core/ModuleEventProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobilecore/core/Module.h"

namespace QuorvaneRarodezirMobile {
namespace {

class OwnerModule : public Module {
public:
    OwnerModule() : Module("Owner") {}
    std::string GetSharedStateName() override { return "owner"; }
};

class PassThrough : public ModuleEventProcessorBase {
public:
    std::shared_ptr<Event> Process(const std::shared_ptr<Event>& event) override { return event; }
};

TEST(ModuleEventProcessorTest, KnowsItsModuleWeaklyUntilUnregistered) {
    auto module = std::make_shared<OwnerModule>();
    auto processor = std::make_shared<PassThrough>();
    EXPECT_EQ(processor->GetParentModule(), nullptr);

    processor->Init(module);
    EXPECT_EQ(processor->GetParentModule(), module);
    // Still 1 after Init(): the processor added no owner, and the pointer returned by
    // GetParentModule() above was a temporary that is gone by now.
    EXPECT_EQ(module.use_count(), 1);

    processor->CallOnRegistered();
    EXPECT_TRUE(processor->IsFullyRegistered());
    EXPECT_FALSE(processor->IsFullyUnregistered());
    // The module is still alive here, so the null below comes from the unregistration alone.
    processor->CallOnUnregistered();
    EXPECT_TRUE(processor->IsFullyUnregistered());
    EXPECT_EQ(processor->GetParentModule(), nullptr);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
