/*
 * Checks the Controls panel against a real DynamicsAudioProcessor: child layout and z-order, which
 * tube and MAKEUP buttons are lit, two-way slider binding, host notifications and gestures,
 * automation handed over from other threads, slider skew, double-click defaults, drawn colours and
 * locale-independent text. Each test gets a fresh fixture processor and shared Assets, and builds
 * a panel through makeControls. HostNotifications listens to the processor and keeps the values
 * and gesture brackets of one parameter index. lit() reduces the button state to a short string.
 * Tests either call followParameters or run the message loop before they read the panel.
 */
#include "editor/Controls.h"

#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/CommaLocale.h"
#include "support/ProcessorHarness.h"
#include "ui/Assets.h"
#include "ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using testing_support::getPlain;
using testing_support::setPlain;

namespace
{
    // Counts the host notifications of one parameter.
    struct HostNotifications : public juce::AudioProcessorListener
    {
        // Only notifications for this index are recorded, because the processor tells each of its
        // listeners about every parameter.
        explicit HostNotifications (int index) : parameterIndex (index) {}

        // The value arrives normalised to 0..1. For the boolean MAKEUP parameter that equals the
        // plain value, so the MAKEUP test can compare it with 1 and 0.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
        {
            if (index == parameterIndex)
                values.push_back (newValue);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        // Begin appends "(" and end appends ")", so one complete drag yields "()". A missing or
        // doubled end shows up as an unbalanced string.
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (index == parameterIndex)
                gestures += "(";
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index == parameterIndex)
                gestures += ")";
        }

        // Index that the callbacks filter on, taken from the parameter tree by indexOf.
        int parameterIndex;
        // One entry per change notification, in arrival order. Tests compare its size before and
        // after an action.
        std::vector<float> values;
        std::string gestures;
    };

    // The JUCE parameter index, which is what AudioProcessorListener callbacks report.
    int indexOf (DynamicsAudioProcessor& processor, const char* parameterId)
    {
        return processor.valueTreeState.getParameter (parameterId)->getParameterIndex();
    }

    struct ControlsTest : public testing::Test
    {
        std::unique_ptr<Controls> makeControls()
        {
            auto controls = std::make_unique<Controls> (assets, processor, processor.valueTreeState);
            // The editor-sized area that the expected layout rectangles are measured in.
            controls->setBounds (0, 0, 452, 440);
            return controls;
        }

        // "S", "D", "B" for the lit tube button, "-" for none, then "M" if MAKEUP is lit.
        static std::string lit (const Controls& c)
        {
            // Traced: DUAL and MAKEUP lit gives "DM"; no tube button lit and MAKEUP off gives "-";
            // no tube button lit and MAKEUP on gives "-M".
            std::string s;
            s += c.singleButton.highlighted ? "S" : "";
            s += c.dualButton.highlighted ? "D" : "";
            s += c.brokenButton.highlighted ? "B" : "";
            if (s.empty())
                s = "-";
            return s + (c.makeupButton.highlighted ? "M" : "");
        }

        // Calls the button's listener directly instead of simulating a click. On a null listener
        // the ASSERT returns from this helper before the call is made.
        static void press (CaptionButton& button)
        {
            ASSERT_NE (button.listener, nullptr);
            button.listener->buttonPressed (button);
        }

        // A fresh processor per test, so parameter values and listeners never carry over between
        // tests.
        DynamicsAudioProcessor processor;
        std::shared_ptr<Assets> assets = std::make_shared<Assets>();
    };
}

TEST_F (ControlsTest, LaysOutItsSeventeenChildrenAtTheEditorsSize)
{
    auto c = makeControls();
    using R = juce::Rectangle<int>;
    // Tube buttons are 56 wide with a 2-pixel gap: 212, 212+58=270, 270+58=328.
    const std::pair<juce::Component*, R> expected[] = {
        { &c->thresholdLabel, R (24, 24, 60, 20) },   { &c->thresholdSlider, R (24, 44, 60, 372) },
        { &c->ceilingLabel, R (132, 24, 60, 20) },    { &c->ceilingSlider, R (132, 44, 60, 372) },
        { &c->vuMarker, R (79, 44, 58, 372) },
        { &c->singleButton, R (212, 44, 56, 20) },    { &c->dualButton, R (270, 44, 56, 20) },
        { &c->brokenButton, R (328, 44, 56, 20) },
        { &c->activationLabel, R (212, 86, 100, 20) }, { &c->activationSlider, R (212, 106, 100, 120) },
        { &c->makeupButton, R (222, 236, 80, 20) },
        { &c->releaseLabel, R (332, 86, 96, 20) },    { &c->releaseSlider, R (332, 106, 96, 120) },
        { &c->stereoLinkLabel, R (212, 276, 216, 20) }, { &c->stereoLinkSlider, R (212, 296, 216, 40) },
        { &c->peakLinkLabel, R (212, 356, 216, 20) }, { &c->peakLinkSlider, R (212, 376, 216, 40) },
    };
    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " " << bounds.toString();

    // z-order: the labels and sliders first, then MAKEUP, the tube buttons and the scale on top.
    ASSERT_EQ (c->getNumChildComponents(), 17);
    // Spot-checks both ends of the z-order and MAKEUP at index 12, below the three tube buttons
    // and the scale.
    EXPECT_EQ (c->getChildComponent (0), &c->thresholdLabel);
    EXPECT_EQ (c->getChildComponent (12), &c->makeupButton);
    EXPECT_EQ (c->getChildComponent (16), &c->vuMarker);

    // Degenerate: nothing goes negative.
    c->setBounds (0, 0, 30, 30);
    // At 30x30 every child's width times height must stay non-negative, so no rectangle is
    // computed with a negative size.
    for (auto* child : c->getChildren())
        EXPECT_GE (child->getWidth() * child->getHeight(), 0);
}

TEST_F (ControlsTest, StartsWithTheButtonsOfTheCurrentParameters)
{
    // Parameters are set before the panel exists, so the lit state must come from construction
    // alone: type 1 lights DUAL, giving "DM".
    setPlain (processor, ParameterIds::tubeType, 1.0f);
    setPlain (processor, ParameterIds::tubeMakeup, 1.0f);
    auto c = makeControls();
    EXPECT_EQ (lit (*c), "DM");

    // Type 4 has no button, so none is lit.
    setPlain (processor, ParameterIds::tubeType, 4.0f);
    setPlain (processor, ParameterIds::tubeMakeup, 0.0f);
    auto other = makeControls();
    EXPECT_EQ (lit (*other), "-");
}

TEST_F (ControlsTest, TubeButtonsActAsARadioGroupAndNotifyTheHost)
{
    auto c = makeControls();
    HostNotifications notifications (indexOf (processor, ParameterIds::tubeType));
    processor.addListener (&notifications);

    const struct { CaptionButton* button; float type; const char* lit; } presses[] = {
        { &c->dualButton, 1.0f, "D" }, { &c->brokenButton, 2.0f, "B" },
        { &c->brokenButton, 2.0f, "B" }, // pressing the lit one sets it again
        { &c->singleButton, 0.0f, "S" },
    };
    for (const auto& p : presses)
    {
        // Counted per press, so pressing the already lit BROKEN button must still reach the host
        // exactly once.
        const auto before = notifications.values.size();
        press (*p.button);
        EXPECT_EQ (getPlain (processor, ParameterIds::tubeType), p.type);
        // The engine's atomic tube type changes at once on the message thread, not only the
        // parameter.
        EXPECT_EQ (processor.engine.tubeType.load(), p.type);
        EXPECT_EQ (lit (*c), p.lit);
        EXPECT_EQ (notifications.values.size(), before + 1) << "the host hears every press";
    }
    processor.removeListener (&notifications);
}

TEST_F (ControlsTest, MakeupTogglesItsParameterAndTheButtonFollows)
{
    auto c = makeControls();
    HostNotifications notifications (indexOf (processor, ParameterIds::tubeMakeup));
    processor.addListener (&notifications);

    press (c->makeupButton);
    EXPECT_EQ (getPlain (processor, ParameterIds::tubeMakeup), 1.0f);
    EXPECT_EQ (lit (*c), "SM");
    press (c->makeupButton);
    EXPECT_EQ (getPlain (processor, ParameterIds::tubeMakeup), 0.0f);
    EXPECT_EQ (lit (*c), "S");
    EXPECT_EQ (notifications.values, (std::vector<float> { 1.0f, 0.0f }));

    processor.removeListener (&notifications);
}

TEST_F (ControlsTest, ParameterChangesOnTheMessageThreadMoveTheButtonsWhenThePanelFollows)
{
    auto c = makeControls();
    // Type 3 has no button and a release change touches no button; both must leave the lit set as
    // it was.
    const struct { const char* id; float value; const char* lit; } changes[] = {
        { ParameterIds::tubeType, 2.0f, "B" },
        { ParameterIds::tubeType, 3.0f, "B" },  // no button for type 3: the lit one stays
        { ParameterIds::tubeMakeup, 1.0f, "BM" },
        { ParameterIds::tubeType, 1.0f, "DM" },
        { ParameterIds::release, 500.0f, "DM" },
        { ParameterIds::tubeMakeup, 0.0f, "D" },
    };
    for (const auto& change : changes)
    {
        setPlain (processor, change.id, change.value);
        // The panel picks up message-thread changes only when it follows the parameters.
        c->followParameters();
        EXPECT_EQ (lit (*c), change.lit) << change.id << " = " << change.value;
    }
}

TEST_F (ControlsTest, AutomationFromAnotherThreadReachesTheButtonsOnTheMessageThread)
{
    auto c = makeControls();
    c->followParameters();

    const auto automate = [this] (const char* id, float value)
    {
        // Setting the value on a short-lived thread and joining it makes the change arrive off the
        // message thread, before anything follows it.
        std::thread automation ([&] { setPlain (processor, id, value); });
        automation.join();
    };

    automate (ParameterIds::tubeType, 2.0f);
    automate (ParameterIds::tubeMakeup, 1.0f);
    // The engine already has type 2 while the buttons still show the default "S".
    EXPECT_EQ (lit (*c), "S") << "no button is touched off the message thread";
    EXPECT_EQ (processor.engine.tubeType.load(), 2.0f);

    c->followParameters();
    EXPECT_EQ (lit (*c), "BM");
    EXPECT_EQ (getPlain (processor, ParameterIds::tubeType), 2.0f);

    // Several changes before the message thread gets there: it follows the latest value.
    automate (ParameterIds::tubeType, 0.0f);
    automate (ParameterIds::tubeType, 1.0f);
    automate (ParameterIds::tubeType, 3.0f);
    // After 0, 1 and 3 only the latest value counts; 3 has no button, so BROKEN stays lit from
    // before.
    c->followParameters();
    EXPECT_EQ (lit (*c), "BM") << "type 3 has no button";

    automate (ParameterIds::tubeType, 1.0f);
    // A change made on the message thread after the automation wins over it.
    press (c->singleButton);
    c->followParameters();
    EXPECT_EQ (lit (*c), "SM");
    EXPECT_EQ (getPlain (processor, ParameterIds::tubeType), 0.0f);

    // The panel's own timer does the following when nobody calls it, for sliders too.
    automate (ParameterIds::tubeType, 2.0f);
    automate (ParameterIds::ceiling, -3.0f);
    // 300 ms of message loop lets the panel's own timer follow both the tube type and the ceiling
    // slider.
    MessageLoop::runFor (300);
    EXPECT_EQ (lit (*c), "BM");
    EXPECT_NEAR (c->ceilingSlider.getValue(), -3.0, 1.0e-4);
}

TEST_F (ControlsTest, ClosedPanelNoLongerListens)
{
    auto c = makeControls();
    // This change leaves a hand-over queued for the panel, which is destroyed before the queue
    // runs.
    std::thread automation ([&] { setPlain (processor, ParameterIds::tubeType, 2.0f); });
    automation.join();
    c.reset();

    // Neither the pending hand-over nor later changes reach the destroyed panel.
    MessageLoop::dispatchPending();
    setPlain (processor, ParameterIds::tubeType, 1.0f);
    std::thread later ([&] { setPlain (processor, ParameterIds::tubeMakeup, 1.0f); });
    later.join();
    MessageLoop::dispatchPending();
    // The message-thread change still reaches the engine after the panel is gone.
    EXPECT_EQ (processor.engine.tubeType.load(), 1.0f);
}

TEST_F (ControlsTest, SlidersFollowTheirParametersBothWays)
{
    auto c = makeControls();
    const std::pair<juce::Slider*, const char*> bindings[] = {
        { &c->thresholdSlider, ParameterIds::threshold }, { &c->ceilingSlider, ParameterIds::ceiling },
        { &c->activationSlider, ParameterIds::activation }, { &c->releaseSlider, ParameterIds::release },
        { &c->peakLinkSlider, ParameterIds::peakLink }, { &c->stereoLinkSlider, ParameterIds::stereoLink },
    };
    for (const auto& [slider, id] : bindings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        // Mapping 0.25 through each parameter's own range gives a legal plain value for all six
        // sliders.
        const auto value = parameter->convertFrom0to1 (0.25f);
        setPlain (processor, id, value);
        c->followParameters();
        EXPECT_NEAR (slider->getValue(), value, 1.0e-4) << id;

        // Synchronous notification makes the slider write its parameter before the check reads it.
        slider->setValue (parameter->convertFrom0to1 (0.75f), juce::sendNotificationSync);
        EXPECT_NEAR (getPlain (processor, id), parameter->convertFrom0to1 (0.75f), 1.0e-4) << id;
    }

    // The text box speaks the parameter's text and takes it back.
    EXPECT_EQ (c->releaseSlider.getTextFromValue (120.0), "120 ms");
    EXPECT_NEAR (c->releaseSlider.getValueFromText ("120 ms"), 120.0, 1.0e-4);
}

TEST_F (ControlsTest, DraggingASliderIsOneHostGestureAndOneUndoStep)
{
    auto c = makeControls();
    HostNotifications notifications (indexOf (processor, ParameterIds::stereoLink));
    processor.addListener (&notifications);

    auto& slider = c->stereoLinkSlider;
    // Synthetic left-button events from the main mouse source drive the slider's own handlers, as
    // a real drag would.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto mouse = [&] (float x, int clicks)
    {
        const juce::Point<float> at (x, (float) slider.getHeight() / 2.0f);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, at, now, clicks, false);
    };
    // Down, two drags, up: the host must see exactly one begin and one end around all the moves.
    slider.mouseDown (mouse (10.0f, 1));
    slider.mouseDrag (mouse (40.0f, 1));
    slider.mouseDrag (mouse (70.0f, 1));
    slider.mouseUp (mouse (70.0f, 1));

    EXPECT_EQ (notifications.gestures, "()");
    // Each drag moves the value, so at least two notifications are expected.
    EXPECT_GE (notifications.values.size(), 2u);
    const auto dragged = getPlain (processor, ParameterIds::stereoLink);
    // 80 is the stereo link default, which the undo below must bring back.
    EXPECT_NE (dragged, 80.0f);
    EXPECT_NEAR (slider.getValue(), dragged, 1.0e-4);

    // The parameter tree records the change when its own timer runs; one undo takes it all back.
    MessageLoop::runFor (700);
    processor.undoManager.undo();
    EXPECT_EQ (getPlain (processor, ParameterIds::stereoLink), 80.0f);
    processor.removeListener (&notifications);
}

TEST_F (ControlsTest, KnobsPutOneHundredAndOneHundredSixtyAtMidTravelWhileTheOthersStayLinear)
{
    auto c = makeControls();
    // The activation knob's skew puts 100 at mid travel, 10 at a quarter and about 384.559 at
    // three quarters.
    EXPECT_NEAR (c->activationSlider.proportionOfLengthToValue (0.5), 100.0, 1.0e-6);
    EXPECT_NEAR (c->activationSlider.proportionOfLengthToValue (0.25), 10.0, 1.0e-6);
    EXPECT_NEAR (c->activationSlider.proportionOfLengthToValue (0.75), 384.559, 1.0e-3);
    EXPECT_NEAR (c->releaseSlider.proportionOfLengthToValue (0.5), 160.0, 1.0e-6);
    EXPECT_NEAR (c->thresholdSlider.proportionOfLengthToValue (0.5), -4.5, 1.0e-6);
    EXPECT_NEAR (c->stereoLinkSlider.proportionOfLengthToValue (0.5), 50.0, 1.0e-6);

    // The parameters themselves stay linear for the host.
    auto* activation = processor.valueTreeState.getParameter (ParameterIds::activation);
    // The host's linear mapping puts 500 at 0.5, yet setting the slider to 100 stores exactly 100.
    EXPECT_NEAR (activation->convertFrom0to1 (0.5f), 500.0f, 1.0e-3f);
    c->activationSlider.setValue (100.0, juce::sendNotificationSync);
    EXPECT_NEAR (getPlain (processor, ParameterIds::activation), 100.0f, 1.0e-3f);
}

TEST_F (ControlsTest, DoubleClickReturnsASliderToItsDefault)
{
    auto c = makeControls();
    const struct { juce::Slider* slider; const char* id; float moved, defaultValue; } cases[] = {
        { &c->releaseSlider, ParameterIds::release, 300.0f, 50.0f },
        { &c->stereoLinkSlider, ParameterIds::stereoLink, 10.0f, 80.0f },
        { &c->thresholdSlider, ParameterIds::threshold, -6.0f, 0.0f },
    };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& k : cases)
    {
        setPlain (processor, k.id, k.moved);
        c->followParameters();
        const juce::Point<float> centre = k.slider->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // Two clicks with no modifier keys; a double click must reset the parameter, not only the
        // slider.
        const juce::MouseEvent doubleClick (source, centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                            k.slider, k.slider, now, centre, now, 2, false);
        k.slider->mouseDoubleClick (doubleClick);
        EXPECT_NEAR (getPlain (processor, k.id), k.defaultValue, 1.0e-4f) << k.id;
    }
}

TEST_F (ControlsTest, DrawsLitButtonsInTheirColoursOverTheDarkSlatePanel)
{
    auto c = makeControls();
    press (c->dualButton);
    press (c->makeupButton);
    const auto image = c->createComponentSnapshot (c->getLocalBounds());

    // Each probe sits 2 pixels inside a top-left corner: panel (2,2), SINGLE at 212+2, DUAL at
    // 270+2, MAKEUP at 222+2 and 236+2.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff2e3138u);     // panel
    EXPECT_EQ (image.getPixelAt (214, 46).getARGB(), 0xff222328u);  // SINGLE, unlit
    EXPECT_EQ (image.getPixelAt (272, 46).getARGB(), 0xffeb5018u);  // DUAL, lit
    EXPECT_EQ (image.getPixelAt (224, 238).getARGB(), 0xffba60c0u); // MAKEUP, lit

    // Threshold 0 dB: its pointer faces the scale from the left, the ceiling's from the right.
    const auto zeroY = c->thresholdSlider.getY()
                       + (int) c->thresholdSlider.getPositionOfValue (0.0);
    // 24+30 is the centre column of the 60-wide threshold slider; 132+26 is 4 pixels left of the
    // ceiling slider's centre.
    EXPECT_EQ (image.getPixelAt (24 + 30, zeroY).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (132 + 26, zeroY).getARGB(), 0xffffffffu);
}

TEST_F (ControlsTest, TextBoxesWriteAPointAndTakeAPointOrACommaWhateverTheHostsLocale)
{
    // A comma-decimal locale is in force for the whole test, as a host might set it.
    const testing_support::ScopedCommaLocale commaLocale;
    auto c = makeControls();
    // Typed text may use a comma decimal and even point thousands grouping ("1.000,0"), while
    // written text always uses a point.
    const struct { juce::Slider* slider; double value; const char* text; const char* typed; } cases[] = {
        { &c->releaseSlider, 12.3, "12.3 ms", "12,3 ms" },
        { &c->releaseSlider, 1000.0, "1000 ms", "1.000,0 ms" },
        { &c->thresholdSlider, -3.2, "-3.2 db", "-3,2" },
        { &c->activationSlider, 1000.0, "1000.0", "1000,0" },
        { &c->stereoLinkSlider, 55.5, "55.5 %", "55,5 %" },
    };
    // Inside the loop c names the case, not the panel; after the loop it names the panel again.
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.slider->getTextFromValue (c.value), c.text);
        EXPECT_NEAR (c.slider->getValueFromText (c.text), c.value, 1.0e-4) << c.text;
        EXPECT_NEAR (c.slider->getValueFromText (c.typed), c.value, 1.0e-4) << c.typed;
    }

    // A typed text that is no number leaves the knob where it was.
    c->releaseSlider.setValue (80.0, juce::sendNotificationSync);
    // Text that is not a number yields the slider's current value, 80, so the knob does not move.
    EXPECT_NEAR (c->releaseSlider.getValueFromText ("fast"), 80.0, 1.0e-4);
}
