// The standalone app on a JACK server of the test's own (dummy driver, no sound card), under the
// test's X server: on a first run it picks JACK by itself, registers its ports, plays what comes
// in through the plug-in, and on SIGTERM stores its audio set-up and ends cleanly. A tone played
// into it by a JACK client of this test comes out as va-render renders it with the same settings.
#include "HostProcess.h"
#include "JackServer.h"
#include "SpawnedProgram.h"

#include "plugin/PluginProcessor.h"
#include "tools/render/SignalGenerator.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <signal.h>

using namespace host_testing;

namespace
{
juce::File standaloneApp() { return juce::File (VA_STANDALONE_PATH); }

/** The app's settings file below a configuration folder. */
juce::File appSettingsFile (const juce::File& configFolder)
{
    return configFolder.getChildFile ("Veltro Audio").getChildFile ("VA Saturator.settings");
}

juce::PropertiesFile::Options appSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

/** Two JACK clients of this test: a player with one output that plays a buffer once, from the
    start of a period, and a recorder with two inputs that records every period from when it is
    armed. Two clients, not one: one client both feeding the app and reading it back would close
    a loop in the graph, which JACK breaks with a period of delay. Both note the frame time of
    the period they start in, which aligns the recording with the playback to the sample. */
class PlayerAndRecorder
{
public:
    PlayerAndRecorder (std::vector<float> toPlay, int recordCapacity)
        : played (std::move (toPlay)), recorded (2, recordCapacity)
    {
        recorded.clear();
        player = jack_client_open ("va-test-player", JackNoStartServer, nullptr);
        recorder = jack_client_open ("va-test-recorder", JackNoStartServer, nullptr);
    }

    ~PlayerAndRecorder()
    {
        for (auto* client : { player, recorder })
            if (client != nullptr)
                jack_client_close (client);
    }

    bool opened() const noexcept { return player != nullptr && recorder != nullptr; }

    /** Whether the server lists the port. */
    bool hasPort (const char* name) const { return jack_port_by_name (player, name) != nullptr; }

    /** Registers the ports, starts both clients and connects the player to both of the app's
        inputs and the app's outputs to the recorder. Returns an empty string or what failed. */
    juce::String connectTo (const juce::String& app)
    {
        out = jack_port_register (player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in[0] = jack_port_register (recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in[1] = jack_port_register (recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (out == nullptr || in[0] == nullptr || in[1] == nullptr)
            return "cannot register the test's ports";
        jack_set_xrun_callback (player, countXrun, this);
        jack_set_process_callback (player, playerCycle, this);
        jack_set_process_callback (recorder, recorderCycle, this);
        if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
            return "cannot activate the test's clients";

        const juce::StringArray connections { "va-test-player:out", app + ":in_1", "va-test-player:out", app + ":in_2",
                                              app + ":out_1", "va-test-recorder:in_1", app + ":out_2", "va-test-recorder:in_2" };
        for (int i = 0; i < connections.size(); i += 2)
            if (jack_connect (player, connections[i].toRawUTF8(), connections[i + 1].toRawUTF8()) != 0)
                return "cannot connect " + connections[i] + " to " + connections[i + 1];
        return {};
    }

    /** Starts the recording; the playback follows in the first period after the recorder's first. */
    void start() noexcept
    {
        xrunsBeforeStart.store (xrunCount.load());
        armed.store (true);
    }

    bool finished() const noexcept { return recordedFrames.load() == recorded.getNumSamples(); }

    /** The recording from the period in which the playback started, as long as what was played. */
    juce::AudioBuffer<float> alignedRecording() const
    {
        const int offset = (int) (playStart.load() - recordStart.load());
        juce::AudioBuffer<float> aligned (2, (int) played.size());
        for (int c = 0; c < 2; ++c)
            aligned.copyFrom (c, 0, recorded, c, offset, aligned.getNumSamples());
        return aligned;
    }

    /** Late periods (xruns) the server reported before the recording started and during it. */
    int xrunsBefore() const noexcept { return xrunsBeforeStart.load(); }
    int xrunsDuring() const noexcept { return xrunCount.load() - xrunsBeforeStart.load(); }

    /** Frames between the recorder's first period and the playback's. */
    int playbackOffset() const noexcept { return (int) (playStart.load() - recordStart.load()); }

private:
    static int countXrun (void* self)
    {
        ++static_cast<PlayerAndRecorder*> (self)->xrunCount;
        return 0;
    }

    static int playerCycle (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<PlayerAndRecorder*> (self);
        auto* buffer = static_cast<float*> (jack_port_get_buffer (me.out, frames));
        std::fill (buffer, buffer + frames, 0.0f);
        if (! me.playStarted)
        {
            if (! me.recorderRunning.load())
                return 0;
            me.playStart.store (jack_last_frame_time (me.player));
            me.playStarted = true;
        }
        const auto n = std::min ((size_t) frames, me.played.size() - me.playedFrames);
        std::copy_n (me.played.data() + me.playedFrames, n, buffer);
        me.playedFrames += n;
        return 0;
    }

    static int recorderCycle (jack_nframes_t frames, void* self)
    {
        auto& me = *static_cast<PlayerAndRecorder*> (self);
        if (! me.armed.load())
            return 0;
        if (! me.recorderRunning.load())
        {
            me.recordStart.store (jack_last_frame_time (me.recorder));
            me.recorderRunning.store (true);
        }
        const int at = me.recordedFrames.load();
        const int n = std::min ((int) frames, me.recorded.getNumSamples() - at);
        for (int c = 0; c < 2; ++c)
            me.recorded.copyFrom (c, at, static_cast<const float*> (jack_port_get_buffer (me.in[c], frames)), n);
        me.recordedFrames.store (at + n);
        return 0;
    }

    const std::vector<float> played;
    juce::AudioBuffer<float> recorded;
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in[2] {};

    std::atomic<bool> armed { false }, recorderRunning { false };
    std::atomic<jack_nframes_t> recordStart { 0 }, playStart { 0 };
    std::atomic<int> recordedFrames { 0 }, xrunCount { 0 }, xrunsBeforeStart { 0 };
    bool playStarted = false;   // player's thread only
    size_t playedFrames = 0;    // player's thread only

    JUCE_DECLARE_NON_COPYABLE (PlayerAndRecorder)
};

/** The lag (in samples, within ±range) at which `b` delayed best matches `a`, by cross-correlation
    of their first channels. */
int bestLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int range)
{
    int best = 0;
    double bestSum = -std::numeric_limits<double>::infinity();
    const int n = a.getNumSamples();
    for (int lag = -range; lag <= range; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max (0, lag); i < std::min (n, n + lag); ++i)
            sum += (double) a.getSample (0, i) * b.getSample (0, i - lag);
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}

struct AppCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> parameters; // ID and value in the parameter's own units
    juce::StringArray renderSettings;                      // the same settings for va-render
};

void PrintTo (const AppCase& setting, std::ostream* out) { *out << setting.name; }

class StandaloneJack : public ::testing::TestWithParam<AppCase>
{
};
} // namespace

TEST_P (StandaloneJack, PlaysATonePlayedIntoItAsVaRenderRendersIt)
{
    const auto& setting = GetParam();
    JackServer jack;
    if (! jack.hasRoom())
        GTEST_SKIP() << "a JACK server cannot run here: " << jack.report();
    ASSERT_TRUE (jack.answers()) << jack.report();

    // A first run: a fresh configuration folder whose settings file holds only the plug-in's
    // state and the input unmuted (the app mutes its input until the user unmutes it once).
    ScratchFolder scratch;
    const auto config = scratch.file ("config");
    {
        ArdoAudioProcessor processor;
        for (const auto& [id, value] : setting.parameters)
        {
            auto* parameter = processor.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (appSettingsFile (config).getParentDirectory().createDirectory());
        juce::PropertiesFile settings (appSettingsFile (config), appSettingsOptions());
        settings.setValue ("filterState", state.toBase64Encoding());
        settings.setValue ("shouldMuteInput", false);
        ASSERT_TRUE (settings.save());
    }

    SpawnedProgram app;
    juce::StringPairArray environment;
    environment.set ("HOME", scratch.folder().getFullPathName());
    environment.set ("XDG_CONFIG_HOME", config.getFullPathName());
    ASSERT_TRUE (app.start ({ standaloneApp().getFullPathName() }, scratch.file ("app.log"), environment));

    // 0.25 s of silence, a 220 Hz sine at -6 dBFS for one second, 0.25 s of silence (the
    // oversampled engine's tail); the silence in front lets the parameters' 30 ms ramps settle
    // in va-render's render, as they have long settled in the running app.
    constexpr int rate = JackServer::sampleRate;
    vahost::SignalSettings sine;
    sine.frequency = 220.0;
    sine.levelDb = -6.0;
    sine.lengthSeconds = 1.0;
    sine.channels = 1;
    const auto tone = vahost::generateSignal (sine);
    std::vector<float> played ((size_t) (rate / 4), 0.0f);
    played.insert (played.end(), tone.getReadPointer (0), tone.getReadPointer (0) + tone.getNumSamples());
    played.resize (played.size() + (size_t) (rate / 4), 0.0f);
    const int length = (int) played.size();

    PlayerAndRecorder clients (played, length + 8 * JackServer::periodFrames);
    ASSERT_TRUE (clients.opened()) << jack.report();
    for (int attempt = 0; attempt < 300 && ! clients.hasPort ("VA Saturator:out_2"); ++attempt)
        juce::Thread::sleep (100);
    ASSERT_TRUE (clients.hasPort ("VA Saturator:in_1") && clients.hasPort ("VA Saturator:out_2"))
        << "the app registered no JACK ports in 30 s; it printed:\n" << app.log() << jack.report();
    const auto failure = clients.connectTo ("VA Saturator");
    ASSERT_TRUE (failure.isEmpty()) << failure;

    clients.start();
    for (int attempt = 0; attempt < 300 && ! clients.finished(); ++attempt)
        juce::Thread::sleep (100);
    ASSERT_TRUE (clients.finished()) << "the recording did not fill in 30 s";
    EXPECT_EQ (app.stop (SIGTERM, 10000), 0) << app.log();

    // What the app stored as it ended: the JACK set-up it picked by itself.
    {
        juce::PropertiesFile stored (appSettingsFile (config), appSettingsOptions());
        const auto setup = stored.getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr) << appSettingsFile (config).loadFileAsString();
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    }

    // The same input through va-render in the same 256-sample blocks, from a stereo file.
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
        input.copyFrom (c, 0, played.data(), length);
    writeFloatWav (scratch.file ("in.wav"), input, rate);
    juce::StringArray arguments { "--in", scratch.file ("in.wav").getFullPathName(), "--rate", juce::String (rate),
                                  "--block", juce::String (JackServer::periodFrames),
                                  "--out", scratch.file ("rendered.wav").getFullPathName() };
    for (const auto& item : setting.renderSettings)
        arguments.addArray ({ "--set", item });
    const auto run = runForErrors (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto rendered = readWav (scratch.file ("rendered.wav"));
    const auto recording = clients.alignedRecording();

    // Aligned by the frame times, cross-correlation finds no better lag; and the recording is the
    // render. The tolerance is float rounding: the app and the bundle are two builds of the same
    // code with the same flags, each in its own binary, fed the same samples in the same blocks.
    EXPECT_EQ (bestLag (rendered, recording, 512), 0);
    const float difference = largestDifference (recording, rendered);
    const float peak = rendered.getMagnitude (0, length);
    std::cout << "[ figures  ] " << setting.name << ": playback started " << clients.playbackOffset()
              << " frames into the recording; output peak " << peak << ", largest difference from va-render "
              << difference << "; late periods (xruns) before the take " << clients.xrunsBefore() << ", during it "
              << clients.xrunsDuring() << '\n';
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (difference, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (
    Settings, StandaloneJack,
    ::testing::Values (AppCase { "WarmOversampled", { { "drive", 60.0f }, { "shape", 1.0f } }, { "drive=60", "shape=Warm" } },
                       AppCase { "HardLive", { { "drive", 80.0f }, { "shape", 2.0f }, { "live", 1.0f } },
                                 { "drive=80", "shape=Hard", "live=on" } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
