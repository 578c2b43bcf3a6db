// No pthread or semaphore header here: the replacements below take their
// arguments as plain pointers (they only pass them on), which keeps them clear
// of the headers' exception specifications, different from function to function.
#include "support/LockCounter.h"

#include "support/InterposedCalls.h"

namespace
{
thread_local bool counting = false;
thread_local std::size_t locks = 0;

inline void noteLock() noexcept
{
    if (counting)
        ++locks;
}
} // namespace

#if ! VA_SANITIZER_OWNS_LIBC_CALLS
using testing_support::nextDefinitionOf;

// Each replacement counts, then calls the C library's function with the same arguments.
 #define VA_FORWARD_1(name)                                                             \
    extern "C" int name (void* a)                                                       \
    {                                                                                   \
        static std::atomic<int (*) (void*)> next { nullptr };                           \
        noteLock();                                                                     \
        return nextDefinitionOf (next, #name) (a);                                      \
    }
 #define VA_FORWARD_2(name)                                                             \
    extern "C" int name (void* a, const void* b)                                        \
    {                                                                                   \
        static std::atomic<int (*) (void*, const void*)> next { nullptr };              \
        noteLock();                                                                     \
        return nextDefinitionOf (next, #name) (a, b);                                   \
    }
 #define VA_FORWARD_3(name)                                                             \
    extern "C" int name (void* a, void* b, const void* c)                               \
    {                                                                                   \
        static std::atomic<int (*) (void*, void*, const void*)> next { nullptr };       \
        noteLock();                                                                     \
        return nextDefinitionOf (next, #name) (a, b, c);                                \
    }

// (A static std::atomic with a constant initialiser is constant-initialised: no guard.)
VA_FORWARD_1 (pthread_mutex_lock)
VA_FORWARD_1 (pthread_mutex_trylock)
VA_FORWARD_2 (pthread_mutex_timedlock)
VA_FORWARD_1 (pthread_rwlock_rdlock)
VA_FORWARD_1 (pthread_rwlock_wrlock)
VA_FORWARD_1 (pthread_rwlock_tryrdlock)
VA_FORWARD_1 (pthread_rwlock_trywrlock)
VA_FORWARD_2 (pthread_rwlock_timedrdlock)
VA_FORWARD_2 (pthread_rwlock_timedwrlock)
VA_FORWARD_1 (pthread_spin_lock)
VA_FORWARD_1 (pthread_spin_trylock)
VA_FORWARD_1 (sem_wait)
VA_FORWARD_1 (sem_trywait)
VA_FORWARD_2 (sem_timedwait)
VA_FORWARD_2 (pthread_cond_wait)
VA_FORWARD_3 (pthread_cond_timedwait)

// The clock variants take the clock as an int between the object and the time.
extern "C" int pthread_mutex_clocklock (void* a, int clock, const void* b)
{
    static std::atomic<int (*) (void*, int, const void*)> next { nullptr };
    noteLock();
    return nextDefinitionOf (next, "pthread_mutex_clocklock") (a, clock, b);
}

extern "C" int pthread_rwlock_clockrdlock (void* a, int clock, const void* b)
{
    static std::atomic<int (*) (void*, int, const void*)> next { nullptr };
    noteLock();
    return nextDefinitionOf (next, "pthread_rwlock_clockrdlock") (a, clock, b);
}

extern "C" int pthread_rwlock_clockwrlock (void* a, int clock, const void* b)
{
    static std::atomic<int (*) (void*, int, const void*)> next { nullptr };
    noteLock();
    return nextDefinitionOf (next, "pthread_rwlock_clockwrlock") (a, clock, b);
}

extern "C" int sem_clockwait (void* a, int clock, const void* b)
{
    static std::atomic<int (*) (void*, int, const void*)> next { nullptr };
    noteLock();
    return nextDefinitionOf (next, "sem_clockwait") (a, clock, b);
}

extern "C" int pthread_cond_clockwait (void* a, void* b, int clock, const void* c)
{
    static std::atomic<int (*) (void*, void*, int, const void*)> next { nullptr };
    noteLock();
    return nextDefinitionOf (next, "pthread_cond_clockwait") (a, b, clock, c);
}
#endif

namespace testing_support
{
LockCounter::LockCounter() : startCount (locks), wasActive (counting)
{
    counting = true;
}

LockCounter::~LockCounter()
{
    counting = wasActive;
}

std::size_t LockCounter::count() const
{
    return locks - startCount;
}

bool countsLocks()
{
    return ! VA_SANITIZER_OWNS_LIBC_CALLS;
}
} // namespace testing_support
