#include "plugin/PluginProcessor.h"

#include "family/CheckedFloatParameter.h"
#include "family/TreeXml.h"
#include "family/XmlSafety.h"
#include "family/gui/ScalingEditor.h"
#include "plugin/PluginEditor.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name, float start, float end,
                                                           float step, float defaultValue, const char* label)
{
    return std::make_unique<family::CheckedFloatParameter> (juce::ParameterID { id, 1 }, name,
                                                            juce::NormalisableRange<float> (start, end, step), defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterBool> switchParameter (const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false);
}

/** The C library's reading of a number in the "C" locale, whatever locale the host
    has set for its own use (with a comma as decimal point, "0.5" would read as 0). */
double readNumberInCLocale (const char* text, char** end)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return cLocale != nullptr ? strtod_l (text, end, cLocale) : std::strtod (text, end);
}

/** A stored parameter value as a finite number, or nothing when it is not one: text
    that is a number through and through (white space around it aside). */
std::optional<double> finiteNumber (const juce::var& stored)
{
    if (! stored.isString())
        return std::nullopt;
    const auto trimmed = stored.toString().trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = readNumberInCLocale (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

/** Whether the XML text of a chunk, read as the framework's getXmlFromBinary reads
    it, may go to the framework's parser: valid UTF-8 (the framework's decoder reads
    past the end of broken text) and safe XML. Chunks the framework refuses before
    parsing (too short, wrong magic number, no text) pass: it refuses them itself. */
bool chunkSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return true;
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return true;
    const auto textBytes = std::min (sizeInBytes - 8, length);
    return family::isValidUtf8 (bytes + 8, (std::size_t) textBytes)
           && family::xmlSafeToParse (juce::String::fromUTF8 (bytes + 8, textBytes));
}
} // namespace

//==============================================================================
ArdoAudioProcessor::ArdoAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "STATE", createLayout()),
      theme { &apvts.state, false, &stateLock },
      liveWatcher (apvts, "live", [this] { applyLiveMode(); })
{
    theme.readFallback();

    io.inGainParam = apvts.getRawParameterValue ("inGain");
    io.outGainParam = apvts.getRawParameterValue ("trim");
    io.matchParam = apvts.getRawParameterValue ("gainMatch");
    io.bypassParam = apvts.getRawParameterValue ("bypass");
    deltaStage.deltaParam = apvts.getRawParameterValue ("delta");
    io.deltaOnFlag = &deltaOn;

    for (int i = 0; i < 5; ++i)
    {
        const auto n = juce::String (i + 2);
        harmonicLevelParams[(size_t) i] = rawParameter ("h" + n);
        harmonicOnParams[(size_t) i] = rawParameter ("h" + n + "on");
    }
    driveParam = rawParameter ("drive");
    toneParam = rawParameter ("tone");
    shapeParam = rawParameter ("shape");
    mixParam = rawParameter ("mix");
}

ArdoAudioProcessor::~ArdoAudioProcessor()
{
    liveWatcher.stop();

    // An LV2 host destroys its instances on a thread of its own while the framework's own
    // message thread goes on running the parameter tree's timer, which would then run into a
    // tree being destroyed. That thread only ever dispatches (the host has closed the
    // plug-in's window, which drives it otherwise, before it frees the instance), so it can
    // be held between two messages until every member is gone. Not in VST3: there the
    // host's run loop may drive the message thread, and a host that waits on it while it
    // destroys an instance elsewhere would wait for ever.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    const bool ownMessageThread = wrapperType == wrapperType_LV2 || wrapperType == wrapperType_Undefined;
    if (ownMessageThread && messages != nullptr && ! messages->isThisTheMessageThread())
        messageThreadHeld.emplace();
}

juce::AudioProcessorValueTreeState::ParameterLayout ArdoAudioProcessor::createLayout()
{
    Layout layout;
    layout.add (floatParameter ("drive", "Drive", 0.0f, 100.0f, 1.0f, 30.0f, "%"));
    layout.add (floatParameter ("tone", "Tone", -100.0f, 100.0f, 1.0f, 0.0f, "%"));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "shape", 1 }, "Type",
                                                              juce::StringArray { "Soft", "Warm", "Hard" }, 0));
    layout.add (floatParameter ("mix", "Mix", 0.0f, 100.0f, 1.0f, 100.0f, "%"));

    for (int n = 2; n <= 6; ++n)
    {
        const juce::String digit (n);
        const juce::String ordinal = digit + (n == 2 ? "nd" : n == 3 ? "rd" : "th");
        layout.add (floatParameter (("h" + digit).toRawUTF8(), (ordinal + " Harmonic").toRawUTF8(),
                                    -60.0f, 0.0f, 0.1f, -30.0f, "dB"));
        layout.add (switchParameter ("h" + digit + "on", ordinal + " Harmonic By Hand"));
    }

    layout.add (floatParameter ("trim", "Output", -12.0f, 12.0f, 0.1f, 0.0f, "dB"));
    layout.add (floatParameter ("inGain", "Input Gain", -24.0f, 24.0f, 0.1f, 0.0f, "dB"));
    layout.add (switchParameter ("gainMatch", "Gain Match"));
    layout.add (switchParameter ("bypass", "Bypass"));
    layout.add (switchParameter ("delta", "Delta"));
    layout.add (switchParameter ("live", "Live"));
    return layout;
}

//==============================================================================
const juce::String ArdoAudioProcessor::getName() const { return "VA Saturator"; }

void ArdoAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    io.prepare (sampleRate, family::truePeakPreferred(), samplesPerBlock);
    deltaStage.prepare (samplesPerBlock);

    engine.prepare (sampleRate, samplesPerBlock);
    applyLiveMode();
    setEngineParams();
    setEngineHarmonics();
}

void ArdoAudioProcessor::releaseResources() {}

void ArdoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, false);
}

void ArdoAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi, true);
}

void ArdoAudioProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    family::silenceNonFinite (buffer);

    // The main bus view (input bus 0 starts at channel 0); no copy.
    juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(),
                                   std::min (getMainBusNumInputChannels(), buffer.getNumChannels()),
                                   buffer.getNumSamples());
    const int n = main.getNumSamples();
    const int latency = reportedLatency.load (std::memory_order_relaxed);
    const auto engineStep = [&]
    { deltaStage.wrapEngine (main, latency, deltaOn, [&] { processMain (buffer, midi); }); };

    if (n <= 0 || main.getNumChannels() <= 0)
    {
        engineStep();
        return;
    }

    const bool bypassOn = hostBypassed || io.bypassOn();
    const int readBase = io.writeBypassLine (main, latency);
    if (io.fullyBypassed (bypassOn))
    {
        io.passDelayedInput (main, readBase);
        return;
    }

    const float inGain = io.inputGainTarget();
    io.followInputGain (inGain);
    io.silenceBeyondInputGain (main, inGain);
    io.takeInput (main);
    io.applyInputGain (main, inGain);
    io.feedMeter (io.inTap, main);
    engineStep();
    const auto [inPower, outPower] = io.measureLoudness (main);
    const bool matchActive = io.matchActive();
    io.trackMatch (inPower, outPower, n);
    io.applyOutputGain (main, matchActive);
    io.crossfadeBypass (main, readBase, bypassOn);
    family::silenceNonFinite (main); // gains and sums near the top of the float range
    io.feedMeter (io.outTap, main);
    io.publishMatch (matchActive);
}

void ArdoAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const int n = std::min (getMainBusNumInputChannels(), buffer.getNumChannels());
    if (n < 1)
        return;

    setEngineParams();
    engine.live.store (liveParameterOn(), std::memory_order_relaxed);
    setEngineHarmonics();

    const float peak = engine.process (buffer, n);
    if (peak > engine.inputPeak.load())
        engine.inputPeak.store (peak);
    ++blocksProcessed;
}

family::RawParameter ArdoAudioProcessor::rawParameter (const juce::String& id)
{
    const auto* parameter = apvts.getParameter (id);
    return { apvts.getRawParameterValue (id),
             parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f };
}

void ArdoAudioProcessor::setEngineHarmonics() noexcept
{
    std::array<bool, 5> byHand {};
    std::array<float, 5> levelsDb {};
    for (size_t i = 0; i < byHand.size(); ++i)
    {
        byHand[i] = harmonicOnParams[i].load() > 0.5f;
        levelsDb[i] = harmonicLevelParams[i].load();
    }
    engine.setHarmonics (byHand, levelsDb);
}

void ArdoAudioProcessor::setEngineParams() noexcept
{
    engine.setParams (driveParam.load(), toneParam.load(), juce::roundToInt (shapeParam.load()), mixParam.load());
}

double ArdoAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ArdoAudioProcessor::acceptsMidi() const { return false; }
bool ArdoAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* ArdoAudioProcessor::getBypassParameter() const
{
    // The LV2 wrapper would write the host's bypass port into this parameter before
    // every block, undoing the window's Bypass and telling the parameter's listeners
    // (an open window's button among them) on the audio thread each time. Without a
    // bypass parameter it hands the host's bypass to processBlockBypassed instead,
    // and "bypass" stays the window's own switch; either one bypasses.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return apvts.getParameter ("bypass");
}

juce::AudioProcessorEditor* ArdoAudioProcessor::createEditor()
{
    // The scaling editor adds the meters and the I/O strip around the content,
    // since this processor is an IoHost.
    return new family::ScalingEditor (*this, std::make_unique<ArdoAudioProcessorEditor> (*this));
}

bool ArdoAudioProcessor::hasEditor() const { return true; }
int ArdoAudioProcessor::getNumPrograms() { return 1; }
int ArdoAudioProcessor::getCurrentProgram() { return 0; }
void ArdoAudioProcessor::setCurrentProgram (int) {}
// The one program is the instance's own settings. Hosts list it by name (VST3's program list,
// LV2's presets), so it is called "Default" rather than left blank.
const juce::String ArdoAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }
void ArdoAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void ArdoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = [this]
    {
        const juce::ScopedLock hold (stateLock);
        return apvts.copyState();
    }();
    if (const auto xml = family::xmlOfTree (state))
        copyXmlToBinary (*xml, destData);
}

void ArdoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A chunk whose XML could take the parser down (a document type declaration,
    // absurd nesting) is treated like one that does not parse: ignored.
    if (data == nullptr || ! chunkSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    // The tree as the parameter tree would hold it. Every parameter takes the value of
    // the first "PARAM" child with its ID; a missing child, a missing value or one that
    // is not a finite number gives the parameter's default. The parameter tree binds a
    // parameter to the last child of any type with its ID, so every other child naming
    // a parameter (a later "PARAM", or an element of another type) is dropped: it would
    // override the value or take later saves. Other children stay as they are.
    // Every step takes time linear in the size of the chunk: the loaded root is kept
    // with its properties (copying them one by one would take quadratic time) and
    // only its children are chosen again; `seen` holds at most one ID per parameter.
    auto state = family::uniqueTreeFromXml (*xml);
    if (! state.isValid())
        return;
    std::vector<juce::ValueTree> children;
    children.reserve ((std::size_t) state.getNumChildren());
    for (const auto& child : state)
        children.push_back (child);
    state.removeAllChildren (nullptr);

    static const juce::Identifier idKey ("id"), valueKey ("value");
    juce::StringArray seen;
    for (auto& child : children)
    {
        const auto id = child.getProperty (idKey).toString();
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (id));
        if (ranged == nullptr)
        {
            state.appendChild (child, nullptr);
            continue;
        }
        if (! child.hasType ("PARAM") || seen.contains (id))
            continue;

        seen.add (id);
        const auto stored = finiteNumber (child.getProperty (valueKey));
        child.setProperty (valueKey, stored.has_value() ? *stored : (double) ranged->convertFrom0to1 (ranged->getDefaultValue()),
                           nullptr);
        state.appendChild (child, nullptr);
    }

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || seen.contains (ranged->getParameterID()))
            continue;
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", ranged->getParameterID(), nullptr);
        param.setProperty ("value", (double) ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
        state.appendChild (param, nullptr);
    }

    const juce::ScopedLock hold (stateLock);
    apvts.replaceState (state);
}

//==============================================================================
bool ArdoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    if (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainOutputChannelSet() == in;
}

//==============================================================================
bool ArdoAudioProcessor::liveParameterOn() const
{
    return family::readRaw (apvts.getRawParameterValue ("live"), 0.0f) > 0.5f;
}

void ArdoAudioProcessor::applyLiveMode()
{
    const bool liveOn = liveParameterOn();
    engine.live.store (liveOn);
    const int latency = liveOn ? 0 : engine.latency;
    setLatencySamples (latency);
    reportedLatency.store (latency, std::memory_order_relaxed);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ArdoAudioProcessor();
}
