#include "support/TestEnvironment.h"

#include "family/SharedSettings.h"

#include <cstdlib>

namespace testing_support
{
namespace
{
juce::File& root()
{
    static juce::File folder;
    return folder;
}
} // namespace

void isolateUserFolders()
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("va-tests-" + juce::String (juce::Time::currentTimeMillis())
                                  + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
    dir.createDirectory();
    dir.getChildFile ("config").createDirectory();
    root() = dir;
    ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", dir.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
}

juce::File configHome()
{
    return root().getChildFile ("config");
}

void clearSettings()
{
    configHome().deleteRecursively();
    configHome().createDirectory();
    family::forgetUnsavedSettings();
}

void writeSettings (const juce::String& folder, const juce::String& application, const juce::StringPairArray& values)
{
    juce::XmlElement xml ("PROPERTIES");
    for (const auto& key : values.getAllKeys())
    {
        auto* e = xml.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", values[key]);
    }
    auto file = configHome().getChildFile (folder).getChildFile (application + ".settings");
    file.getParentDirectory().createDirectory();
    xml.writeTo (file);
}
} // namespace testing_support
