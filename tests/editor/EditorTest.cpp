/*
 * Tests the editor that the processor builds through createPalnorEditor. It checks the fixed 900
 * by 520 window of five child regions, the Assets context those children share, and the two views
 * that the processor points at while the editor lives. Each test gets a fresh processor from the
 * fixture and opens editors as unique_ptrs, so resetting one closes it. A state reaches the
 * parameters in two steps: handOverState or loadState raises pendingStateFlag, and a later
 * timerCallback applies it. That callback is called directly or reached by running the message
 * loop.
 */
#include "editor/CreateEditor.h"
#include "editor/DynamicsAudioProcessorEditor.h"

#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "support/ProcessorHarness.h"
#include "ui/Assets.h"
#include "ui/MessageLoop.h"

#include <gtest/gtest.h>

using testing_support::getPlain;
using testing_support::setPlain;

namespace
{
    struct EditorTest : public testing::Test
    {
        // Ownership of the editor passes to the caller, and destroying it closes the editor; the
        // reopening and context tests depend on that. Test-body locals are destroyed before the
        // fixture, so an editor always goes before its processor.
        std::unique_ptr<DynamicsAudioProcessorEditor> openEditor()
        {
            auto* editor = dynamic_cast<DynamicsAudioProcessorEditor*> (processor.createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);
            return std::unique_ptr<DynamicsAudioProcessorEditor> (editor);
        }

        // A fixture member, so each test starts from default parameters and an empty engine.
        DynamicsAudioProcessor processor { createPalnorEditor };
    };

    struct Regions
    {
        // Fields follow the same order as the editor's children, bottom to top.
        juce::Rectangle<int> header, footer, controls, visualization, levelMeter;
    };

    Regions regionsOf (const DynamicsAudioProcessorEditor& e)
    {
        return { e.header.getBounds(), e.footer.getBounds(), e.controls.getBounds(),
                 e.visualization.getBounds(), e.levelMeter.getBounds() };
    }
}

TEST_F (EditorTest, CreateEditorMakesTheFixedSizeWindowWithItsFiveRegions)
{
    auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 520);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (editor->isOpaque());

    using R = juce::Rectangle<int>;
    const auto r = regionsOf (*editor);
    // Header and footer take 56 and 24 of the 520 rows, which leaves the middle band 440 rows tall
    // from row 56. Across it, the meter takes the right 100 columns from 800, controls the left
    // 452, and visualization the 348 between them (800 - 452).
    EXPECT_EQ (r.header, R (0, 0, 900, 56));
    EXPECT_EQ (r.footer, R (0, 496, 900, 24));
    EXPECT_EQ (r.levelMeter, R (800, 56, 100, 440));
    EXPECT_EQ (r.visualization, R (452, 56, 348, 440));
    EXPECT_EQ (r.controls, R (0, 56, 452, 440));

    // z-order, last on top.
    const juce::Component* order[] = { &editor->header, &editor->footer, &editor->controls,
                                       &editor->visualization, &editor->levelMeter };
    // Asserted rather than expected, so the loop below never asks for a child index that does not
    // exist.
    ASSERT_EQ (editor->getNumChildComponents(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (editor->getChildComponent (i), order[i]) << i;
        EXPECT_TRUE (order[i]->isVisible()) << i;
    }
}

TEST_F (EditorTest, RegionsCoverEverySizeWithoutGapsOrOverlaps)
{
    auto editor = openEditor();
    using R = juce::Rectangle<int>;
    // Each row is the expected layout at one size and shows the order of precedence. At 900x40 the
    // header clips to 40 and the rest get zero height. At 900x70 the footer gets the 14 rows left
    // after the header's 56. At 300x200 the meter keeps its 100 columns, visualization gets the
    // remaining 200 and controls nothing. At 80x520 the meter alone fills the width.
    const struct { int w, h; R header, footer, controls, visualization, levelMeter; } sizes[] = {
        { 900, 40, R (0, 0, 900, 40), R (0, 40, 900, 0), R (0, 40, 452, 0), R (452, 40, 348, 0), R (800, 40, 100, 0) },
        { 900, 70, R (0, 0, 900, 56), R (0, 56, 900, 14), R (0, 56, 452, 0), R (452, 56, 348, 0), R (800, 56, 100, 0) },
        { 80, 520, R (0, 0, 80, 56), R (0, 496, 80, 24), R (0, 56, 0, 440), R (0, 56, 0, 440), R (0, 56, 80, 440) },
        { 300, 200, R (0, 0, 300, 56), R (0, 176, 300, 24), R (0, 56, 0, 120), R (0, 56, 200, 120), R (200, 56, 100, 120) },
        { 0, 0, R (), R (), R (), R (), R () },
    };
    for (const auto& s : sizes)
    {
        editor->setBounds (0, 0, s.w, s.h);
        const auto r = regionsOf (*editor);
        EXPECT_EQ (r.header, s.header) << s.w << "x" << s.h;
        EXPECT_EQ (r.footer, s.footer) << s.w << "x" << s.h;
        EXPECT_EQ (r.controls, s.controls) << s.w << "x" << s.h;
        EXPECT_EQ (r.visualization, s.visualization) << s.w << "x" << s.h;
        EXPECT_EQ (r.levelMeter, s.levelMeter) << s.w << "x" << s.h;

        // With no two regions intersecting, a summed area equal to w times h proves the regions
        // tile the window with no gap.
        const R all[] = { r.header, r.footer, r.controls, r.visualization, r.levelMeter };
        int area = 0;
        for (int i = 0; i < 5; ++i)
        {
            area += all[i].getWidth() * all[i].getHeight();
            for (int j = i + 1; j < 5; ++j)
                EXPECT_FALSE (all[i].intersects (all[j])) << i << " and " << j << " at " << s.w << "x" << s.h;
        }
        EXPECT_EQ (area, s.w * s.h);
    }
}

TEST_F (EditorTest, WiresTheSharedContextTheViewsAndTheParameterTree)
{
    auto editor = openEditor();
    const auto& assets = *editor->assets;
    // A new context points back at this processor and its parameter tree, has every slot empty,
    // has slot 0 active and has no state pending.
    EXPECT_EQ (assets.processor, &processor);
    EXPECT_EQ (assets.valueTreeState, &processor.valueTreeState);
    for (const auto& slot : assets.slots)
        EXPECT_TRUE (slot.isEmpty());
    EXPECT_EQ (assets.activeSlot, 0);
    EXPECT_FALSE (assets.pendingStateFlag);

    // Every child shares the editor's one context.
    EXPECT_EQ (editor->header.assets, editor->assets);
    EXPECT_EQ (editor->controls.assets, editor->assets);
    EXPECT_EQ (editor->levelMeter.assets, editor->assets);

    // The processor holds raw pointers to the two meters inside the visualization, and these are
    // cleared when the editor goes.
    EXPECT_EQ (processor.getLoudnessView(), &editor->visualization.loudnessMeter);
    EXPECT_EQ (processor.getWaveView(), &editor->visualization.waveMeter);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 100);

    // A weak_ptr watches the context without keeping it alive, so expiry after the reset shows
    // that nothing outside the editor holds it.
    const std::weak_ptr<Assets> context = editor->assets;
    editor.reset();
    EXPECT_EQ (processor.getLoudnessView(), nullptr);
    EXPECT_EQ (processor.getWaveView(), nullptr);
    EXPECT_TRUE (context.expired()) << "the context dies with the editor";
}

// Opening shows the values and tells the host nothing: a host may have set a value that the
// signal path has not taken yet, and an announcement would send the old one back over it.
TEST_F (EditorTest, OpeningTheEditorSetsAndAnnouncesNoParameter)
{
    // Counts every parameter-change notification sent to listeners while the editor opens.
    struct Announcements : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++count; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int count = 0;
    } announcements;

    // The signal path's value and the parameter disagree, as between a host's change and the
    // block that brings it.
    processor.engine.tubeType = 2.0f;
    // Set before the listener is added, so this change is not counted; the tubeType parameter
    // stays at its default of 0 while the engine holds 2.
    setPlain (processor, ParameterIds::tubeMakeup, 1.0f);
    processor.addListener (&announcements);

    auto editor = openEditor();
    EXPECT_EQ (announcements.count, 0);
    // The engine's 2 must not be copied back into the parameter when the editor opens.
    EXPECT_EQ (getPlain (processor, ParameterIds::tubeType), 0.0f);
    EXPECT_EQ (getPlain (processor, ParameterIds::tubeMakeup), 1.0f);
    processor.removeListener (&announcements);
}

TEST_F (EditorTest, LeavesEveryKeyUnhandled)
{
    auto editor = openEditor();
    for (const auto& key : { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::spaceKey),
                             juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0) })
    {
        // Both overloads return false, so every key passes on to the host.
        EXPECT_FALSE (editor->keyPressed (key, editor.get()));
        EXPECT_FALSE (editor->keyPressed (key));
    }
}

TEST_F (EditorTest, TimerAppliesAPendingStateOnceAndClearsTheFlag)
{
    auto editor = openEditor();
    setPlain (processor, ParameterIds::release, 200.0f);
    // The text captures release at 200; moving the parameter to 50 afterwards makes the restore
    // visible.
    const auto text = PluginState::createStateText (processor.valueTreeState);
    setPlain (processor, ParameterIds::release, 50.0f);

    editor->assets->handOverState (text);
    // One tick applies the text and lowers the flag but keeps the text.
    editor->timerCallback();
    EXPECT_EQ (getPlain (processor, ParameterIds::release), 200.0f);
    EXPECT_FALSE (editor->assets->pendingStateFlag);
    EXPECT_EQ (editor->assets->pendingState, text) << "the text stays in place";

    // The next tick finds the flag cleared and applies nothing.
    setPlain (processor, ParameterIds::release, 300.0f);
    editor->timerCallback();
    EXPECT_EQ (getPlain (processor, ParameterIds::release), 300.0f);
}

TEST_F (EditorTest, TextThatDoesNotParseIsDroppedAndChangesNothing)
{
    auto editor = openEditor();
    setPlain (processor, ParameterIds::release, 123.0f);
    const auto before = PluginState::createStateText (processor.valueTreeState);

    // These are an empty string, plain text and XML cut off before its closing tag; each must
    // clear the flag and leave the serialized state identical.
    for (const auto* bad : { "", "not xml at all", "<zel_palnor><PARAM id=\"release\" value=\"9\"" })
    {
        editor->assets->handOverState (bad);
        editor->timerCallback();
        EXPECT_FALSE (editor->assets->pendingStateFlag) << bad;
        EXPECT_EQ (PluginState::createStateText (processor.valueTreeState), before) << bad;
    }
}

TEST_F (EditorTest, RunningTimerAppliesAHandedOverStateWithinOneTick)
{
    auto editor = openEditor();
    setPlain (processor, ParameterIds::ceiling, -3.0f);
    const auto text = PluginState::createStateText (processor.valueTreeState);
    setPlain (processor, ParameterIds::ceiling, 0.0f);

    // Lets the editor's own 100 ms timer get going. The loop below then polls every 5 ms for up to
    // 2 seconds instead of calling timerCallback directly.
    MessageLoop::runFor (30);
    editor->assets->handOverState (text);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (editor->assets->pendingStateFlag && juce::Time::getMillisecondCounterHiRes() - start < 2000.0)
        MessageLoop::runFor (5);

    EXPECT_FALSE (editor->assets->pendingStateFlag);
    EXPECT_EQ (getPlain (processor, ParameterIds::ceiling), -3.0f);
    // The knob panel's slider follows through its attachment at the panel's next poll.
    for (int waited = 0; waited < 1000 && editor->controls.ceilingSlider.getValue() > -2.9; waited += 5)
        MessageLoop::runFor (5);
    EXPECT_NEAR (editor->controls.ceilingSlider.getValue(), -3.0, 1.0e-4);
}

TEST_F (EditorTest, ReopeningStartsWithAFreshContextAndKeepsTheParameters)
{
    auto editor = openEditor();
    setPlain (processor, ParameterIds::release, 100.0f);
    // The two slot switches leave a pending state that the editor closed on the next line never
    // applies.
    editor->assets->loadState (1);
    setPlain (processor, ParameterIds::release, 400.0f);
    editor->assets->loadState (0);
    ASSERT_TRUE (editor->assets->pendingStateFlag);
    editor.reset();

    auto reopened = openEditor();
    const auto& assets = *reopened->assets;
    for (const auto& slot : assets.slots)
        EXPECT_TRUE (slot.isEmpty());
    EXPECT_EQ (assets.activeSlot, 0);
    EXPECT_FALSE (assets.pendingStateFlag);
    EXPECT_TRUE (assets.pendingState.isEmpty());

    // Release stays at 400 after this tick, so the pending state died with the old context.
    reopened->timerCallback();
    EXPECT_EQ (getPlain (processor, ParameterIds::release), 400.0f) << "nothing carried over";
}

TEST_F (EditorTest, PaintsItsRegionsBackgroundsAndTheMovingMeter)
{
    // The processor is prepared before the editor opens. The buffer is 4800 samples, 0.1 s at 48
    // kHz, of a 1 kHz sine at amplitude 2, about 6 dB over full scale, fed in 512-sample blocks.
    processor.prepareToPlay (48000.0, 512);
    auto editor = openEditor();
    auto loud = testing_support::makeSine (2, 4800, 48000.0, 1000.0, 2.0f);
    testing_support::processInBlocks (processor, loud, 512);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // Each point lies inside one region's background, clear of any text or drawing.
    EXPECT_EQ (image.getPixelAt (450, 10).getARGB(), 0xff222328u);  // header
    EXPECT_EQ (image.getPixelAt (2, 510).getARGB(), 0xff222328u);   // footer, left of its text
    EXPECT_EQ (image.getPixelAt (5, 60).getARGB(), 0xff2e3138u);    // knob panel
    EXPECT_EQ (image.getPixelAt (453, 300).getARGB(), 0xff454954u); // visualization, its border
    EXPECT_EQ (image.getPixelAt (805, 300).getARGB(), 0xff2e3138u); // meter column
    // The limited output stands at full scale: the red top lights are lit.
    EXPECT_EQ (image.getPixelAt (825, 56 + 71).getARGB(), 0xfff02814u);
    EXPECT_EQ (image.getPixelAt (875, 56 + 71).getARGB(), 0xfff02814u);
}
