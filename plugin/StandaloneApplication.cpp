// The Standalone's application: JUCE's own (juce_StandaloneFilterApp.cpp in JUCE 7.0.5), with one
// difference. JUCE's Standalone mutes its input at every start (the setting it saves defaults to
// muted) and shows its feedback warning, against a microphone feeding the speakers it is heard
// through. Through a JACK server nothing reaches the plug-in's input unless the user connects it,
// so there is nothing to guard against: on a JACK device the input starts unmuted. ALSA and every
// other device keep the guard, and the user's mute button works for the rest of the run.
// Compiled into the Standalone only, which is built with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
    class StandaloneApplication : public juce::JUCEApplication
    {
    public:
        StandaloneApplication()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.folderName = "~/.config";
            settings.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
            window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings.getUserSettings(),
                                                                     false, juce::String(), nullptr,
                                                                     juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
            if (auto* holder = window->getPluginHolder())
                if (auto* device = holder->deviceManager.getCurrentAudioDevice(); device != nullptr && device->getTypeName() == "JACK")
                    holder->getMuteInputValue().setValue (false);

            window->setVisible (true);
        }

        void shutdown() override
        {
            window = nullptr;
            settings.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (window != nullptr)
                window->pluginHolder->savePluginState();

            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, []
                {
                    if (auto* application = juce::JUCEApplicationBase::getInstance())
                        application->systemRequestedQuit();
                });
            }
            else
            {
                quit();
            }
        }

    private:
        juce::ApplicationProperties settings;
        std::unique_ptr<juce::StandaloneFilterWindow> window;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApplication();
}
