// The app's JUCEApplication, in place of the framework's default one: the same window and
// plug-in holder, with the settings file in the user's configuration folder (XDG), JACK
// chosen on a first run when a JACK server is running, and a clean quit on SIGTERM or SIGINT
// (a desktop session ending, a service manager, Ctrl+C) that stores the plug-in's state first.
#include "standalone/AudioDefaults.h"

#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> quitSignalled { false };

extern "C" void noteQuitSignal (int)
{
    quitSignalled.store (true); // lock-free: safe in a signal handler
}

class StandaloneApp final : public juce::JUCEApplication,
                            private juce::Timer
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto options = app::settingsOptions();
        settings = std::make_unique<juce::PropertiesFile> (app::settingsFile(), options);

        std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        app::preferJackWhenRunning (*settings, jack.get());
        jack.reset();

        // The framework's SIGINT handler (installed before this) only leaves the event loop;
        // both signals go through systemRequestedQuit() instead, polled on the message thread.
        struct sigaction action {};
        action.sa_handler = noteQuitSignal;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGTERM, &action, nullptr);
        ::sigaction (SIGINT, &action, nullptr);
        startTimer (100);

        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings.get(), false);
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: play without a window (a quit signal ends it).
            headlessHolder = std::move (holder);
            return;
        }

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, std::move (holder));
        window->setVisible (true);
    }

    void shutdown() override
    {
        stopTimer();
        headlessHolder = nullptr;
        window = nullptr; // the holder stores the audio set-up as it closes the device
        if (settings != nullptr)
            settings->saveIfNeeded();
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (headlessHolder != nullptr)
            headlessHolder->savePluginState();
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the audio settings) is closed first, then the quit is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { if (auto* app = JUCEApplicationBase::getInstance()) app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    void timerCallback() override
    {
        if (quitSignalled.exchange (false))
            systemRequestedQuit();
    }

    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
