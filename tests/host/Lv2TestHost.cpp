#include "Lv2TestHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host_testing
{
namespace
{
/** The host's URID map: one number per URI, for as long as the host lives. */
class UridMap
{
public:
    UridMap()
    {
        feature.handle = this;
        feature.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    }

    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    LV2_URID_Map feature {};

private:
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
};

/** An atom sequence port's buffer, aligned for atoms. */
struct AtomBuffer
{
    explicit AtomBuffer (std::size_t bytes) : words (bytes / sizeof (std::uint64_t)) {}
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (words.data()); }
    std::uint32_t capacity() const { return (std::uint32_t) (words.size() * sizeof (std::uint64_t)); }
    std::vector<std::uint64_t> words;
};

constexpr std::size_t atomBufferBytes = 1 << 16;
constexpr int maxQueuedParameters = 32;
} // namespace

struct Lv2TestHost::Impl
{
    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    juce::String bundlePath, pluginUri, libraryPath;
    int maxBlock = 0;

    // Block-length options, in every width the tests hand them in.
    std::array<std::int32_t, 3> int32s {};
    std::array<std::int64_t, 3> int64s {};
    std::array<double, 3> doubles {};
    std::vector<LV2_Options_Option> options;

    AtomBuffer control { atomBufferBytes }, notify { atomBufferBytes };
    std::array<std::vector<float>, 2> inputs, outputs;
    float latencyPort = 0.0f, freeWheelingPort = 0.0f, enabledPort = 1.0f;

    struct QueuedParameter
    {
        LV2_URID property;
        float value;
    };
    std::array<QueuedParameter, maxQueuedParameters> queued {};
    int numQueued = 0;
    std::array<QueuedParameter, maxQueuedParameters> reported {}; // the latest value per property
    int numReported = 0;
    LV2_Atom_Forge forge {};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, atomFloat = 0, atomChunk = 0, atomSequence = 0, atomObject = 0;

    // The plug-in's window.
    Display* display = nullptr;
    Window parent = 0;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Widget widget = nullptr;
    void* library = nullptr;

    uint32_t portIndex (const char* symbol) const
    {
        auto* node = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        return port != nullptr ? lilv_port_get_index (plugin, port) : UINT32_MAX;
    }

    void fillOptions (BlockLengthOptions form)
    {
        const LV2_URID keys[] { urids.map (LV2_BUF_SIZE__maxBlockLength), urids.map (LV2_BUF_SIZE__minBlockLength),
                                urids.map (LV2_BUF_SIZE__nominalBlockLength) };
        const int values[] { maxBlock, 1, maxBlock };
        for (size_t i = 0; i < 3; ++i)
        {
            int32s[i] = values[i];
            int64s[i] = values[i];
            doubles[i] = values[i];
            LV2_Options_Option o { LV2_OPTIONS_INSTANCE, 0, keys[i], 0, 0, nullptr };
            switch (form)
            {
                case BlockLengthOptions::asIntegers: o.type = urids.map (LV2_ATOM__Int); o.size = 4; o.value = &int32s[i]; break;
                case BlockLengthOptions::asEightByteIntegers: o.type = urids.map (LV2_ATOM__Int); o.size = 8; o.value = &int64s[i]; break;
                case BlockLengthOptions::asLongs: o.type = urids.map (LV2_ATOM__Long); o.size = 8; o.value = &int64s[i]; break;
                case BlockLengthOptions::asFourByteLongs: o.type = urids.map (LV2_ATOM__Long); o.size = 4; o.value = &int32s[i]; break;
                case BlockLengthOptions::asDoubles: o.type = urids.map (LV2_ATOM__Double); o.size = 8; o.value = &doubles[i]; break;
                case BlockLengthOptions::asEightByteFloats: o.type = urids.map (LV2_ATOM__Float); o.size = 8; o.value = &doubles[i]; break;
            }
            options.push_back (o);
        }
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
    }

    /** Keeps the value of every patch:Set the plug-in wrote to its notify port. */
    void readNotifications()
    {
        auto* sequence = notify.sequence();
        if (sequence->atom.type != atomSequence)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != atomObject)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
            if (property == nullptr || value == nullptr || value->type != atomFloat)
                continue;
            const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
            const auto v = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            int i = 0;
            while (i < numReported && reported[(size_t) i].property != urid)
                ++i;
            if (i < maxQueuedParameters)
            {
                reported[(size_t) i] = { urid, v };
                numReported = std::max (numReported, i + 1);
            }
        }
    }

    void writeControlSequence()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.words.data()), control.capacity());
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (int i = 0; i < numQueued; ++i)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, queued[(size_t) i].property);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, queued[(size_t) i].value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        numQueued = 0;
    }
};

Lv2TestHost::Lv2TestHost (const juce::File& bundle, const char* pluginUri, double sampleRate, int maxBlockLength,
                          BlockLengthOptions form)
    : impl (std::make_unique<Impl>())
{
    auto& d = *impl;
    d.maxBlock = maxBlockLength;
    d.bundlePath = bundle.getFullPathName() + "/";
    d.pluginUri = pluginUri;
    d.world = lilv_world_new();
    auto* bundleNode = lilv_new_file_uri (d.world, nullptr, d.bundlePath.toRawUTF8());
    lilv_world_load_bundle (d.world, bundleNode);
    lilv_node_free (bundleNode);

    auto* uriNode = lilv_new_uri (d.world, pluginUri);
    d.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (d.world), uriNode);
    lilv_node_free (uriNode);
    if (d.plugin == nullptr)
        return;

    if (char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (d.plugin)), nullptr))
    {
        d.libraryPath = juce::String::fromUTF8 (path);
        lilv_free (path);
    }

    d.fillOptions (form);
    const LV2_Feature mapFeature { LV2_URID__map, &d.urids.feature };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, d.options.data() };
    const LV2_Feature* features[] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };
    d.instance = lilv_plugin_instantiate (d.plugin, sampleRate, features);
    if (d.instance == nullptr)
        return;

    lv2_atom_forge_init (&d.forge, &d.urids.feature);
    d.patchSet = d.urids.map (LV2_PATCH__Set);
    d.patchProperty = d.urids.map (LV2_PATCH__property);
    d.patchValue = d.urids.map (LV2_PATCH__value);
    d.atomFloat = d.urids.map (LV2_ATOM__Float);
    d.atomChunk = d.urids.map (LV2_ATOM__Chunk);
    d.atomSequence = d.urids.map (LV2_ATOM__Sequence);
    d.atomObject = d.urids.map (LV2_ATOM__Object);

    for (auto& channel : d.inputs)
        channel.assign ((size_t) maxBlockLength, 0.0f);
    for (auto& channel : d.outputs)
        channel.assign ((size_t) maxBlockLength, 0.0f);
    d.writeControlSequence();

    const auto connect = [&d] (const char* symbol, void* data)
    {
        if (const auto index = d.portIndex (symbol); index != UINT32_MAX)
            lilv_instance_connect_port (d.instance, index, data);
    };
    connect ("in", d.control.words.data());
    connect ("out", d.notify.words.data());
    connect ("audio_in_1", d.inputs[0].data());
    connect ("audio_in_2", d.inputs[1].data());
    connect ("audio_out_1", d.outputs[0].data());
    connect ("audio_out_2", d.outputs[1].data());
    connect ("latency", &d.latencyPort);
    connect ("freeWheeling", &d.freeWheelingPort);
    connect ("enabled", &d.enabledPort);
    lilv_instance_activate (d.instance);
}

Lv2TestHost::~Lv2TestHost()
{
    auto& d = *impl;
    closeWindow();
    if (d.instance != nullptr)
    {
        lilv_instance_deactivate (d.instance);
        lilv_instance_free (d.instance);
    }
    if (d.display != nullptr)
    {
        if (d.parent != 0)
            XDestroyWindow (d.display, d.parent);
        XCloseDisplay (d.display);
    }
    lilv_world_free (d.world);
}

bool Lv2TestHost::instantiated() const { return impl->instance != nullptr; }

void Lv2TestHost::setEnabled (bool enabled) { impl->enabledPort = enabled ? 1.0f : 0.0f; }

void Lv2TestHost::setParameter (const juce::String& id, float value)
{
    auto& d = *impl;
    if (d.numQueued < maxQueuedParameters)
        d.queued[(size_t) d.numQueued++] = { d.urids.map ((d.pluginUri + ":" + id).toRawUTF8()), value };
}

void Lv2TestHost::run (juce::AudioBuffer<float>& audio)
{
    auto& d = *impl;
    const int n = std::min (audio.getNumSamples(), d.maxBlock);
    for (int c = 0; c < 2; ++c)
        std::memcpy (d.inputs[(size_t) c].data(), audio.getReadPointer (std::min (c, audio.getNumChannels() - 1)),
                     (size_t) n * sizeof (float));

    d.writeControlSequence();
    auto* notify = d.notify.sequence();
    notify->atom.size = d.notify.capacity() - (uint32_t) sizeof (LV2_Atom);
    notify->atom.type = d.atomChunk;

    lilv_instance_run (d.instance, (uint32_t) n);
    d.readNotifications();

    for (int c = 0; c < audio.getNumChannels() && c < 2; ++c)
        std::memcpy (audio.getWritePointer (c), d.outputs[(size_t) c].data(), (size_t) n * sizeof (float));
}

float Lv2TestHost::latency() const { return impl->latencyPort; }

float Lv2TestHost::reportedValue (const juce::String& id) const
{
    auto& d = *impl;
    const auto urid = d.urids.map ((d.pluginUri + ":" + id).toRawUTF8());
    for (int i = 0; i < d.numReported; ++i)
        if (d.reported[(size_t) i].property == urid)
            return d.reported[(size_t) i].value;
    return std::numeric_limits<float>::quiet_NaN();
}

bool Lv2TestHost::openWindow()
{
    auto& d = *impl;
    if (d.instance == nullptr || d.ui != nullptr)
        return false;
    d.display = d.display != nullptr ? d.display : XOpenDisplay (nullptr);
    if (d.display == nullptr)
        return false;
    d.parent = XCreateSimpleWindow (d.display, DefaultRootWindow (d.display), 0, 0, 1400, 1000, 0, 0, 0);
    XMapWindow (d.display, d.parent);
    XSync (d.display, False);

    // The UI lives in the plug-in's own library, which lilv has loaded already.
    d.library = dlopen (d.libraryPath.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    using UiDescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
    auto* getUi = d.library != nullptr ? reinterpret_cast<UiDescriptorFunction> (dlsym (d.library, "lv2ui_descriptor")) : nullptr;
    d.uiDescriptor = getUi != nullptr ? getUi (0) : nullptr;
    if (d.uiDescriptor == nullptr)
        return false;

    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (d.instance) };
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (d.parent) };
    const LV2_Feature mapFeature { LV2_URID__map, &d.urids.feature };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* features[] { &instanceAccess, &parentFeature, &mapFeature, &idleFeature, nullptr };
    d.ui = d.uiDescriptor->instantiate (d.uiDescriptor, d.pluginUri.toRawUTF8(), d.bundlePath.toRawUTF8(),
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                        &d.widget, features);
    if (d.ui == nullptr)
        return false;
    d.idle = static_cast<const LV2UI_Idle_Interface*> (d.uiDescriptor->extension_data (LV2_UI__idleInterface));
    idleFor (300);
    return true;
}

void Lv2TestHost::idleFor (int milliseconds)
{
    auto& d = *impl;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (d.ui != nullptr && d.idle != nullptr)
            d.idle->idle (d.ui);
        if (d.display != nullptr)
            XSync (d.display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    } while (juce::Time::getMillisecondCounter() < end);
}

Lv2TestHost::WindowSize Lv2TestHost::windowSize() const
{
    auto& d = *impl;
    if (d.display == nullptr || d.widget == nullptr)
        return {};
    Window root;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry (d.display, (Window) reinterpret_cast<uintptr_t> (d.widget), &root, &x, &y, &w, &h, &border, &depth);
    return { (int) w, (int) h };
}

void Lv2TestHost::clickWindow (int x, int y)
{
    auto& d = *impl;
    if (d.display == nullptr || d.widget == nullptr)
        return;

    // Sent to the plug-in's window itself rather than through the pointer, so that no window of
    // another program on the same display (tests run side by side) can take the click.
    const auto window = (Window) reinterpret_cast<uintptr_t> (d.widget);
    Window child;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (d.display, window, DefaultRootWindow (d.display), x, y, &rootX, &rootY, &child);
    const auto send = [&] (int type, unsigned int state)
    {
        XEvent event {};
        auto& b = event.xbutton;
        b.type = type;
        b.display = d.display;
        b.window = window;
        b.root = DefaultRootWindow (d.display);
        b.subwindow = None;
        b.time = CurrentTime;
        b.x = x;
        b.y = y;
        b.x_root = rootX;
        b.y_root = rootY;
        b.state = state;
        b.button = Button1;
        b.same_screen = True;
        XSendEvent (d.display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync (d.display, False);
    };

    XEvent motion {};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.display = d.display;
    motion.xmotion.window = window;
    motion.xmotion.root = DefaultRootWindow (d.display);
    motion.xmotion.x = x;
    motion.xmotion.y = y;
    motion.xmotion.x_root = rootX;
    motion.xmotion.y_root = rootY;
    motion.xmotion.same_screen = True;
    XSendEvent (d.display, window, True, PointerMotionMask, &motion);
    XSync (d.display, False);
    idleFor (100);
    send (ButtonPress, 0);
    idleFor (50);
    send (ButtonRelease, Button1Mask);
    idleFor (200);
}

void Lv2TestHost::closeWindow()
{
    auto& d = *impl;
    if (d.ui != nullptr)
    {
        d.uiDescriptor->cleanup (d.ui);
        d.ui = nullptr;
        d.widget = nullptr;
    }
    if (d.library != nullptr)
    {
        dlclose (d.library);
        d.library = nullptr;
    }
}
} // namespace host_testing
