// The bundle's VST3 factory read directly, as a host's scanner reads it: the shared object is
// opened, entered with ModuleEntry and asked for its factory and class infos through the VST3
// SDK's interface declarations. A component and its controller are made from the factory and
// connected as a host connects them, to read what the controller tells a host.
#include "HostProcess.h"
#include "support/TypedNumberTexts.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/vst/moduleinfo/moduleinfoparser.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>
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
    // GoogleTest runs this once, before the first test of the suite. A failed ASSERT returns from
    // here at once, so the later steps, which depend on the earlier ones, are not attempted.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE (library.open (builtBundleBinary().getFullPathName())) << builtBundleBinary().getFullPathName();
        // The three functions are looked up by their exported names and cast from untyped
        // pointers, so the aliases above must match the signatures in the bundle.
        moduleEntry = reinterpret_cast<ModuleEntryFunction> (library.getFunction ("ModuleEntry"));
        moduleExit = reinterpret_cast<ModuleExitFunction> (library.getFunction ("ModuleExit"));
        const auto getFactoryFunction = reinterpret_cast<GetFactoryFunction> (library.getFunction ("GetPluginFactory"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_NE (getFactoryFunction, nullptr);

        // The module has to be entered before its factory is requested. On Linux the entry
        // function takes the handle of the loaded shared object.
        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
        getFactory = getFactoryFunction;
        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);

        // The info is copied into the suite's own storage, so the tests can read it after the
        // factory reference is released.
        factory->getFactoryInfo (&factoryInfo);
        classCount = factory->countClasses();

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // Class version, vendor, subcategories and SDK version are only in PClassInfo2, which
        // needs the second factory interface. A successful query adds a reference, given back by
        // the release after the loop.
        if (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)) == Steinberg::kResultOk
            && factory2 != nullptr)
        {
            for (Steinberg::int32 i = 0; i < classCount; ++i)
            {
                Steinberg::PClassInfo2 info;
                // The category is the key, so two classes of one category would collapse into one
                // entry. classCount keeps the factory's own number, which lets a test compare the
                // two.
                if (factory2->getClassInfo2 (i, &info) == Steinberg::kResultOk)
                    classes[info.category] = info;
            }
            factory2->release();
        }
        // GetPluginFactory hands its caller a reference, so each call to getFactory needs a
        // matching release, here and in the tests that call it.
        factory->release();
    }

    static void TearDownTestSuite()
    {
        // The exit function lives inside the library, so it must run before the library is closed.
        // The pointer is still null if setup stopped before finding it.
        if (moduleExit != nullptr)
            moduleExit();
        library.close();
    }

    static const Steinberg::PClassInfo2& classOf (const char* category)
    {
        // An unknown category yields this blank record, so a comparison fails with a readable
        // message instead of dereferencing the end iterator. It is static because the method
        // returns a reference, and find is used so that a lookup adds no entry to the map.
        static const Steinberg::PClassInfo2 missing;
        const auto it = classes.find (category);
        return it != classes.end() ? it->second : missing;
    }

    // These are static because GoogleTest makes a new fixture object for each test, while the
    // library is loaded once. Setup fills them and the tests only read them.
    static inline juce::DynamicLibrary library;
    static inline ModuleEntryFunction moduleEntry = nullptr;
    static inline ModuleExitFunction moduleExit = nullptr;
    static inline GetFactoryFunction getFactory = nullptr;
    static inline Steinberg::PFactoryInfo factoryInfo;
    static inline Steinberg::int32 classCount = 0;
    static inline std::map<std::string, Steinberg::PClassInfo2> classes;
};

// These strings are the keys of the classes map and must match the factory's category texts
// exactly.
constexpr const char* audioClass = "Audio Module Class";
constexpr const char* controllerClass = "Component Controller Class";
constexpr const char* compatibilityClass = "Plugin Compatibility Class";

/** A component and its controller made by the factory, initialised without a host
    context and connected to each other, as a host sets them up; torn down again. */
class ConnectedPlugin
{
public:
    // Failure is not reported by an exception: a part that could not be made stays null. Callers
    // must check component and controller before using them, and connected() before relying on the
    // link.
    ConnectedPlugin (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentId, const Steinberg::TUID controllerId)
    {
        void* made = nullptr;
        // createInstance returns a reference that this object then owns, released in the
        // destructor. The pointer is taken only when the call succeeds.
        if (factory.createInstance (componentId, Steinberg::Vst::IComponent_iid, &made) == Steinberg::kResultOk)
            component = static_cast<Steinberg::Vst::IComponent*> (made);
        // Cleared so that the second call does not start with the component's address in it.
        made = nullptr;
        if (factory.createInstance (controllerId, Steinberg::Vst::IEditController_iid, &made) == Steinberg::kResultOk)
            controller = static_cast<Steinberg::Vst::IEditController*> (made);
        if (component == nullptr || controller == nullptr)
            return;

        // Both sides are initialised before they are connected, the order the VST3 interface
        // expects.
        component->initialize (nullptr);
        controller->initialize (nullptr);
        componentPoint = connectionPoint (component);
        controllerPoint = connectionPoint (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            // Each side is told about the other, because connect sets up only the direction of the
            // object it is called on.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    ~ConnectedPlugin()
    {
        // Teardown runs in reverse: the two sides are disconnected while both still exist, then
        // the connection points are released, and last each object is terminated and released.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // Tested one by one, since one side may have offered a connection point when the other did
        // not, and that reference still has to be returned.
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            // terminate is the counterpart of initialize and must come before the reference is
            // given up, as the object may be gone after release.
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Uses the same condition under which the constructor connects and the destructor disconnects.
    bool connected() const { return componentPoint != nullptr && controllerPoint != nullptr; }

    /** The controller's ID of the parameter with this title, or -1. */
    Steinberg::int64 parameterTitled (const juce::String& title) const
    {
        // Searches by index but returns the ID, which is a separate number. IDs are unsigned
        // 32-bit, so the 64-bit return type keeps -1 distinct from each of them. The controller
        // must not be null here.
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == Steinberg::kResultOk && text (info.title) == title)
                return info.id;
        }
        return -1;
    }

    static juce::String text (const Steinberg::Vst::TChar* utf16)
    {
        // Both character types are 16 bits wide, so the cast only changes the type. The text must
        // end with a zero, because no length is passed.
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (utf16)));
    }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    // A non-null result carries its own reference, separate from the object's, and the destructor
    // releases it. Null means the object does not offer the interface.
    static Steinberg::Vst::IConnectionPoint* connectionPoint (Steinberg::FUnknown* object)
    {
        void* point = nullptr;
        return object->queryInterface (Steinberg::Vst::IConnectionPoint_iid, &point) == Steinberg::kResultOk
                   ? static_cast<Steinberg::Vst::IConnectionPoint*> (point)
                   : nullptr;
    }

    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ConnectedPlugin)
};
} // namespace

TEST_F (Vst3FactoryTest, FactoryNamesTheVendorWithUnicodeStrings)
{
    EXPECT_STREQ (factoryInfo.vendor, "Veltro Audio");
    EXPECT_STRNE (factoryInfo.url, "") << "the maker's web address";
    EXPECT_STREQ (factoryInfo.email, "");
    // Compares the whole flag word, so any flag besides kUnicode fails the test too.
    EXPECT_EQ (factoryInfo.flags, Steinberg::PFactoryInfo::kUnicode);
}

TEST_F (Vst3FactoryTest, RegistersTheComponentTheControllerAndTheCompatibilityClass)
{
    // The count comes from the factory and the size from the map. Both being 3 means that every
    // class info was read and no two share a category.
    EXPECT_EQ (classCount, 3);
    EXPECT_EQ (classes.size(), 3u);
    EXPECT_EQ (classes.count (audioClass), 1u);
    EXPECT_EQ (classes.count (controllerClass), 1u);
    EXPECT_EQ (classes.count (compatibilityClass), 1u);
}

TEST_F (Vst3FactoryTest, ComponentAndControllerCarryTheIdentityAndSdkVersion)
{
    // The compatibility class is left out here; its fields are compared only with the module info
    // file below.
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
        // A class ID is 16 bytes without a terminator, so the length is given explicitly: skip 8
        // bytes, take the last 8. "VltrSat1" is the two four-character codes joined, and the loop
        // expects it of every class the factory lists.
        const std::string tail (reinterpret_cast<const char*> (info.cid) + 8, 8);
        EXPECT_EQ (tail, "VltrSat1") << category;
    }
}

TEST_F (Vst3FactoryTest, ControllerListsTheOneProgramByName)
{
    // A host shows a VST3 plug-in's programs from the controller's program lists (IUnitInfo). The
    // framework's wrapper publishes one list, "Factory Presets", with the processor's programs;
    // a blank name there is what Steinberg's validator rejects and what hosts show as a blank entry.
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    {
        // The inner block makes the plug-in's destructor run before the factory reference is
        // released at the end.
        ConnectedPlugin plugin (*factory, classOf (audioClass).cid, classOf (controllerClass).cid);
        ASSERT_NE (plugin.component, nullptr);
        ASSERT_NE (plugin.controller, nullptr);
        ASSERT_TRUE (plugin.connected());

        // A host learns from the component which controller class to create, so this ID must be
        // the one the factory lists. The IDs are compared as raw bytes because they may contain
        // zeros, which would end a string comparison early.
        Steinberg::TUID controllerId {};
        ASSERT_EQ (plugin.component->getControllerClassId (controllerId), Steinberg::kResultOk);
        EXPECT_EQ (std::memcmp (controllerId, classOf (controllerClass).cid, sizeof (controllerId)), 0);

        void* queried = nullptr;
        // The query adds a reference to the controller, returned by units->release() before the
        // plug-in is torn down.
        ASSERT_EQ (plugin.controller->queryInterface (Steinberg::Vst::IUnitInfo_iid, &queried), Steinberg::kResultOk);
        auto* units = static_cast<Steinberg::Vst::IUnitInfo*> (queried);
        EXPECT_EQ (units->getProgramListCount(), 1);

        Steinberg::Vst::ProgramListInfo list {};
        EXPECT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
        EXPECT_EQ (list.programCount, 1);

        // A unit refers to its program list by ID, not by index, so the ID read from the list
        // above must turn up here.
        Steinberg::Vst::UnitInfo root {};
        EXPECT_EQ (units->getUnitInfo (0, root), Steinberg::kResultOk);
        EXPECT_EQ (root.programListId, list.id) << "the root unit uses the list";

        Steinberg::Vst::String128 name {};
        EXPECT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
        EXPECT_EQ (ConnectedPlugin::text (name), juce::String ("Default"));
        units->release();
    }
    factory->release();
}

namespace
{
// Returns the parsed JSON and leaves the raw text in the argument, for failure messages and for
// the SDK's parser. A file that cannot be read gives an empty text and a value that is not an
// object.
juce::var readModuleInfo (juce::String& text)
{
    text = builtBundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    return juce::JSON::parse (text);
}

/** A class ID as the moduleinfo format writes it on Linux: its 16 bytes in order, in hex. */
juce::String cidText (const Steinberg::TUID cid)
{
    // A group size of 0 leaves out the spaces, so 16 bytes give 32 digits. JUCE writes lower case,
    // hence the conversion: the closing bytes "VltrSat1" become 566C747253617431.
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
    // The file has named booleans where the factory has bits in one word, so each bit is masked
    // out and compared by itself. A key absent from the file reads as false.
    EXPECT_EQ ((bool) factory["Flags"]["Unicode"], (factoryInfo.flags & Steinberg::PFactoryInfo::kUnicode) != 0);
    EXPECT_EQ ((bool) factory["Flags"]["Classes Discardable"],
               (factoryInfo.flags & Steinberg::PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ ((bool) factory["Flags"]["Component Non Discardable"],
               (factoryInfo.flags & Steinberg::PFactoryInfo::kComponentNonDiscardable) != 0);

    ASSERT_TRUE (info["Compatibility"].isArray());
    EXPECT_EQ (info["Compatibility"].size(), 0) << "the plug-in replaces no older classes";

    const auto* listed = info["Classes"].getArray();
    ASSERT_NE (listed, nullptr);
    // The equal count, together with the category check in the loop, ties the file's list to the
    // factory's.
    ASSERT_EQ (listed->size(), classCount);
    for (const auto& entry : *listed)
    {
        const auto category = entry["Category"].toString();
        SCOPED_TRACE (category);
        // Checked before the lookup, because classOf would answer an unknown category with a blank
        // record and every comparison below would then fail for a misleading reason.
        ASSERT_EQ (classes.count (category.toStdString()), 1u);
        const auto& c = classOf (category.toRawUTF8());
        EXPECT_EQ (entry["CID"].toString(), cidText (c.cid));
        EXPECT_EQ (entry["Name"].toString(), juce::String (c.name));
        EXPECT_EQ (entry["Vendor"].toString(), juce::String (c.vendor));
        EXPECT_EQ (entry["Version"].toString(), juce::String (c.version));
        EXPECT_EQ (entry["SDKVersion"].toString(), juce::String (c.sdkVersion));
        // The file lists subcategories as an array, while the factory has one string separated by
        // "|". Joining the array gives the factory's form; a single "Fx" stays "Fx".
        juce::StringArray subCategories;
        for (const auto& sub : *entry["Sub Categories"].getArray())
            subCategories.add (sub.toString());
        EXPECT_EQ (subCategories.joinIntoString ("|"), juce::String (c.subCategories));
        // Widened to 64 bits on both sides, since the factory's flags are unsigned 32-bit and
        // could exceed a signed int.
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
    // Called for the text alone; the result of JUCE's parser is not needed here.
    readModuleInfo (text);
    std::ostringstream errors;
    // The result is an optional that is empty when parsing fails, with the reason written to the
    // stream, so it must be checked before it is dereferenced.
    const auto parsed = Steinberg::ModuleInfoLib::parseJson (text.toStdString(), &errors);
    ASSERT_TRUE (parsed.has_value()) << errors.str();
    EXPECT_EQ (parsed->name, "VA Saturator");
    EXPECT_EQ (parsed->factoryInfo.flags, factoryInfo.flags);
    EXPECT_EQ (parsed->classes.size(), (size_t) classCount);
}

TEST_F (Vst3FactoryTest, ControllerReadsOnlyNumbersFromTextAndLeavesTheValueForAnythingElse)
{
    // A host that lets the user type a value hands the text to getParamValueByString
    // and sets the parameter to the normalised value it gets back.
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    {
        ConnectedPlugin plugin (*factory, classOf (audioClass).cid, classOf (controllerClass).cid);
        ASSERT_NE (plugin.controller, nullptr);
        ASSERT_TRUE (plugin.connected());

        for (const auto& knob : testing_support::fiveKnobs)
        {
            // The controller knows the knob by its title, so knob.name has to equal that title
            // exactly.
            const auto id = plugin.parameterTitled (knob.name);
            ASSERT_GE (id, 0) << knob.name;
            const auto tag = (Steinberg::Vst::ParamID) id;
            // A point 30 % into the range, so its normalised value is 0.3 for every knob: a range
            // from -100 to 100 would give -40.
            const double before = knob.start + 0.3 * (knob.end - knob.start); // on the step of every knob
            // Maps the plain range linearly to 0..1, so with a range of 0 to 100 the value 40
            // becomes 0.4.
            const auto normalised = [&] (double value) { return (value - knob.start) / (knob.end - knob.start); };
            // Gives the parameter a known value for texts that are not numbers to fall back on.
            // Once per knob is enough, as the loop below only asks for conversions and sets
            // nothing.
            ASSERT_EQ (plugin.controller->setParamNormalized (tag, normalised (before)), Steinberg::kResultOk);

            for (const auto& typed : testing_support::typedTexts)
            {
                SCOPED_TRACE (juce::String (knob.id) + " <- \"" + typed.text + "\"");
                Steinberg::Vst::String128 text {};
                // The limit is in bytes and includes the terminator, so the size of the whole
                // array is right here, not its 128 elements.
                juce::String (typed.text).copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (text),
                                                        sizeof text);
                // Starts outside the normalised range of 0 to 1, so a call that reports success
                // without writing a value shows up in the comparison.
                Steinberg::Vst::ParamValue value = -1.0;
                // Success is expected for every text, including those that are not numbers; for
                // these the returned value matters, not the result code.
                ASSERT_EQ (plugin.controller->getParamValueByString (tag, text, value), Steinberg::kResultTrue);
                EXPECT_TRUE (std::isfinite (value));
                // The conversion runs in single precision.
                EXPECT_NEAR (value, normalised (testing_support::valueAfterTyping (knob, typed, before)), 1e-6);
            }
        }
    }
    factory->release();
}
