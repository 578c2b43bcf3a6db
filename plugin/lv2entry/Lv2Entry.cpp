// The LV2 bundle's entry point, in front of the framework's LV2 wrapper (whose own
// lv2_descriptor is renamed juceLv2Descriptor when the wrapper is compiled).
//
// The wrapper reads the host's maximum block length, and any other numeric option,
// only when the option's size is exactly that of its type: an atom:Int of 4 bytes,
// an atom:Long of 8, and so on. Some hosts give the size of their own variable
// instead (Audacity 3.2 hands the block lengths as atom:Int with 8 bytes, the width
// of a size_t), and the wrapper then refuses to instantiate at all. Here every
// numeric option whose size is another integer or floating-point width is read at
// the width it has and handed on at the width of its type, with the same value;
// everything else reaches the wrapper exactly as the host gave it.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
struct NumericTypes
{
    explicit NumericTypes (const LV2_URID_Map& map)
        : intType (map.map (map.handle, LV2_ATOM__Int)),
          boolType (map.map (map.handle, LV2_ATOM__Bool)),
          longType (map.map (map.handle, LV2_ATOM__Long)),
          floatType (map.map (map.handle, LV2_ATOM__Float)),
          doubleType (map.map (map.handle, LV2_ATOM__Double))
    {
    }

    LV2_URID intType, boolType, longType, floatType, doubleType;
};

/** Eight bytes for one rewritten value, aligned for any of the numeric types. */
union OptionValue
{
    int32_t i32;
    int64_t i64;
    float f32;
    double f64;
};

/** A signed integer stored in 1, 2, 4 or 8 bytes, in the machine's byte order. */
bool readInteger (const void* data, uint32_t size, int64_t& value)
{
    switch (size)
    {
        case 1: { int8_t v; std::memcpy (&v, data, 1); value = v; return true; }
        case 2: { int16_t v; std::memcpy (&v, data, 2); value = v; return true; }
        case 4: { int32_t v; std::memcpy (&v, data, 4); value = v; return true; }
        case 8: { int64_t v; std::memcpy (&v, data, 8); value = v; return true; }
        default: return false;
    }
}

/** A floating-point number stored in 4 or 8 bytes. */
bool readFloat (const void* data, uint32_t size, double& value)
{
    if (size == sizeof (float))
    {
        float v;
        std::memcpy (&v, data, sizeof v);
        value = v;
        return true;
    }
    if (size == sizeof (double))
    {
        std::memcpy (&value, data, sizeof value);
        return true;
    }
    return false;
}

/** The option at the width of its type, with its value in storage, when it is a numeric
    option stored at another width that holds the same value there; otherwise false and
    the option is handed on as it is. */
bool rewriteAtNaturalWidth (LV2_Options_Option& option, const NumericTypes& types, OptionValue& storage)
{
    if (option.value == nullptr)
        return false;

    const bool isInt = option.type == types.intType || option.type == types.boolType;
    if (isInt && option.size != sizeof (int32_t))
    {
        int64_t v = 0;
        if (! readInteger (option.value, option.size, v) || v < INT32_MIN || v > INT32_MAX)
            return false;
        storage.i32 = (int32_t) v;
        option.size = sizeof (int32_t);
    }
    else if (option.type == types.longType && option.size != sizeof (int64_t))
    {
        if (! readInteger (option.value, option.size, storage.i64))
            return false;
        option.size = sizeof (int64_t);
    }
    else if (option.type == types.floatType && option.size != sizeof (float))
    {
        double v = 0.0;
        if (! readFloat (option.value, option.size, v))
            return false;
        storage.f32 = (float) v;
        option.size = sizeof (float);
    }
    else if (option.type == types.doubleType && option.size != sizeof (double))
    {
        if (! readFloat (option.value, option.size, storage.f64))
            return false;
        option.size = sizeof (double);
    }
    else
    {
        return false;
    }
    option.value = &storage;
    return true;
}

const LV2_Descriptor& frameworkDescriptor()
{
    return *juceLv2Descriptor (0);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const auto& framework = frameworkDescriptor();
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    std::size_t featureCount = 0;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f, ++featureCount)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }
    if (map == nullptr || options == nullptr)
        return framework.instantiate (&framework, sampleRate, bundlePath, features);

    // Copies live until the wrapper returns: it reads the options while it instantiates.
    std::vector<LV2_Options_Option> rewritten;
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
        rewritten.push_back (*o);
    std::vector<OptionValue> storage (rewritten.size());
    const NumericTypes types (*map);
    bool anyRewritten = false;
    for (std::size_t i = 0; i < rewritten.size(); ++i)
        anyRewritten = rewriteAtNaturalWidth (rewritten[i], types, storage[i]) || anyRewritten;
    if (! anyRewritten)
        return framework.instantiate (&framework, sampleRate, bundlePath, features);
    rewritten.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    const LV2_Feature optionsFeature { LV2_OPTIONS__options, rewritten.data() };
    std::vector<const LV2_Feature*> handedOn;
    handedOn.reserve (featureCount + 1);
    for (auto* const* f = features; *f != nullptr; ++f)
        handedOn.push_back (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *f);
    handedOn.push_back (nullptr);
    return framework.instantiate (&framework, sampleRate, bundlePath, handedOn.data());
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor = []
    {
        auto d = frameworkDescriptor();
        d.instantiate = instantiate;
        return d;
    }();
    return &descriptor;
}
