/*
 * Checks the palettes and the drawing of the shared look, mostly by painting into an image and
 * comparing single pixels with expected colours. Controls are either rendered whole through
 * gui_test::render or drawn by calling the look's functions directly on a Canvas. Expected colours
 * come from the palette in use, and translucent ones are first blended with what lies beneath by
 * over. Several tests run for the light and the dark theme, and setDark has to come before the
 * drawing because the colours are read from look.palette.
 */
#include "family/gui/FamilyLookAndFeel.h"
#include "family/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using gui_test::colourNear;
using gui_test::over;

namespace
{
// Holds a pointer to a palette member, so one row can check the same field in both variants.
struct PaletteRow
{
    const char* name;
    juce::Colour FamilyPalette::*field;
    juce::uint32 light;
    juce::uint32 dark;
};

// Values are ARGB with alpha in the top byte: overlay is fully transparent in the light variant
// and a faint white, alpha 0x0f, in the dark one. A colour added to FamilyPalette is not tested
// until it has a row here.
const PaletteRow paletteRows[] = {
    { "background", &FamilyPalette::background, 0xfff8f4ec, 0xff1f1d1a },
    { "backgroundLow", &FamilyPalette::backgroundLow, 0xffeee9df, 0xff151412 },
    { "panel", &FamilyPalette::panel, 0xfffdfbf6, 0xff2a2724 },
    { "overlay", &FamilyPalette::overlay, 0x00000000, 0x0fffffff },
    { "text", &FamilyPalette::text, 0xff26231e, 0xffefece6 },
    { "textDim", &FamilyPalette::textDim, 0xff8f897e, 0xff958e83 },
    { "track", &FamilyPalette::track, 0xffe6e0d4, 0xff3b3833 },
    { "accent", &FamilyPalette::accent, 0xffef7d2d, 0xffff9447 },
    { "alert", &FamilyPalette::alert, 0xffd8444f, 0xffff6b7a },
    { "onAccent", &FamilyPalette::onAccent, 0xffffffff, 0xff1f1005 },
    { "thumb", &FamilyPalette::thumb, 0xffffffff, 0xfff2f3f5 },
    { "well", &FamilyPalette::well, 0xffede8de, 0xff1b1a17 },
    { "raised", &FamilyPalette::raised, 0xffffffff, 0xff403c36 },
    { "leaf", &FamilyPalette::leaf, 0xff5f9a48, 0xff86c065 },
};

/** Paints with the look's drawing functions into an image over the palette background. */
struct Canvas
{
    Canvas (int w, int h, const FamilyLookAndFeel& look)
        : background (look.palette.background),
          image (juce::Image::ARGB, w, h, true),
          g (image)
    {
        // Starts from a known colour, so that translucent drawing has a predictable result.
        g.fillAll (background);
    }

    // Coordinates are cut to whole pixels, not rounded: x = 74.7 reads column 74.
    juce::Colour at (float x, float y) const { return image.getPixelAt ((int) x, (int) y); }

    juce::Colour background;
    // Must stay declared before g: members are built in this order, and g draws into this image
    // from its construction on.
    juce::Image image;
    juce::Graphics g;
};
} // namespace

TEST (FamilyPalette, BothVariantsHoldEveryValue)
{
    const auto light = FamilyPalette::light();
    const auto dark = FamilyPalette::dark();
    for (const auto& row : paletteRows)
    {
        // The member access row.field binds more tightly than .*, so this reads the field that the
        // row points to.
        EXPECT_EQ ((light.*row.field).getARGB(), row.light) << row.name;
        EXPECT_EQ ((dark.*row.field).getARGB(), row.dark) << row.name;
    }
    // shadowDepth is a float, not a colour, so it can't have a row in the table.
    EXPECT_FLOAT_EQ (light.shadowDepth, 1.0f);
    EXPECT_FLOAT_EQ (dark.shadowDepth, 3.2f);
}

TEST (FamilyLookAndFeel, StartsLightAndSetsColourIdsForEitherTheme)
{
    FamilyLookAndFeel look;
    EXPECT_FALSE (look.dark);
    EXPECT_EQ (look.palette.accent, FamilyPalette::light().accent);

    // Dark comes first on purpose. The look starts light, so a light pass at the start could
    // succeed even if setDark did nothing; coming second, it proves that every colour id is set
    // back.
    for (const bool dark : { true, false })
    {
        look.setDark (dark);
        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        SCOPED_TRACE (dark ? "dark" : "light");
        EXPECT_EQ (look.dark, dark);
        EXPECT_EQ (look.palette.background, p.background);
        EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId), p.textDim);
        EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (look.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);
        // The cast picks the overload that takes an alpha byte; the float overload expects 0 to 1.
        // 0x40 is 64 of 255, about a quarter.
        EXPECT_EQ (look.findColour (juce::Slider::textBoxHighlightColourId), p.accent.withAlpha ((juce::uint8) 0x40));
        EXPECT_EQ (look.findColour (juce::Label::textColourId), p.textDim);
        EXPECT_EQ (look.findColour (juce::TextEditor::textColourId), p.text);
        EXPECT_EQ (look.findColour (juce::TextEditor::backgroundColourId), p.track);
        EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha ((juce::uint8) 0x4c));
        EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), p.accent);
    }
}

TEST (FamilyLookAndFeel, DarkSliderTextBoxUsesTheDimTextOnNothing)
{
    FamilyLookAndFeel look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 90, 110);
    look.setDark (true);
    // The theme changed after the slider got its look, and setDark knows nothing of this slider.
    // The slider has to be told, so that its text box takes up the new colours.
    slider.sendLookAndFeelChange();

    // Looked up only after the look change, because the slider makes a new text box then and an
    // earlier pointer would dangle. The box is not exposed by the slider, so it is found as the
    // child that is a Label.
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);
    // The literal is the dark textDim from the table above; the light one would be 0xff8f897e.
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xff958e83u);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId).getARGB(), 0xffff9447u);
    slider.setLookAndFeel (nullptr);
}

TEST (FamilyLookAndFeel, FontsAreHelveticaNeueLightOrRegular)
{
    const auto light = familyFont (12.0f, true);
    const auto regular = familyFont (13.0f, false);
    EXPECT_EQ (light.getTypefaceName(), "Helvetica Neue");
    EXPECT_EQ (light.getTypefaceStyle(), "Light");
    EXPECT_FLOAT_EQ (light.getHeight(), 12.0f);
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);

    FamilyLookAndFeel look;
    // The label's own font is left alone, so the light style and the height of 12 come from the
    // look.
    juce::Label label;
    EXPECT_EQ (look.getLabelFont (label).getTypefaceStyle(), "Light");
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 12.0f);
}

TEST (FamilyLookAndFeel, SliderThumbRadius)
{
    FamilyLookAndFeel look;
    struct Case
    {
        juce::Slider::SliderStyle style;
        int width;
        int radius;
    };
    // The rotary rows follow half the width, rounded down and capped at 12: 30 would give 15 and
    // is held at 12, while 23 gives 11.5 and ends at 11. The vertical slider also gets half its
    // width at 20. The horizontal, bar, two-value and three-value rows expect 14 whatever the
    // width, even when the slider is only 10 wide.
    const Case cases[] = {
        { juce::Slider::RotaryHorizontalVerticalDrag, 30, 12 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 20, 10 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 25, 12 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 23, 11 },
        { juce::Slider::LinearVertical, 20, 10 },
        { juce::Slider::LinearHorizontal, 200, 14 },
        { juce::Slider::LinearHorizontal, 10, 14 },
        { juce::Slider::LinearBar, 60, 14 },
        { juce::Slider::TwoValueHorizontal, 60, 14 },
        { juce::Slider::ThreeValueHorizontal, 60, 14 },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        // The height is the same for all cases, so the table says nothing about how the radius
        // depends on it.
        slider.setSize (c.width, 40);
        EXPECT_EQ (look.getSliderThumbRadius (slider), c.radius) << "style " << (int) c.style << " width " << c.width;
    }
}

TEST (FamilyLookAndFeel, TextButtonIsAnAccentPillOrATrackPillWhenDisabled)
{
    for (const bool dark : { false, true })
    {
        FamilyLookAndFeel look;
        look.setDark (dark);
        const auto& p = look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");

        // The parent is there only to be disabled later. It is declared before the button, so the
        // button is destroyed first.
        juce::Component parent;
        juce::TextButton button; // no text: the pixels below are the body only
        parent.setSize (80, 28);
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 80, 28);
        button.setLookAndFeel (&look);

        auto image = gui_test::render (button, p.background);
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), p.accent));
        EXPECT_TRUE (colourNear (image.getPixelAt (0, 14), p.background)); // outside the (1, 1) inset

        {
            juce::Graphics g (image);
            // Called directly, as no mouse is at hand to press the button. The last two arguments
            // are highlighted and down, so this is the pressed state and the next call the hovered
            // one. The empty colour is passed where JUCE hands over the button's own colour; the
            // accent is expected all the same, so the look must take its colours from the palette.
            look.drawButtonBackground (g, button, {}, false, true);
        }
        // Painted over the earlier body, yet compared without blending: the pill has to be opaque.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), p.accent.darker (0.2f)));
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, button, {}, true, false);
        }
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), p.accent.brighter (0.1f)));

        parent.setEnabled (false); // a disabled parent disables the button too
        image = gui_test::render (button, p.background);
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), p.track));
        button.setLookAndFeel (nullptr);
    }
}

TEST (FamilyLookAndFeel, TinyButtonDrawsWithoutFailing)
{
    FamilyLookAndFeel look;
    juce::TextButton button ("x");
    button.setLookAndFeel (&look);
    // With an inset of one pixel on each side, a 2 x 2 button has no area left for its body, so
    // all four pixels must keep the background, in spite of the text "x".
    button.setBounds (0, 0, 2, 2);
    const auto image = gui_test::render (button, look.palette.background);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_TRUE (colourNear (image.getPixelAt (x, y), look.palette.background));
    button.setLookAndFeel (nullptr);
}

TEST (FamilyLookAndFeel, ToggleButtonShowsItsStateAlsoWhenDisabled)
{
    for (const bool dark : { false, true })
    {
        FamilyLookAndFeel look;
        look.setDark (dark);
        const auto& p = look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");

        juce::ToggleButton toggle;
        toggle.setBounds (0, 0, 80, 28);
        toggle.setLookAndFeel (&look);

        auto image = gui_test::render (toggle, p.background);
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), p.background)) << "off: no fill";

        toggle.setToggleState (true, juce::dontSendNotification);
        image = gui_test::render (toggle, p.background);
        // The fill is translucent: 0x2b is 43 of 255, so about 17 percent accent over the
        // background.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), over (p.background, p.accent.withAlpha ((juce::uint8) 0x2b))));
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 1), p.accent)) << "opaque outline along the top";

        {
            juce::Graphics g (image);
            // Drawn onto the image that already shows the switched-on button, not onto a fresh
            // one.
            look.drawToggleButton (g, toggle, true, false);
        }
        // Hence two blends: the inner over is the 0x2b fill from the first rendering, the outer
        // one the stronger 0x3d fill of the highlighted state on top of it.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14),
                                 over (over (p.background, p.accent.withAlpha ((juce::uint8) 0x2b)),
                                       p.accent.withAlpha ((juce::uint8) 0x3d))));

        toggle.setEnabled (false);
        image = gui_test::render (toggle, p.background);
        // Same tint as when enabled, so a disabled toggle still shows that it is on.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 14), over (p.background, p.accent.withAlpha ((juce::uint8) 0x2b))));
        toggle.setLookAndFeel (nullptr);
    }
}

TEST (FamilyLookAndFeel, LinearSliderFillsFromItsZero)
{
    for (const bool dark : { false, true })
    {
        FamilyLookAndFeel look;
        look.setDark (dark);
        const auto& p = look.palette;
        const auto track = over (p.background, p.track);
        // The filled part is translucent accent lying on the track, not on the background, so it
        // is blended with the track colour. The dark theme uses the higher alpha.
        const auto value = over (track, p.accent.withAlpha ((juce::uint8) (dark ? 0xb2 : 0x8c)));
        SCOPED_TRACE (dark ? "dark" : "light");

        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (0.0, 1.0);
        {
            Canvas c (200, 40, look);
            // The thumb position is given in pixels, 150 of 200, and doesn't come from the
            // slider's value. The slider supplies its range, and with 0 to 1 the zero lies at the
            // left end: x = 60 is filled and x = 175, past the thumb, is bare track. The thumb
            // shows two colours: accent at its centre and the thumb colour 8 pixels to the right.
            look.drawLinearSlider (c.g, 0, 0, 200, 40, 150.0f, 0.0f, 0.0f, slider.getSliderStyle(), slider);
            EXPECT_TRUE (colourNear (c.at (60, 20), value)) << "filled from the left end";
            EXPECT_TRUE (colourNear (c.at (175, 20), track));
            EXPECT_TRUE (colourNear (c.at (150, 20), p.accent)) << "thumb dot";
            EXPECT_TRUE (colourNear (c.at (158, 20), p.thumb)) << "thumb";
        }

        slider.setRange (-1.0, 1.0);
        {
            Canvas c (200, 40, look);
            // Same thumb position as before, only the range differs. Zero now lies at x = 100, so
            // the fill covers 100 to 150: x = 60 turns from filled to bare, and x = 125 is inside.
            look.drawLinearSlider (c.g, 0, 0, 200, 40, 150.0f, 0.0f, 0.0f, slider.getSliderStyle(), slider);
            EXPECT_TRUE (colourNear (c.at (60, 20), track)) << "a bipolar fill starts at the centre";
            EXPECT_TRUE (colourNear (c.at (125, 20), value));
            EXPECT_FALSE (colourNear (c.at (100, 12), c.background)) << "centre tick above the track";
        }
    }
}

TEST (FamilyLookAndFeel, RotaryArcRunsFromZeroToTheValue)
{
    // A 100 x 100 knob: dial area (6, 6, 88, 88), arc radius 42 round (50, 50); the
    // framework's default arc runs from 1.2 pi to 2.8 pi, so the middle is straight up.
    const auto arcPoint = [] (float degrees)
    {
        // Angles count clockwise from straight up: 0 degrees gives (50, 8) and 90 degrees gives
        // (92, 50). The cosine is subtracted because y grows downwards.
        const float a = juce::degreesToRadians (degrees);
        return juce::Point<float> (50.0f + 42.0f * std::sin (a), 50.0f - 42.0f * std::cos (a));
    };

    for (const bool dark : { false, true })
    {
        FamilyLookAndFeel look;
        look.setDark (dark);
        const auto& p = look.palette;
        SCOPED_TRACE (dark ? "dark" : "light");

        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange (-12.0, 12.0);
        // Taken from the slider, so the drawing gets the same arc as in real use: 1.6 pi, which is
        // 288 degrees.
        const auto params = knob.getRotaryParameters();

        struct Case
        {
            float proportion;
            // Angles in degrees for arcPoint, halfway along the filled part and at its mirror
            // image. A value of 360 or more in accentAt means that no accent is expected on the
            // arc.
            float accentAt, trackAt;
        };
        // +6 fills clockwise from the top to 72 degrees, -6 from -72 degrees to the top, 0 fills nothing.
        for (const auto& k : { Case { 0.75f, 36.0f, -36.0f }, Case { 0.25f, -36.0f, 36.0f }, Case { 0.5f, 1000.0f, 36.0f } })
        {
            Canvas c (100, 100, look);
            look.drawRotarySlider (c.g, 0, 0, 100, 100, k.proportion, params.startAngleRadians,
                                   params.endAngleRadians, knob);
            // Skips the centred knob, whose 1000 is a marker and not an angle.
            if (k.accentAt < 360.0f)
            {
                const auto pt = arcPoint (k.accentAt);
                EXPECT_TRUE (colourNear (c.at (pt.x, pt.y), p.accent)) << k.proportion;
            }
            const auto pt = arcPoint (k.trackAt);
            EXPECT_TRUE (colourNear (c.at (pt.x, pt.y), p.track)) << k.proportion;

            // Half the range is straight up and the whole arc spans 288 degrees, so 0.75 puts the
            // dot at 0.25 * 288 = 72 degrees and 0.25 at -72.
            const auto thumb = arcPoint ((k.proportion - 0.5f) * 288.0f);
            EXPECT_TRUE (colourNear (c.at (thumb.x, thumb.y), p.accent)) << "thumb dot at " << k.proportion;
        }
    }
}

TEST (FamilyLookAndFeel, CaptionStaysInItsFourteenPixelBand)
{
    FamilyLookAndFeel look;
    Canvas c (120, 40, look);
    // The area is the full 40 pixels high, so keeping to the top 14 rows is up to drawCaption.
    family::drawCaption (c.g, look, "drive", { 0, 0, 120, 40 });

    // Guards against an empty pass: without it, a caption that draws nothing would satisfy the
    // check below the band.
    bool inkInBand = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
        {
            // An exact comparison rather than colourNear, so even the faintest antialiased edge
            // counts as ink.
            const bool ink = c.image.getPixelAt (x, y) != c.background;
            if (y < 14)
                inkInBand = inkInBand || ink;
            else
                ASSERT_FALSE (ink) << x << "," << y;
        }
    EXPECT_TRUE (inkInBand);
}

TEST (FamilyLookAndFeel, WidgetsWithAnotherLookPaintWithTheLightPalette)
{
    // No look is set here, so the component falls back to the default look, which is not a
    // FamilyLookAndFeel.
    juce::Component plain;
    EXPECT_EQ (family::paletteOf (plain).accent, FamilyPalette::light().accent);

    FamilyLookAndFeel look;
    look.setDark (true);
    plain.setLookAndFeel (&look);
    EXPECT_EQ (family::paletteOf (plain).accent, FamilyPalette::dark().accent);
    // Needed before the end of the test: look is declared after plain and is destroyed first, and
    // a component must not still be using it then.
    plain.setLookAndFeel (nullptr);
}

TEST (FamilyLookAndFeel, ShadowAlphaByte)
{
    // The alpha is rounded to the nearest byte, as cutting off would give 45 and 146 for the two
    // middle values. Values outside 0 to 1 must be clamped before the conversion: 1.5 * 255 is
    // 382.5, which doesn't fit in a byte. The 0.576 is 0.18 times 3.2, the dark palette's
    // shadowDepth.
    EXPECT_EQ (family::shadowColour (-0.1f).getAlpha(), 0);
    EXPECT_EQ (family::shadowColour (0.0f).getAlpha(), 0);
    EXPECT_EQ (family::shadowColour (0.18f).getAlpha(), 46); // 45.9
    EXPECT_EQ (family::shadowColour (0.576f).getAlpha(), 147); // 146.9
    EXPECT_EQ (family::shadowColour (1.0f).getAlpha(), 255);
    EXPECT_EQ (family::shadowColour (1.5f).getAlpha(), 255);
}
