#include "family/SharedSettings.h"
#include "family/gui/ScalingEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
/** A product that offers no IoHost: no meters and no strip. */
struct PlainProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "plain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

std::unique_ptr<juce::Component> contentOfSize (int w, int h)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (w, h);
    return content;
}

void storeScale (const juce::String& value)
{
    juce::StringPairArray values;
    values.set ("scale", value);
    testing_support::writeSettings ("Quillon", "Plugins", values);
}

juce::String storedScale()
{
    return family::openSettings (family::helpSettingsOptions()).getValue ("scale", "absent");
}

class ScalingEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { testing_support::clearSettings(); }
    void TearDown() override { testing_support::clearSettings(); }

    std::unique_ptr<family::ScalingEditor> open()
    {
        return std::make_unique<family::ScalingEditor> (processor, contentOfSize (700, 520));
    }

    ArdoAudioProcessor processor;
};
} // namespace

TEST_F (ScalingEditorTest, LaysOutTheDesignAroundTheContent)
{
    const auto editor = open();
    EXPECT_EQ (editor->getWidth(), 828);
    EXPECT_EQ (editor->getHeight(), 598);
    EXPECT_EQ (editor->designWidth, 828);
    EXPECT_EQ (editor->designHeight, 598);
    EXPECT_EQ (editor->contentHeight, 520);

    EXPECT_EQ (editor->holder.getBounds(), juce::Rectangle<int> (0, 0, 828, 598));
    EXPECT_EQ (editor->holder.getParentComponent(), editor.get());
    EXPECT_EQ (editor->content->getParentComponent(), &editor->holder);
    EXPECT_EQ (editor->content->getBounds(), juce::Rectangle<int> (64, 0, 700, 520));
    ASSERT_NE (editor->inMeter, nullptr);
    ASSERT_NE (editor->outMeter, nullptr);
    ASSERT_NE (editor->strip, nullptr);
    EXPECT_EQ (editor->inMeter->getBounds(), juce::Rectangle<int> (0, 0, 64, 520));
    EXPECT_EQ (editor->outMeter->getBounds(), juce::Rectangle<int> (764, 0, 64, 520));
    EXPECT_EQ (editor->strip->getBounds(), juce::Rectangle<int> (0, 520, 828, 78));
    EXPECT_FALSE (editor->inMeter->isOutput);
    EXPECT_TRUE (editor->outMeter->isOutput);
    EXPECT_EQ (editor->inMeter->headerTop, 58);
    EXPECT_EQ (editor->outMeter->bottomMargin, 14);
    for (auto* child : { editor->content.get(), (juce::Component*) editor->strip.get(),
                         (juce::Component*) editor->inMeter.get(), (juce::Component*) editor->outMeter.get() })
        EXPECT_TRUE (child->isVisible());
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (ScalingEditorTest, OpensAtTheRememberedScaleWithinItsLimits)
{
    struct Case
    {
        const char* stored;
        int width, height;
    };
    const Case cases[] = {
        { nullptr, 828, 598 }, { "1.5", 1242, 897 }, { "0.5", 580, 419 }, { "9", 2070, 1495 },
        { "3.0", 2070, 1495 }, { "0.7", 580, 419 }, { "2.5", 2070, 1495 }, { "not a number", 580, 419 },
        { "nan", 580, 419 },      // the framework reads this one as a real NaN
        { "inf", 2070, 1495 },    { "-inf", 580, 419 },
        { "1e4520034367", 2070, 1495 }, { "1e-4520034367", 580, 419 }, // exponents past the reader's int
    };
    for (const auto& c : cases)
    {
        testing_support::clearSettings();
        if (c.stored != nullptr)
            storeScale (c.stored);
        auto editor = open();
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "none");
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);

        const auto* limits = editor->getConstrainer();
        EXPECT_EQ (limits->getMinimumWidth(), 579);
        EXPECT_EQ (limits->getMinimumHeight(), 418);
        EXPECT_EQ (limits->getMaximumWidth(), 2070);
        EXPECT_EQ (limits->getMaximumHeight(), 1495);
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 828.0 / 598.0);

        editor->setSize (828, 598); // leave the stored value as it was found for the next case
    }
}

TEST_F (ScalingEditorTest, ResizingScalesTheWholeDesignAndClosingStoresTheScale)
{
    {
        auto editor = open();
        editor->getConstrainer()->setBoundsForComponent (editor.get(), { 0, 0, 1035, 598 }, false, false, false, true);
        EXPECT_EQ (editor->getWidth(), 1035);
        EXPECT_EQ (editor->getHeight(), 748) << "the height follows at the design's ratio";
        EXPECT_EQ (editor->holder.getTransform(), juce::AffineTransform::scale (1.25f));
        EXPECT_EQ (editor->holder.getBounds(), juce::Rectangle<int> (0, 0, 828, 598));
    }
    EXPECT_DOUBLE_EQ (storedScale().getDoubleValue(), 1.25);

    auto next = open();
    EXPECT_EQ (next->getWidth(), 1035);
    EXPECT_EQ (next->getHeight(), 748);

    next->setSize (1242, 897);
    next.reset();
    EXPECT_DOUBLE_EQ (storedScale().getDoubleValue(), 1.5);
}

TEST_F (ScalingEditorTest, AClickAtADesignPointFindsTheSameControlAtEveryScale)
{
    auto editor = open();
    editor->setVisible (true); // hit tests only find visible components
    const auto bypass = editor->strip->bypassButton.getBounds().getCentre() + juce::Point<int> (0, 520);
    const auto inMeter = juce::Point<int> (30, 300);
    for (const int width : { 580, 828, 1242, 2070 })
    {
        editor->setSize (width, juce::roundToInt (width * 598.0 / 828.0));
        const float scale = (float) width / 828.0f;
        SCOPED_TRACE (width);
        EXPECT_EQ (editor->getComponentAt ((bypass.toFloat() * scale).roundToInt()), &editor->strip->bypassButton);
        EXPECT_EQ (editor->getComponentAt ((inMeter.toFloat() * scale).roundToInt()), editor->inMeter.get());
    }
}

TEST_F (ScalingEditorTest, WithoutIoHostTheWindowIsTheContentAlone)
{
    PlainProcessor plain;
    {
        family::ScalingEditor editor (plain, contentOfSize (300, 200));
        EXPECT_EQ (editor.strip, nullptr);
        EXPECT_EQ (editor.inMeter, nullptr);
        EXPECT_EQ (editor.outMeter, nullptr);
        EXPECT_EQ (editor.designWidth, 300);
        EXPECT_EQ (editor.designHeight, 200);
        EXPECT_EQ (editor.content->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
        EXPECT_EQ (editor.getWidth(), 300);
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 210);
        EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 500);
    }
    EXPECT_DOUBLE_EQ (storedScale().getDoubleValue(), 1.0);
}

TEST_F (ScalingEditorTest, TheProcessorOpensItsWindowInTheScalingEditor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* scaling = dynamic_cast<family::ScalingEditor*> (editor.get());
    ASSERT_NE (scaling, nullptr);
    EXPECT_EQ (scaling->content->getWidth(), 700);
    EXPECT_EQ (scaling->content->getHeight(), 520);
    EXPECT_EQ (scaling->getWidth(), 828);
    EXPECT_EQ (scaling->getHeight(), 598);
}
