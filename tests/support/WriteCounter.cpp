// As in LockCounter.cpp, no header declares the replaced functions here: they take
// their arguments as plain pointers and integers of the same widths, and only pass
// them on.
#include "support/WriteCounter.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VA_SANITIZER_INTERCEPTS_WRITES 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VA_SANITIZER_INTERCEPTS_WRITES 1
 #endif
#endif
#ifndef VA_SANITIZER_INTERCEPTS_WRITES
 #define VA_SANITIZER_INTERCEPTS_WRITES 0
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t writes = 0;

inline void noteWrite() noexcept
{
    if (counting)
        ++writes;
}
} // namespace

#if ! VA_SANITIZER_INTERCEPTS_WRITES
 #include <dlfcn.h>

namespace
{
/** The C library's function of that name, looked up once (see LockCounter.cpp). */
template <typename Function>
Function real (std::atomic<Function>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}
} // namespace

// ssize_t and size_t are long and unsigned long on the platforms the tests run on.
extern "C" long write (int fd, const void* data, unsigned long size)
{
    static std::atomic<long (*) (int, const void*, unsigned long)> next { nullptr };
    noteWrite();
    return real (next, "write") (fd, data, size);
}

extern "C" long writev (int fd, const void* vectors, int count)
{
    static std::atomic<long (*) (int, const void*, int)> next { nullptr };
    noteWrite();
    return real (next, "writev") (fd, vectors, count);
}

extern "C" long send (int fd, const void* data, unsigned long size, int flags)
{
    static std::atomic<long (*) (int, const void*, unsigned long, int)> next { nullptr };
    noteWrite();
    return real (next, "send") (fd, data, size, flags);
}

extern "C" long sendto (int fd, const void* data, unsigned long size, int flags, const void* address,
                        unsigned int addressSize)
{
    static std::atomic<long (*) (int, const void*, unsigned long, int, const void*, unsigned int)> next { nullptr };
    noteWrite();
    return real (next, "sendto") (fd, data, size, flags, address, addressSize);
}

extern "C" long sendmsg (int fd, const void* message, int flags)
{
    static std::atomic<long (*) (int, const void*, int)> next { nullptr };
    noteWrite();
    return real (next, "sendmsg") (fd, message, flags);
}
#endif

namespace testing_support
{
WriteCounter::WriteCounter() : startCount (writes), wasActive (counting)
{
    counting = true;
}

WriteCounter::~WriteCounter()
{
    counting = wasActive;
}

std::size_t WriteCounter::count() const
{
    return writes - startCount;
}

bool countsWrites()
{
    return ! VA_SANITIZER_INTERCEPTS_WRITES;
}
} // namespace testing_support
