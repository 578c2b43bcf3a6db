#include "HostProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <filesystem>
#include <regex>

namespace host_testing
{
juce::File renderTool() { return juce::File (VA_RENDER_PATH); }
juce::File builtBundle() { return juce::File (VA_BUNDLE_PATH); }

int runTool (const juce::StringArray& arguments, int streamFlags, juce::String& captured)
{
    juce::StringArray command { renderTool().getFullPathName() };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, streamFlags))
    {
        ADD_FAILURE() << "cannot start " << command.joinIntoString (" ");
        return -1;
    }
    captured = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000))
    {
        ADD_FAILURE() << "va-render did not finish: " << command.joinIntoString (" ");
        process.kill();
        return -1;
    }
    return (int) process.getExitCode();
}

Run runForOutput (const juce::StringArray& arguments)
{
    Run run;
    run.exitCode = runTool (arguments, juce::ChildProcess::wantStdOut, run.out);
    return run;
}

Run runForErrors (const juce::StringArray& arguments)
{
    Run run;
    run.exitCode = runTool (arguments, juce::ChildProcess::wantStdErr, run.err);
    return run;
}

juce::StringArray InfoReport::row (const juce::String& id) const
{
    for (const auto& cells : rows)
        if (cells[0] == id)
            return cells;
    return {};
}

InfoReport parseInfo (const juce::String& text)
{
    InfoReport report;
    bool inTable = false;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.trim().isEmpty())
            continue;
        if (! inTable && line.startsWith ("ID "))
        {
            inTable = true;
            continue;
        }
        if (inTable)
        {
            const std::string utf8 = line.trim().toStdString();
            const std::regex gap ("  +");
            juce::StringArray cells;
            for (std::sregex_token_iterator it (utf8.begin(), utf8.end(), gap, -1), end; it != end; ++it)
                cells.add (juce::String (it->str()));
            report.rows.push_back (cells);
        }
        else if (line.containsChar (':'))
        {
            report.fields[line.upToFirstOccurrenceOf (":", false, false).trim()] =
                line.fromFirstOccurrenceOf (":", false, false).trim();
        }
    }
    return report;
}

std::unique_ptr<juce::XmlElement> readHostState (const juce::File& stateFile)
{
    juce::MemoryBlock saved;
    if (! stateFile.loadFileAsData (saved))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
}

bool componentState (const juce::XmlElement& hostState, juce::MemoryBlock& bytes)
{
    const auto* component = hostState.getChildByName ("IComponent");
    return component != nullptr && bytes.fromBase64Encoding (component->getAllSubText()) && bytes.getSize() >= 8
           && std::memcmp (bytes.getData(), "VC2!", 4) == 0;
}

ScratchFolder::ScratchFolder()
    : root (juce::File (std::filesystem::temp_directory_path().string()).getNonexistentChildFile ("va-host-test", ""))
{
    root.createDirectory();
}

ScratchFolder::~ScratchFolder() { root.deleteRecursively(); }

juce::StringArray ScratchFolder::contents() const
{
    // Hidden files count too: a failed run must not leave its temporary file behind.
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (root));
    names.sort (false);
    return names;
}
} // namespace host_testing
