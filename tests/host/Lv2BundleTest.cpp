// The LV2 bundle as LV2 hosts read it: the lilv tools find and describe it, and its Turtle files
// (read with serdi, the LV2 libraries' own Turtle reader) declare the twenty parameters with their
// names, ranges, defaults and units, the latency output, the bypass and the audio ports.
#include "HostProcess.h"
#include "Lv2Bundle.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
const juce::String plugin = juce::String ("<") + lv2PluginUri + ">";

juce::String lv2 (const char* name) { return juce::String ("<http://lv2plug.in/ns/lv2core#") + name + ">"; }
const juce::String rdfType = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";
const juce::String rdfsLabel = "<http://www.w3.org/2000/01/rdf-schema#label>";
const juce::String rdfsSeeAlso = "<http://www.w3.org/2000/01/rdf-schema#seeAlso>";
const juce::String unitsUnit = "<http://lv2plug.in/ns/extensions/units#unit>";
const juce::String patchWritable = "<http://lv2plug.in/ns/ext/patch#writable>";

juce::String property (const char* id) { return juce::String ("<") + lv2PluginUri + ":" + id + ">"; }

struct ExpectedParameter
{
    const char* id;
    const char* name;
    double minimum, maximum, defaultValue;
    const char* unit; ///< the units extension's unit, or nullptr for none
};

const char* const percent = "<http://lv2plug.in/ns/extensions/units#pc>";
const char* const decibel = "<http://lv2plug.in/ns/extensions/units#db>";

// The twenty parameters in their own units: switches run from 0 to 1, the choice over its indexes.
const ExpectedParameter expectedParameters[] = {
    { "drive", "Drive", 0, 100, 30, percent },
    { "tone", "Tone", -100, 100, 0, percent },
    { "shape", "Type", 0, 2, 0, nullptr },
    { "mix", "Mix", 0, 100, 100, percent },
    { "h2", "2nd Harmonic", -60, 0, -30, decibel },
    { "h2on", "2nd Harmonic By Hand", 0, 1, 0, nullptr },
    { "h3", "3rd Harmonic", -60, 0, -30, decibel },
    { "h3on", "3rd Harmonic By Hand", 0, 1, 0, nullptr },
    { "h4", "4th Harmonic", -60, 0, -30, decibel },
    { "h4on", "4th Harmonic By Hand", 0, 1, 0, nullptr },
    { "h5", "5th Harmonic", -60, 0, -30, decibel },
    { "h5on", "5th Harmonic By Hand", 0, 1, 0, nullptr },
    { "h6", "6th Harmonic", -60, 0, -30, decibel },
    { "h6on", "6th Harmonic By Hand", 0, 1, 0, nullptr },
    { "trim", "Output", -12, 12, 0, decibel },
    { "inGain", "Input Gain", -24, 24, 0, decibel },
    { "gainMatch", "Gain Match", 0, 1, 0, nullptr },
    { "bypass", "Bypass", 0, 1, 0, nullptr },
    { "delta", "Delta", 0, 1, 0, nullptr },
    { "live", "Live", 0, 1, 0, nullptr },
};

class Lv2BundleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        useBuiltLv2BundleOnly();
        statements = readBundleStatements (builtLv2Bundle());
    }

    /** The port (a blank node) of the plug-in with this symbol, or an empty string. */
    static juce::String portWithSymbol (const juce::String& symbol)
    {
        for (const auto& port : objectsOf (statements, plugin, lv2 ("port")))
            if (objectOf (statements, port, lv2 ("symbol")) == symbol)
                return port;
        return {};
    }

    static inline std::vector<Triple> statements;
};

double number (const juce::String& text) { return text.getDoubleValue(); }
} // namespace

TEST_F (Lv2BundleTest, BundleIsBuiltBesideTheVst3)
{
    EXPECT_TRUE (builtLv2Bundle().isDirectory()) << builtLv2Bundle().getFullPathName();
    EXPECT_EQ (builtLv2Bundle().getFileName(), "VA Saturator.lv2");
    EXPECT_TRUE (builtLv2Binary().existsAsFile());
    for (const auto* file : { "manifest.ttl", "dsp.ttl", "ui.ttl", "units.ttl" })
        EXPECT_TRUE (builtLv2Bundle().getChildFile (file).existsAsFile()) << file;
}

TEST_F (Lv2BundleTest, Lv2lsListsThePluginUri)
{
    juce::String out;
    ASSERT_EQ (runCommand ({ "lv2ls" }, juce::ChildProcess::wantStdOut, out), 0);
    EXPECT_EQ (out.trim(), lv2PluginUri) << "LV2_PATH holds this bundle only";
}

TEST_F (Lv2BundleTest, DeclaresTheTwentyParametersWithNamesRangesDefaultsAndUnits)
{
    const auto writable = objectsOf (statements, plugin, patchWritable);
    EXPECT_EQ (writable.size(), (int) std::size (expectedParameters));

    for (const auto& p : expectedParameters)
    {
        SCOPED_TRACE (p.id);
        const auto subject = property (p.id);
        EXPECT_TRUE (writable.contains (subject)) << "the host may set it (patch:writable)";
        EXPECT_TRUE (objectsOf (statements, subject, rdfType).contains (lv2 ("Parameter")));
        EXPECT_EQ (objectOf (statements, subject, rdfsLabel), p.name);
        EXPECT_EQ (number (objectOf (statements, subject, lv2 ("minimum"))), p.minimum);
        EXPECT_EQ (number (objectOf (statements, subject, lv2 ("maximum"))), p.maximum);
        EXPECT_EQ (number (objectOf (statements, subject, lv2 ("default"))), p.defaultValue);
        EXPECT_EQ (objectOf (statements, subject, unitsUnit), p.unit != nullptr ? juce::String (p.unit) : juce::String());
    }
}

TEST_F (Lv2BundleTest, SwitchesAreTogglesAndTheShapeNamesItsCurves)
{
    for (const auto* id : { "h2on", "h3on", "h4on", "h5on", "h6on", "gainMatch", "bypass", "delta", "live" })
        EXPECT_TRUE (objectsOf (statements, property (id), lv2 ("portProperty")).contains (lv2 ("toggled"))) << id;

    juce::StringArray curves;
    for (const auto& point : objectsOf (statements, property ("shape"), lv2 ("scalePoint")))
        curves.add (objectOf (statements, point, rdfsLabel) + "="
                    + objectOf (statements, point, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>"));
    curves.sort (false);
    EXPECT_EQ (curves.joinIntoString (", "), "Hard=2, Soft=0, Warm=1");
}

TEST_F (Lv2BundleTest, ReportsItsLatencyThroughADesignatedOutputPort)
{
    const auto port = portWithSymbol ("latency");
    ASSERT_TRUE (port.isNotEmpty());
    EXPECT_EQ (objectOf (statements, port, lv2 ("designation")), lv2 ("latency"));
    const auto types = objectsOf (statements, port, rdfType);
    EXPECT_TRUE (types.contains (lv2 ("OutputPort")) && types.contains (lv2 ("ControlPort")));
    EXPECT_TRUE (objectsOf (statements, port, lv2 ("portProperty")).contains (lv2 ("reportsLatency")));
}

TEST_F (Lv2BundleTest, OffersTheHostBypassAsTheEnabledDesignation)
{
    // LV2 hosts bypass a plug-in through its lv2:enabled port; the wrapper turns that port into the
    // plug-in's own bypass parameter, so a host's bypass gets the latency-aligned crossfade.
    const auto port = portWithSymbol ("enabled");
    ASSERT_TRUE (port.isNotEmpty());
    EXPECT_EQ (objectOf (statements, port, lv2 ("designation")), lv2 ("enabled"));
    EXPECT_EQ (number (objectOf (statements, port, lv2 ("default"))), 1.0);
    EXPECT_TRUE (objectsOf (statements, port, lv2 ("portProperty")).contains (lv2 ("toggled")));
}

TEST_F (Lv2BundleTest, HasAStereoPairInAndOutAsItsMainBuses)
{
    // An LV2 plug-in has a fixed set of ports: the default stereo layout. Hosts feed a mono track
    // to both inputs (Ardour and Carla do so by themselves) and the plug-in runs in stereo.
    const juce::String left = "<http://lv2plug.in/ns/ext/port-groups#left>";
    const juce::String right = "<http://lv2plug.in/ns/ext/port-groups#right>";
    struct Expected
    {
        const char* symbol;
        const char* direction;
        juce::String designation;
    };
    for (const auto& e : { Expected { "audio_in_1", "InputPort", left }, Expected { "audio_in_2", "InputPort", right },
                           Expected { "audio_out_1", "OutputPort", left }, Expected { "audio_out_2", "OutputPort", right } })
    {
        SCOPED_TRACE (e.symbol);
        const auto port = portWithSymbol (e.symbol);
        ASSERT_TRUE (port.isNotEmpty());
        const auto types = objectsOf (statements, port, rdfType);
        EXPECT_TRUE (types.contains (lv2 ("AudioPort")) && types.contains (lv2 (e.direction)));
        EXPECT_EQ (objectOf (statements, port, lv2 ("designation")), e.designation);
    }

    int audioPorts = 0;
    for (const auto& port : objectsOf (statements, plugin, lv2 ("port")))
        audioPorts += objectsOf (statements, port, rdfType).contains (lv2 ("AudioPort")) ? 1 : 0;
    EXPECT_EQ (audioPorts, 4);
}

TEST_F (Lv2BundleTest, Lv2infoReadsTheUnitsAndShowsTheMakerAndTheDefaultProgram)
{
    // lilv follows the manifest's rdfs:seeAlso to the units; lv2info lists every file it read for
    // the plug-in, the maker, the latency port and the presets (the one program by its name, and
    // the factory presets).
    juce::String out;
    ASSERT_EQ (runCommand ({ "lv2info", lv2PluginUri }, juce::ChildProcess::wantStdOut, out), 0);
    const auto lines = juce::StringArray::fromLines (out);
    const auto field = [&lines] (const char* name)
    {
        for (const auto& line : lines)
            if (line.trim().startsWith (name))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };
    EXPECT_TRUE (out.contains ("/units.ttl")) << out;
    EXPECT_EQ (field ("Name:"), "VA Saturator");
    EXPECT_EQ (field ("Author:"), "Veltro Audio");
    EXPECT_EQ (field ("Author Homepage:"), "https://veltro.audio");
    EXPECT_EQ (field ("Author Email:"), juce::String()) << "no e-mail is given; an empty one reads as the file's own path";
    EXPECT_TRUE (field ("Has latency:").startsWith ("yes")) << out;
    // The program is listed among the presets (the factory presets follow it, in no fixed order).
    juce::StringArray presets;
    for (int i = lines.indexOf ("\tPresets: ") + 1; i > 0 && i < lines.size() && lines[i].trim().isNotEmpty(); ++i)
        presets.add (lines[i].trim());
    EXPECT_TRUE (presets.contains ("Default")) << out;
}
