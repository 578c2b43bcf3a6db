// The LV2 description tool's Turtle, read back by serdi (the LV2 libraries' own Turtle reader):
// parameter IRIs exactly as the framework's LV2 wrapper writes them, whatever the ID, and unit
// labels that come back as written, whatever they hold, with a '%' that hosts print as itself.
#include "HostProcess.h"
#include "Lv2Bundle.h"

#include "tools/lv2ttl/Lv2Turtle.h"

#include <gtest/gtest.h>

using namespace host_testing;

TEST (Lv2Turtle, AwkwardIdsAndLabelsComeBackAsWritten)
{
    const juce::String uri = "https://example.com/plugin";
    struct Case
    {
        const char* what;
        juce::String id, label;
        juce::String localName; // the wrapper's: URL-escaped, then each non-name character '_'
    };
    const Case cases[] = {
        { "plain", "drive", "dB FS", "drive" },
        { "digits after the start", "h2on", "steps", "h2on" },
        { "a space", "in gain", "x", "in_20gain" },
        { "a leading digit", "2nd", "x", "_nd" },
        { "URL-legal but no name characters", "a.b~c", "x", "a_b_c" },
        { "a hyphen and an underscore", "x-y_z", "x", "x-y_z" },
        { "not ASCII", juce::String::fromUTF8 ("\xc3\xbc" "ber"), "x", "_C3_BCber" },
        { "a percent sign", "50%", "% FS", "_0_25" },
        { "quotes and a backslash", "q\"\\", "say \"a\\b\"", "q_22_5C" },
        { "a line break and a tab", "tab", "two\nlines\tand tab", "tab" },
        { "a control character", "ctl", juce::String ("bell") + juce::String::charToString (7), "ctl" },
    };

    std::vector<lv2ttl::ParameterUnit> parameters;
    for (const auto& c : cases)
        parameters.push_back ({ c.id, c.label });

    ScratchFolder scratch;
    ASSERT_TRUE (scratch.file ("units.ttl").replaceWithText (lv2ttl::unitsTurtle (parameters, uri), false, false, "\n"));
    const auto statements = readBundleStatements (scratch.folder());

    const juce::String unitsNs = "http://lv2plug.in/ns/extensions/units#";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto subject = "<" + uri + ":" + c.localName + ">";
        EXPECT_EQ (lv2ttl::parameterLocalName (c.id), c.localName);
        const auto unit = objectOf (statements, subject, "<" + unitsNs + "unit>");
        ASSERT_TRUE (unit.startsWith ("_:")) << "a unit described in place, on the wrapper's IRI " << subject;
        EXPECT_EQ (objectOf (statements, unit, "<http://www.w3.org/2000/01/rdf-schema#label>"), c.label);
        EXPECT_EQ (objectOf (statements, unit, "<" + unitsNs + "symbol>"), c.label);
        EXPECT_EQ (objectOf (statements, unit, "<" + unitsNs + "render>"), "%f " + c.label.replace ("%", "%%"));
    }
}

TEST (Lv2Turtle, TheBundlesUnitsSitOnTheWrappersOwnIris)
{
    // Every unit statement of the built bundle's units.ttl is about a parameter that the wrapper
    // declared in dsp.ttl under that very IRI.
    const auto statements = readBundleStatements (builtLv2Bundle());
    int units = 0;
    for (const auto& t : statements)
    {
        if (t.predicate != "<http://lv2plug.in/ns/extensions/units#unit>" || ! t.subject.startsWith ("<" + juce::String (lv2PluginUri) + ":"))
            continue; // the ports' units are the wrapper's own
        ++units;
        EXPECT_EQ (objectOf (statements, t.subject, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"),
                   "<http://lv2plug.in/ns/lv2core#Parameter>")
            << t.subject;
    }
    EXPECT_EQ (units, 10) << "the ten float parameters, in % or dB";
}
