#pragma once

#include "tools/render/Outcome.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vahost
{
/** An output file that is written beside its final place under a hidden temporary name and
    moved over the target only when everything succeeded. A run that fails, or a PendingOutput
    destroyed without commit(), leaves the folder as it was. */
class PendingOutput
{
public:
    PendingOutput() = default;

    /** Checks up front that the target can be written (its folder exists, it is not a folder,
        it is not write-protected) and creates the temporary file; describes the file as `what`
        ("output file", "state file") in its message. */
    Outcome open (const juce::File& target, const juce::String& what);

    bool isOpen() const noexcept { return stream != nullptr; }
    const juce::File& target() const noexcept { return targetFile; }

    /** The open stream to the temporary file; the caller may take it over (a format writer does). */
    std::unique_ptr<juce::FileOutputStream>& outputStream() noexcept { return stream; }

    /** Closes the stream if still held and moves the temporary file over the target. */
    Outcome commit();

    /** Writes the bytes to the open stream, then commits. */
    Outcome writeAndCommit (const juce::MemoryBlock& bytes);

private:
    juce::File targetFile;
    juce::String description;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::FileOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (PendingOutput)
};
} // namespace vahost
