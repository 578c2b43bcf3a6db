#include "standalone/AudioDefaults.h"

#include "family/SharedSettings.h"

namespace app
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VA Saturator";
    options.folderName = "Veltro Audio";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File settingsFile()
{
    return family::settingsFileFor (settingsOptions());
}

bool preferJackWhenRunning (juce::PropertySet& settings, juce::AudioIODeviceType* jack)
{
    // The key the framework's standalone wrapper stores the device manager's state under.
    static constexpr auto audioSetupKey = "audioSetup";
    if (jack == nullptr || settings.containsKey (audioSetupKey))
        return false;

    // The scan opens a client without starting a server: no server, no devices.
    jack->scanForDevices();
    const auto outputs = jack->getDeviceNames (false);
    const auto inputs = jack->getDeviceNames (true);
    if (outputs.isEmpty() && inputs.isEmpty())
        return false;

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", jack->getTypeName());
    setup.setAttribute ("audioOutputDeviceName", outputs[jack->getDefaultDeviceIndex (false)]);
    setup.setAttribute ("audioInputDeviceName", inputs[jack->getDefaultDeviceIndex (true)]);
    settings.setValue (audioSetupKey, &setup);
    return true;
}
} // namespace app
