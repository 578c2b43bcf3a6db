#include "SpawnedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace host_testing
{
SpawnedProgram::~SpawnedProgram()
{
    if (started() && ! ended)
        stop (SIGTERM, 5000);
}

bool SpawnedProgram::start (const juce::StringArray& command, const juce::File& log,
                            const juce::StringPairArray& environment)
{
    jassert (! started());
    logFile = log;

    std::vector<std::string> arguments;
    for (const auto& item : command)
        arguments.push_back (item.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    // This process's environment, with the given variables replaced or added.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const juce::String variable (*entry);
        if (! environment.containsKey (variable.upToFirstOccurrenceOf ("=", false, false)))
            variables.push_back (*entry);
    }
    for (const auto& key : environment.getAllKeys())
        variables.push_back ((key + "=" + environment[key]).toStdString());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(),
                                        O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = 0;
    ::posix_spawn_file_actions_destroy (&actions);
    return started();
}

bool SpawnedProgram::running()
{
    if (! started() || ended)
        return false;
    if (::waitpid (pid, &status, WNOHANG) == pid)
        ended = true;
    return ! ended;
}

int SpawnedProgram::stop (int signal, int timeoutMs)
{
    if (! started())
        return -1;

    if (running())
    {
        ::kill (pid, signal);
        for (int waited = 0; waited < timeoutMs && running(); waited += 20)
            juce::Thread::sleep (20);
        if (! ended)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            ended = true;
            return -1;
        }
    }
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
}
} // namespace host_testing
