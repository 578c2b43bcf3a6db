#include "family/gui/ScalingEditor.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host may open and close the window at any time while its audio thread keeps
// calling the processor. Everything the editor reads from the audio side is atomic;
// a sanitizer build (VA_SANITIZE=thread or address) checks this test for data races
// and leaks.
TEST (EditorLifetime, OpensAndClosesWhileAudioRuns)
{
    testing_support::clearSettings();
    constexpr int blockSize = 256;
    ArdoAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (! stop.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = 0.8f * (float) std::sin (phase);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
                phase += 0.05;
            }
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    const auto waitForBlocks = [&blocks] (int after)
    {
        while (blocks.load() <= after)
            std::this_thread::yield();
    };
    waitForBlocks (0);

    const int desktopComponents = juce::Desktop::getInstance().getNumComponents();
    for (int round = 0; round < 25; ++round)
    {
        const int blocksAtOpen = blocks.load();
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
        auto* scaling = dynamic_cast<family::ScalingEditor*> (window.get());
        ASSERT_NE (scaling, nullptr);
        auto* content = dynamic_cast<ArdoAudioProcessorEditor*> (scaling->content.get());
        ASSERT_NE (content, nullptr);

        for (int tick = 0; tick < 4; ++tick)
        {
            // What the timers do, plus a user turning the knobs and dragging a bar.
            content->timerCallback();
            scaling->inMeter->timerCallback();
            scaling->outMeter->timerCallback();
            scaling->strip->timerCallback();
            content->driveKnob.setValue (10.0 + round * 3, juce::sendNotificationSync);
            content->toneKnob.setValue (-50.0 + round * 4, juce::sendNotificationSync);
            content->curveView.setFrom (round % 5, 330.0f + 8.0f * (float) round);
            // ... and the real timers and asynchronous updates for a moment.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        const auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
        EXPECT_EQ (snapshot.getWidth(), 828);

        waitForBlocks (blocksAtOpen); // the audio thread really ran while this window was open
        window.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    stop.store (true);
    audio.join();

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents);
    EXPECT_GT (processor.blocksProcessed.load(), 25);
    testing_support::clearSettings();
}
