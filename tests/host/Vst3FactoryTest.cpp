// The bundle's VST3 factory read directly, as a host's scanner reads it: the shared object is
// opened, entered with ModuleEntry and asked for its factory and class infos through the VST3
// SDK's interface declarations.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <map>

using namespace host_testing;

namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory* (*) ();

juce::File sharedObject()
{
    const auto bundle = builtBundle();
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

/** The factory and its class infos (keyed by category), read once for the suite. */
class Vst3FactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE (library.open (sharedObject().getFullPathName())) << sharedObject().getFullPathName();
        moduleEntry = reinterpret_cast<ModuleEntryFunction> (library.getFunction ("ModuleEntry"));
        moduleExit = reinterpret_cast<ModuleExitFunction> (library.getFunction ("ModuleExit"));
        const auto getFactory = reinterpret_cast<GetFactoryFunction> (library.getFunction ("GetPluginFactory"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_NE (getFactory, nullptr);

        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);

        factory->getFactoryInfo (&factoryInfo);
        classCount = factory->countClasses();

        Steinberg::IPluginFactory2* factory2 = nullptr;
        if (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)) == Steinberg::kResultOk
            && factory2 != nullptr)
        {
            for (Steinberg::int32 i = 0; i < classCount; ++i)
            {
                Steinberg::PClassInfo2 info;
                if (factory2->getClassInfo2 (i, &info) == Steinberg::kResultOk)
                    classes[info.category] = info;
            }
            factory2->release();
        }
        factory->release();
    }

    static void TearDownTestSuite()
    {
        if (moduleExit != nullptr)
            moduleExit();
        library.close();
    }

    static const Steinberg::PClassInfo2& classOf (const char* category)
    {
        static const Steinberg::PClassInfo2 missing;
        const auto it = classes.find (category);
        return it != classes.end() ? it->second : missing;
    }

    static inline juce::DynamicLibrary library;
    static inline ModuleEntryFunction moduleEntry = nullptr;
    static inline ModuleExitFunction moduleExit = nullptr;
    static inline Steinberg::PFactoryInfo factoryInfo;
    static inline Steinberg::int32 classCount = 0;
    static inline std::map<std::string, Steinberg::PClassInfo2> classes;
};

constexpr const char* audioClass = "Audio Module Class";
constexpr const char* controllerClass = "Component Controller Class";
constexpr const char* compatibilityClass = "Plugin Compatibility Class";
} // namespace

TEST_F (Vst3FactoryTest, FactoryNamesTheVendorWithUnicodeStrings)
{
    EXPECT_STREQ (factoryInfo.vendor, "Veltro Audio");
    EXPECT_STRNE (factoryInfo.url, "") << "the maker's web address";
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, Steinberg::PFactoryInfo::kUnicode);
}

TEST_F (Vst3FactoryTest, RegistersTheComponentTheControllerAndTheCompatibilityClass)
{
    EXPECT_EQ (classCount, 3);
    EXPECT_EQ (classes.size(), 3u);
    EXPECT_EQ (classes.count (audioClass), 1u);
    EXPECT_EQ (classes.count (controllerClass), 1u);
    EXPECT_EQ (classes.count (compatibilityClass), 1u);
}

TEST_F (Vst3FactoryTest, ComponentAndControllerCarryTheIdentityAndSdkVersion)
{
    for (const auto* category : { audioClass, controllerClass })
    {
        SCOPED_TRACE (category);
        const auto& info = classOf (category);
        EXPECT_STREQ (info.name, "VA Saturator");
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.vendor, "Veltro Audio");
        EXPECT_STREQ (info.version, "1.8.5");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);
    }
}

TEST_F (Vst3FactoryTest, ClassIdsEndWithTheManufacturerAndPluginCodes)
{
    for (const auto& [category, info] : classes)
    {
        const std::string tail (reinterpret_cast<const char*> (info.cid) + 8, 8);
        EXPECT_EQ (tail, "VltrSat1") << category;
    }
}
