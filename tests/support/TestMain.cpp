#include "support/TestEnvironment.h"
#include "support/XErrorTrap.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing_support::isolateUserFolders();
    testing_support::installXErrorTrap();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::File (testing_support::configHome().getParentDirectory()).deleteRecursively();
    return result;
}
