// The bundle's VST3 factory read directly, as a host's scanner reads it: the shared object is
// opened, entered with ModuleEntry and asked for its factory and class infos through the VST3
// SDK's interface declarations. A component and its controller are made from the factory and
// connected as a host connects them, to read what the controller tells a host.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/vst/moduleinfo/moduleinfoparser.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cstring>
#include <map>
#include <sstream>

using namespace host_testing;

namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory* (*) ();

/** The factory and its class infos (keyed by category), read once for the suite. */
class Vst3FactoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE (library.open (builtBundleBinary().getFullPathName())) << builtBundleBinary().getFullPathName();
        moduleEntry = reinterpret_cast<ModuleEntryFunction> (library.getFunction ("ModuleEntry"));
        moduleExit = reinterpret_cast<ModuleExitFunction> (library.getFunction ("ModuleExit"));
        const auto getFactoryFunction = reinterpret_cast<GetFactoryFunction> (library.getFunction ("GetPluginFactory"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_NE (getFactoryFunction, nullptr);

        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
        getFactory = getFactoryFunction;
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
    static inline GetFactoryFunction getFactory = nullptr;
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

namespace
{
/** Releases a VST3 interface pointer when it goes out of scope. */
template <typename Interface>
struct Held
{
    Interface* pointer = nullptr;

    ~Held()
    {
        if (pointer != nullptr)
            pointer->release();
    }

    Interface* operator->() const { return pointer; }
    void** out() { return reinterpret_cast<void**> (&pointer); }
};

juce::String fromString128 (const Steinberg::Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}
} // namespace

TEST_F (Vst3FactoryTest, ControllerListsTheOneProgramByName)
{
    // A host shows a VST3 plug-in's programs from the controller's program lists (IUnitInfo). The
    // framework's wrapper publishes one list, "Factory Presets", with the processor's programs;
    // a blank name there is what Steinberg's validator rejects and what hosts show as a blank entry.
    Held<Steinberg::IPluginFactory> factory { getFactory() };
    ASSERT_NE (factory.pointer, nullptr);

    Held<Steinberg::Vst::IComponent> component;
    ASSERT_EQ (factory->createInstance (classOf (audioClass).cid, Steinberg::Vst::IComponent_iid, component.out()),
               Steinberg::kResultOk);
    ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);

    Steinberg::TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), Steinberg::kResultOk);
    EXPECT_EQ (std::memcmp (controllerId, classOf (controllerClass).cid, sizeof (controllerId)), 0);

    Held<Steinberg::Vst::IEditController> controller;
    ASSERT_EQ (factory->createInstance (controllerId, Steinberg::Vst::IEditController_iid, controller.out()),
               Steinberg::kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), Steinberg::kResultOk);

    Held<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, componentPoint.out()), Steinberg::kResultOk);
    ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IConnectionPoint_iid, controllerPoint.out()), Steinberg::kResultOk);
    componentPoint->connect (controllerPoint.pointer);
    controllerPoint->connect (componentPoint.pointer);

    {
        Held<Steinberg::Vst::IUnitInfo> units;
        ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IUnitInfo_iid, units.out()), Steinberg::kResultOk);
        ASSERT_EQ (units->getProgramListCount(), 1);

        Steinberg::Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
        EXPECT_EQ (list.programCount, 1);

        Steinberg::Vst::UnitInfo root {};
        ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultOk);
        EXPECT_EQ (root.programListId, list.id) << "the root unit uses the list";

        Steinberg::Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
        EXPECT_EQ (fromString128 (name), juce::String ("Default"));
    }

    controllerPoint->disconnect (componentPoint.pointer);
    componentPoint->disconnect (controllerPoint.pointer);
    controller->terminate();
    component->terminate();
}

namespace
{
juce::var readModuleInfo (juce::String& text)
{
    text = builtBundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    return juce::JSON::parse (text);
}

/** A class ID as the moduleinfo format writes it on Linux: its 16 bytes in order, in hex. */
juce::String cidText (const Steinberg::TUID cid)
{
    return juce::String::toHexString (reinterpret_cast<const juce::uint8*> (cid), sizeof (Steinberg::TUID), 0).toUpperCase();
}
} // namespace

TEST_F (Vst3FactoryTest, ModuleInfoFileDescribesWhatTheFactoryReports)
{
    // Hosts read Contents/Resources/moduleinfo.json to list the bundle without loading it, so it
    // must say what loading it would: the factory's info and every class, field by field.
    juce::String text;
    const auto info = readModuleInfo (text);
    ASSERT_TRUE (info.isObject()) << "not JSON: " << text;

    EXPECT_EQ (info["Name"].toString(), builtBundle().getFileNameWithoutExtension());
    EXPECT_EQ (info["Version"].toString(), juce::String (classOf (audioClass).version));

    const auto factory = info["Factory Info"];
    EXPECT_EQ (factory["Vendor"].toString(), juce::String (factoryInfo.vendor));
    EXPECT_EQ (factory["URL"].toString(), juce::String (factoryInfo.url));
    EXPECT_EQ (factory["E-Mail"].toString(), juce::String (factoryInfo.email));
    EXPECT_EQ ((bool) factory["Flags"]["Unicode"], (factoryInfo.flags & Steinberg::PFactoryInfo::kUnicode) != 0);
    EXPECT_EQ ((bool) factory["Flags"]["Classes Discardable"],
               (factoryInfo.flags & Steinberg::PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ ((bool) factory["Flags"]["Component Non Discardable"],
               (factoryInfo.flags & Steinberg::PFactoryInfo::kComponentNonDiscardable) != 0);

    ASSERT_TRUE (info["Compatibility"].isArray());
    EXPECT_EQ (info["Compatibility"].size(), 0) << "the plug-in replaces no older classes";

    const auto* listed = info["Classes"].getArray();
    ASSERT_NE (listed, nullptr);
    ASSERT_EQ (listed->size(), classCount);
    for (const auto& entry : *listed)
    {
        const auto category = entry["Category"].toString();
        SCOPED_TRACE (category);
        ASSERT_EQ (classes.count (category.toStdString()), 1u);
        const auto& c = classOf (category.toRawUTF8());
        EXPECT_EQ (entry["CID"].toString(), cidText (c.cid));
        EXPECT_EQ (entry["Name"].toString(), juce::String (c.name));
        EXPECT_EQ (entry["Vendor"].toString(), juce::String (c.vendor));
        EXPECT_EQ (entry["Version"].toString(), juce::String (c.version));
        EXPECT_EQ (entry["SDKVersion"].toString(), juce::String (c.sdkVersion));
        juce::StringArray subCategories;
        for (const auto& sub : *entry["Sub Categories"].getArray())
            subCategories.add (sub.toString());
        EXPECT_EQ (subCategories.joinIntoString ("|"), juce::String (c.subCategories));
        EXPECT_EQ ((juce::int64) entry["Class Flags"], (juce::int64) c.classFlags);
        EXPECT_EQ ((int) entry["Cardinality"], c.cardinality);
        ASSERT_TRUE (entry["Snapshots"].isArray());
        EXPECT_EQ (entry["Snapshots"].size(), 0);
    }
}

TEST_F (Vst3FactoryTest, ModuleInfoFileReadsWithTheSdksOwnParser)
{
    // The SDK's parser is strict: it refuses unknown keys, missing required ones and wrong types.
    juce::String text;
    readModuleInfo (text);
    std::ostringstream errors;
    const auto parsed = Steinberg::ModuleInfoLib::parseJson (text.toStdString(), &errors);
    ASSERT_TRUE (parsed.has_value()) << errors.str();
    EXPECT_EQ (parsed->name, "VA Saturator");
    EXPECT_EQ (parsed->factoryInfo.flags, factoryInfo.flags);
    EXPECT_EQ (parsed->classes.size(), (size_t) classCount);
}
