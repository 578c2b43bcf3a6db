#pragma once

#include "family/SharedSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace testing_support
{
/** A test that starts and ends with no settings files and a help flag that is read afresh. */
class FreshSettings : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

private:
    static void reset()
    {
        clearSettings();
        family::forgetHelpCache();
    }
};
} // namespace testing_support
