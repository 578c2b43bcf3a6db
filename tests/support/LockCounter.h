#pragma once

#include <cstddef>

namespace testing_support
{
/** Counts the locks and waits the calling thread enters while an instance is
    alive: pthread mutexes (lock, trylock, timed and clock locks), read-write
    locks (read and write, with their try and timed forms), spin locks,
    semaphores (wait, trywait, timed and clock waits) and condition variables
    (wait, timed and clock waits). A failed try counts too: it was still an
    attempt to lock. Other threads are never counted. What std::mutex,
    std::shared_mutex, std::condition_variable and juce::CriticalSection,
    juce::WaitableEvent use all lands here; lock-free spinning on atomics
    (juce::SpinLock without contention) does not.

    In a plain build these C functions are defined in the test program and pass
    each call on to the C library's own (found with dlsym (RTLD_NEXT)). Under
    AddressSanitizer or ThreadSanitizer the sanitizer intercepts the same
    functions, so nothing is replaced and countsLocks() is false. */
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    std::size_t count() const;

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

private:
    std::size_t startCount;
    bool wasActive;
};

/** True when locks are seen at all: in a plain build, not under a sanitizer. */
bool countsLocks();
} // namespace testing_support
