// va_settings_writer: one process of the maker's plug-ins as far as the shared settings file
// goes, for the tests that run several at once. It runs its commands in order:
//
//   set KEY VALUE         a click that stores a preference (writes the shared file at once)
//   loop N ID             N rounds of: set "wID" to the round, then "choice" to "ID:round"
//   print KEY             prints the preference as this process reads it ("absent" if none)
//   touch FILE            creates FILE (tells the test it got here)
//   wait FILE             waits until FILE exists (at most 30 s; exit code 2 after that)
//
// Exit codes: 0 done, 1 bad command line, 2 waited in vain.
#include "family/SharedSettings.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>
#include <thread>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String command (argv[i]);
        const auto argument = [&] (int offset) { return i + offset < argc ? juce::String (argv[i + offset]) : juce::String(); };
        if (command == "set" && i + 2 < argc)
        {
            family::writeSharedSetting (argument (1), argument (2));
            i += 2;
        }
        else if (command == "loop" && i + 2 < argc)
        {
            const int rounds = argument (1).getIntValue();
            const auto id = argument (2);
            for (int round = 0; round < rounds; ++round)
            {
                family::writeSharedSetting ("w" + id, round);
                family::writeSharedSetting ("choice", id + ":" + juce::String (round));
            }
            i += 2;
        }
        else if (command == "print" && i + 1 < argc)
        {
            std::cout << family::readSharedSettings()->getValue (argument (1), "absent") << std::endl;
            i += 1;
        }
        else if (command == "touch" && i + 1 < argc)
        {
            juce::File (argument (1)).create();
            i += 1;
        }
        else if (command == "wait" && i + 1 < argc)
        {
            const juce::File file (argument (1));
            for (int waited = 0; ! file.exists(); waited += 5)
            {
                if (waited > 30000)
                    return 2;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            i += 1;
        }
        else
        {
            std::cerr << "va_settings_writer: bad command " << command << "\n";
            return 1;
        }
    }
    return 0;
}
