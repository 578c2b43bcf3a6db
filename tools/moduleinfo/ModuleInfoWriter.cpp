// va-moduleinfo: writes a VST3 bundle's Contents/Resources/moduleinfo.json, the module description
// that hosts read to scan a bundle without loading it, from what the bundle's own factory reports.
//
//   va-moduleinfo SHARED_OBJECT VERSION
//
// SHARED_OBJECT is the bundle's Contents/<arch>-linux/<name>.so; VERSION is the module version
// written as "Version". The shared object is opened and entered as a host's scanner does
// (ModuleEntry, GetPluginFactory, ModuleExit); the compatibility class, where there is one, is asked
// for its list of replaced classes. The keys and their order are those of the VST3 SDK's
// moduleinfo format (public.sdk/source/vst/moduleinfo); the file is plain JSON, which is also
// valid JSON5, the format's syntax.
//
// Exit codes: 0 written, 1 bad command line, 2 the bundle cannot be loaded or reports no factory,
// 3 the file cannot be written.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/** One class of the factory, as the moduleinfo format lists it. */
struct ClassEntry
{
    std::string cid, category, name, vendor, version, sdkVersion;
    std::vector<std::string> subCategories;
    Steinberg::uint32 flags = 0;
    Steinberg::int32 cardinality = 0;
};

/** Everything the file says about the module. */
struct ModuleDescription
{
    std::string name, version;
    std::string vendor, url, email;
    Steinberg::int32 factoryFlags = 0;
    std::string compatibility = "[]"; ///< the compatibility class's JSON array, as it gave it
    std::vector<ClassEntry> classes;
};

/** An IBStream that keeps what is written to it, for the compatibility class's answer. */
class MemoryStream final : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (std::memcmp (iid, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the stack for one call; the plug-in does not keep it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void*, Steinberg::int32, Steinberg::int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (buffer == nullptr || numBytes < 0)
            return Steinberg::kInvalidArgument;
        bytes.append (static_cast<const char*> (buffer), (size_t) numBytes);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64, Steinberg::int32, Steinberg::int64*) override
    {
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* position) override
    {
        if (position != nullptr)
            *position = (Steinberg::int64) bytes.size();
        return Steinberg::kResultOk;
    }

    std::string bytes;
};

/** A fixed-size char8 field of the SDK's structures as a string (it may lack the terminator). */
template <size_t size>
std::string text (const Steinberg::char8 (&field)[size])
{
    return std::string (field, strnlen (field, size));
}

/** A class ID as the SDK writes it on Linux: its 16 bytes in order, as 32 upper-case hex digits. */
std::string cidText (const Steinberg::TUID cid)
{
    std::string result;
    for (size_t i = 0; i < sizeof (Steinberg::TUID); ++i)
    {
        char digits[3] {};
        std::snprintf (digits, sizeof (digits), "%02X", (unsigned) (unsigned char) cid[i]);
        result += digits;
    }
    return result;
}

/** "Fx|Distortion" as ["Fx", "Distortion"]; an empty text gives no subcategory. */
std::vector<std::string> subCategoriesOf (const std::string& joined)
{
    std::vector<std::string> result;
    std::stringstream stream (joined);
    for (std::string part; std::getline (stream, part, '|');)
        if (! part.empty())
            result.push_back (part);
    return result;
}

std::string jsonString (const std::string& value)
{
    std::string result = "\"";
    for (const char c : value)
    {
        switch (c)
        {
            case '"': result += "\\\""; break;
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '\t': result += "\\t"; break;
            default:
                if ((unsigned char) c < 0x20)
                {
                    char escaped[7] {};
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) c);
                    result += escaped;
                }
                else
                {
                    result += c; // UTF-8 passes through unchanged
                }
        }
    }
    return result + "\"";
}

const char* boolText (bool value) { return value ? "true" : "false"; }

/** The compatibility class's JSON, trimmed; "[]" when it gives nothing usable. */
std::string compatibilityOf (Steinberg::IPluginFactory& factory, const Steinberg::TUID cid)
{
    Steinberg::IPluginCompatibility* compatibility = nullptr;
    if (factory.createInstance (cid, Steinberg::IPluginCompatibility_iid, reinterpret_cast<void**> (&compatibility))
            != Steinberg::kResultOk
        || compatibility == nullptr)
        return "[]";

    MemoryStream stream;
    const auto result = compatibility->getCompatibilityJSON (&stream);
    compatibility->release();

    const auto first = stream.bytes.find_first_not_of (" \t\r\n");
    const auto last = stream.bytes.find_last_not_of (" \t\r\n");
    if (result != Steinberg::kResultOk || first == std::string::npos || stream.bytes[first] != '['
        || stream.bytes[last] != ']')
        return "[]";
    return stream.bytes.substr (first, last - first + 1);
}

/** Reads the factory's info and every class; false when it offers no class infos of the second
    kind (IPluginFactory2), which every factory of SDK 3 and later does. */
bool describeFactory (Steinberg::IPluginFactory& factory, ModuleDescription& module)
{
    Steinberg::PFactoryInfo info;
    if (factory.getFactoryInfo (&info) == Steinberg::kResultOk)
    {
        module.vendor = text (info.vendor);
        module.url = text (info.url);
        module.email = text (info.email);
        module.factoryFlags = info.flags;
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    if (factory.queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)) != Steinberg::kResultOk
        || factory2 == nullptr)
        return false;

    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 c;
        if (factory2->getClassInfo2 (i, &c) != Steinberg::kResultOk)
            continue;

        module.classes.push_back ({ cidText (c.cid), text (c.category), text (c.name), text (c.vendor), text (c.version),
                                    text (c.sdkVersion), subCategoriesOf (text (c.subCategories)), c.classFlags,
                                    c.cardinality });
        if (module.classes.back().category == kPluginCompatibilityClass)
            module.compatibility = compatibilityOf (factory, c.cid);
    }

    factory2->release();
    return true;
}

std::string toJson (const ModuleDescription& module)
{
    std::ostringstream json;
    json << "{\n"
         << "  \"Name\": " << jsonString (module.name) << ",\n"
         << "  \"Version\": " << jsonString (module.version) << ",\n"
         << "  \"Factory Info\": {\n"
         << "    \"Vendor\": " << jsonString (module.vendor) << ",\n"
         << "    \"URL\": " << jsonString (module.url) << ",\n"
         << "    \"E-Mail\": " << jsonString (module.email) << ",\n"
         << "    \"Flags\": {\n"
         << "      \"Unicode\": " << boolText (module.factoryFlags & Steinberg::PFactoryInfo::kUnicode) << ",\n"
         << "      \"Classes Discardable\": "
         << boolText (module.factoryFlags & Steinberg::PFactoryInfo::kClassesDiscardable) << ",\n"
         << "      \"Component Non Discardable\": "
         << boolText (module.factoryFlags & Steinberg::PFactoryInfo::kComponentNonDiscardable) << "\n"
         << "    }\n"
         << "  },\n"
         << "  \"Compatibility\": " << module.compatibility << ",\n"
         << "  \"Classes\": [";

    for (size_t i = 0; i < module.classes.size(); ++i)
    {
        const auto& c = module.classes[i];
        json << (i == 0 ? "\n" : ",\n")
             << "    {\n"
             << "      \"CID\": " << jsonString (c.cid) << ",\n"
             << "      \"Category\": " << jsonString (c.category) << ",\n"
             << "      \"Name\": " << jsonString (c.name) << ",\n"
             << "      \"Vendor\": " << jsonString (c.vendor) << ",\n"
             << "      \"Version\": " << jsonString (c.version) << ",\n"
             << "      \"SDKVersion\": " << jsonString (c.sdkVersion) << ",\n"
             << "      \"Sub Categories\": [";
        for (size_t k = 0; k < c.subCategories.size(); ++k)
            json << (k == 0 ? "" : ", ") << jsonString (c.subCategories[k]);
        json << "],\n"
             << "      \"Class Flags\": " << c.flags << ",\n"
             << "      \"Cardinality\": " << c.cardinality << ",\n"
             << "      \"Snapshots\": []\n"
             << "    }";
    }
    json << (module.classes.empty() ? "]\n" : "\n  ]\n") << "}\n";
    return json.str();
}

/** Loads the shared object and reads its factory; false with a reason when it cannot. */
bool describeModule (const fs::path& sharedObject, ModuleDescription& module, std::string& error)
{
    auto* handle = dlopen (sharedObject.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        error = "cannot open " + sharedObject.string() + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    const auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));

    bool described = false;
    if (getFactory == nullptr)
        error = sharedObject.string() + " exports no GetPluginFactory";
    else if (moduleEntry != nullptr && ! moduleEntry (handle))
        error = "ModuleEntry of " + sharedObject.string() + " failed";
    else
    {
        if (auto* factory = getFactory())
        {
            described = describeFactory (*factory, module);
            factory->release();
            if (! described)
                error = "the factory of " + sharedObject.string() + " gives no class infos (IPluginFactory2)";
        }
        else
        {
            error = sharedObject.string() + " gave no factory";
        }
        if (moduleExit != nullptr)
            moduleExit();
    }

    dlclose (handle);
    return described;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: va-moduleinfo SHARED_OBJECT VERSION\n";
        return 1;
    }

    // <name>.vst3/Contents/<arch>-linux/<name>.so
    const fs::path sharedObject = fs::absolute (argv[1]);
    const auto bundle = sharedObject.parent_path().parent_path().parent_path();
    if (bundle.extension() != ".vst3")
    {
        std::cerr << "va-moduleinfo: " << sharedObject << " does not lie in a .vst3 bundle's Contents/<arch>-linux\n";
        return 1;
    }

    ModuleDescription module;
    module.name = bundle.stem().string();
    module.version = argv[2];

    std::string error;
    if (! describeModule (sharedObject, module, error))
    {
        std::cerr << "va-moduleinfo: " << error << "\n";
        return 2;
    }

    const auto target = bundle / "Contents" / "Resources" / "moduleinfo.json";
    std::error_code ignored;
    fs::create_directories (target.parent_path(), ignored);
    std::ofstream file (target, std::ios::binary | std::ios::trunc);
    file << toJson (module);
    file.close();
    if (! file)
    {
        std::cerr << "va-moduleinfo: cannot write " << target << "\n";
        return 3;
    }
    return 0;
}
