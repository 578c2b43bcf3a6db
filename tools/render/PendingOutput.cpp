#include "tools/render/PendingOutput.h"

namespace vahost
{
Outcome PendingOutput::open (const juce::File& target, const juce::String& what)
{
    targetFile = target;
    description = what;
    const auto fail = [&] (const juce::String& why) { return Outcome::fail (ExitCode::output, why); };
    const auto path = target.getFullPathName();

    if (target.isDirectory())
        return fail ("cannot write the " + what + " " + path + ": it is a folder");
    if (target.getParentDirectory().existsAsFile())
        return fail ("cannot write the " + what + " " + path + ": " + target.getParentDirectory().getFullPathName()
                     + " is a file, not a folder");
    if (! target.getParentDirectory().isDirectory())
        return fail ("cannot write the " + what + " " + path + ": the folder "
                     + target.getParentDirectory().getFullPathName() + " does not exist");
    if (target.existsAsFile() && ! target.hasWriteAccess())
        return fail ("cannot write the " + what + " " + path + ": the file is write-protected");

    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    stream = std::make_unique<juce::FileOutputStream> (temporary->getFile());
    if (stream->failedToOpen())
    {
        const auto why = stream->getStatus().getErrorMessage();
        stream.reset();
        temporary.reset();
        return fail ("cannot write the " + what + " " + path + ": " + why);
    }
    return Outcome::ok();
}

Outcome PendingOutput::commit()
{
    jassert (temporary != nullptr);
    if (stream != nullptr)
    {
        stream->flush();
        const bool ok = stream->getStatus().wasOk();
        stream.reset();
        if (! ok)
            return Outcome::fail (ExitCode::output, "writing the " + description + " "
                                                        + targetFile.getFullPathName() + " failed");
    }

    if (! temporary->overwriteTargetFileWithTemporary())
        return Outcome::fail (ExitCode::output, "cannot move the " + description + " into place at "
                                                    + targetFile.getFullPathName());
    temporary.reset();
    return Outcome::ok();
}

Outcome PendingOutput::writeAndCommit (const juce::MemoryBlock& bytes)
{
    jassert (stream != nullptr);
    if (! stream->write (bytes.getData(), bytes.getSize()))
        return Outcome::fail (ExitCode::output, "writing the " + description + " " + targetFile.getFullPathName() + " failed");
    return commit();
}
} // namespace vahost
