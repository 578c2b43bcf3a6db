#include "tools/render/InfoReport.h"

#include "tools/render/NumberText.h"
#include "tools/render/ParameterValues.h"
#include "tools/render/Presets.h"

#include <array>
#include <vector>

namespace vahost
{
namespace
{
constexpr int columnGap = 2;

juce::String field (const juce::String& name, const juce::String& value)
{
    return (name + ":").paddedRight (' ', 12) + value + "\n";
}

template <size_t columns>
juce::String table (const std::vector<std::array<juce::String, columns>>& rows)
{
    std::array<int, columns> widths {};
    for (const auto& row : rows)
        for (size_t c = 0; c < columns; ++c)
            widths[c] = std::max (widths[c], row[c].length());

    juce::String text;
    for (const auto& row : rows)
    {
        juce::String line;
        for (size_t c = 0; c < columns; ++c)
            line << (c + 1 < columns ? row[c].paddedRight (' ', widths[c] + columnGap) : row[c]);
        text << line.trimEnd() << "\n";
    }
    return text;
}
} // namespace

juce::String infoReport (HostedPlugin& plugin, double sampleRate, int blockSize)
{
    const auto& description = plugin.description();
    auto& instance = plugin.instance();

    const auto layouts = plugin.acceptedLayouts();

    juce::String latency = "unknown (the plug-in cannot be prepared)";
    if (! plugin.prepare (sampleRate, blockSize, instance.getMainBusNumInputChannels()).failed())
    {
        latency = juce::String (instance.getLatencySamples()) + " samples at " + formatNumber (sampleRate) + " Hz";
        plugin.release();
    }

    const auto* bypass = plugin.bypass();

    juce::String text;
    text << field ("Name", description.name) << field ("Vendor", description.manufacturerName)
         << field ("Version", description.version) << field ("Category", description.category)
         << field ("Format", description.pluginFormatName) << field ("Bundle", description.fileOrIdentifier)
         << field ("Latency", latency)
         << field ("Layouts", layouts.isEmpty() ? juce::String ("none") : layouts.joinIntoString (", "))
         << field ("Bypass", bypass != nullptr ? bypass->id + " (" + bypass->parameter->getName (128) + ")"
                                               : juce::String ("none"))
         << field ("Parameters", juce::String ((int) plugin.parameters().size()))
         << field ("Presets", factoryBank().names().joinIntoString (", ")) << "\n";

    std::vector<std::array<juce::String, 6>> rows {
        { "ID", description.pluginFormatName + " ID", "Name", "Range", "Default", "Value" }
    };
    for (const auto& p : plugin.parameters())
    {
        const auto& parameter = *p.parameter;
        rows.push_back ({ p.id, p.hostId, parameter.getName (128), rangeOf (parameter).describe(),
                          valueText (parameter, parameter.getDefaultValue()), valueText (parameter, parameter.getValue()) });
    }
    return text + table (rows);
}
} // namespace vahost
