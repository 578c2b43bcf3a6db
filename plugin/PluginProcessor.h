#pragma once

#include "engine/Engine.h"
#include "family/IoHost.h"
#include "family/IoStage.h"
#include "family/LiveWatcher.h"
#include "family/RawParameter.h"
#include "family/SharedSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

/** VA Saturator's processor: owns the parameter tree, the I/O stage, the engine
    and everything else that lives as long as one plug-in instance. */
class ArdoAudioProcessor : public juce::AudioProcessor,
                           public family::IoHost
{
public:
    ArdoAudioProcessor();
    ~ArdoAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's own bypass where the format has no bypass parameter of ours (LV2):
        the same latency-aligned bypass as the "bypass" switch. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& ioState() override { return apvts; }
    family::IoStage& ioStage() override { return io; }
    const char* ioOutputId() const override { return "trim"; }
    bool ioHasMatch() const override { return true; }
    bool ioDark() const override { return theme.isDark(); }

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The engine driver: runs the engine over the first one or two channels of the
        buffer with the current parameters and publishes its input peak. */
    void processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

private:
    /** Held while an instance is destroyed off the message thread in a format whose
        message thread is the framework's own (LV2; and our own programs): the parameter
        tree's timer must not run into members that are going. Declared first, so that it
        is released last. */
    std::optional<juce::MessageManagerLock> messageThreadHeld;

public:
    juce::AudioProcessorValueTreeState apvts;
    family::IoStage io;
    family::DeltaStage deltaStage;
    float deltaOn = 0.0f;
    std::atomic<int> blocksProcessed { 0 };

    /** Held while the host's thread copies or replaces the state tree and while the
        theme reads or writes its property in it (the parameter tree's own lock for
        that is private to it). Never on the audio thread. */
    juce::CriticalSection stateLock;
    ThemeState theme;
    ardo::Engine engine;

    std::array<family::RawParameter, 5> harmonicLevelParams {};
    std::array<family::RawParameter, 5> harmonicOnParams {};
    family::RawParameter driveParam;
    family::RawParameter toneParam;
    family::RawParameter shapeParam;
    family::RawParameter mixParam;

private:
    /** The latency last reported to the host, for the audio thread: the bypass and
        delta dry copies align to it. The framework's own copy is a plain int that
        the message thread writes, so the audio thread reads this one instead. */
    std::atomic<int> reportedLatency { 0 };

public:
    /** Declared last, so that it is built after everything its callback uses and
        stopped before any of it goes: an LV2 host destroys the processor on a thread
        of its own while the framework's message thread may be running the callback. */
    family::LiveWatcher liveWatcher;

private:
    /** Bypass and the host's own bypass together: the I/O stage's latency-aligned
        bypass takes either. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed);

    /** Whether the "live" switch is on (looked up by ID; a missing parameter counts as off). */
    bool liveParameterOn() const;
    /** Sets the engine's mode from "live" and reports the matching latency to the host. */
    void applyLiveMode();
    /** Hands drive, tone, shape and mix to the engine. Real-time safe. */
    void setEngineParams() noexcept;
    /** Hands the hand-set harmonic switches and levels to the engine. Real-time safe. */
    void setEngineHarmonics() noexcept;
    /** The raw value of the parameter with this ID, for the engine driver, with the
        parameter's default in place of a value that is not a finite number. */
    family::RawParameter rawParameter (const juce::String& id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArdoAudioProcessor)
};
