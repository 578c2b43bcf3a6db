#include "support/LockCounter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <shared_mutex>
#include <thread>

// The real-time tests trust the counter to see every lock and wait of the calling
// thread; planted locks of each kind prove it does.
TEST (LockCounter, SeesEveryLockAndWaitOfItsThreadOnly)
{
    if (! testing_support::countsLocks())
        GTEST_SKIP() << "the sanitizer intercepts the lock functions itself, so they are not counted in this build";

    const auto counted = [] (auto&& lockAndUnlock)
    {
        testing_support::LockCounter counter;
        lockAndUnlock();
        return counter.count();
    };

    std::mutex mutex;
    EXPECT_EQ (counted ([&] { const std::lock_guard<std::mutex> lock (mutex); }), 1u);
    EXPECT_EQ (counted ([&] { if (mutex.try_lock()) mutex.unlock(); }), 1u);

    juce::CriticalSection section;
    EXPECT_EQ (counted ([&] { const juce::ScopedLock lock (section); }), 1u);

    std::shared_mutex shared;
    EXPECT_EQ (counted ([&] { const std::shared_lock<std::shared_mutex> lock (shared); }), 1u);
    EXPECT_EQ (counted ([&] { const std::unique_lock<std::shared_mutex> lock (shared); }), 1u);

    pthread_spinlock_t spin;
    pthread_spin_init (&spin, PTHREAD_PROCESS_PRIVATE);
    EXPECT_EQ (counted ([&] { pthread_spin_lock (&spin); pthread_spin_unlock (&spin); }), 1u);
    pthread_spin_destroy (&spin);

    sem_t semaphore;
    sem_init (&semaphore, 0, 1);
    EXPECT_EQ (counted ([&] { sem_wait (&semaphore); }), 1u);
    EXPECT_EQ (counted ([&] { sem_trywait (&semaphore); }), 1u) << "a failed try counts";
    sem_destroy (&semaphore);

    // A condition wait that times out at once: the wait itself, without the lock around it.
    std::condition_variable condition;
    std::unique_lock<std::mutex> held (mutex);
    EXPECT_EQ (counted ([&] { condition.wait_for (held, std::chrono::microseconds (1)); }), 1u);
    held.unlock();

    juce::WaitableEvent event;
    EXPECT_GE (counted ([&] { event.wait (1.0); }), 1u);

    // Another thread's locks are not the counting thread's.
    std::atomic<bool> go { false };
    std::thread other ([&]
    {
        while (! go.load())
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i)
            const std::lock_guard<std::mutex> lock (mutex);
    });
    std::size_t seen = 0;
    {
        testing_support::LockCounter counter;
        go = true;
        other.join();
        seen = counter.count();
    }
    EXPECT_EQ (seen, 0u);
}
