// As in LockCounter.cpp, no header declares the replaced functions here: they take
// their arguments as plain pointers and integers of the same widths, and only pass
// them on.
#include "support/WriteCounter.h"

#include "support/InterposedCalls.h"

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

#if ! VA_SANITIZER_OWNS_LIBC_CALLS
using testing_support::nextDefinitionOf;

// ssize_t and size_t are long and unsigned long on the platforms the tests run on.
extern "C" long write (int fd, const void* data, unsigned long size)
{
    static std::atomic<long (*) (int, const void*, unsigned long)> next { nullptr };
    noteWrite();
    return nextDefinitionOf (next, "write") (fd, data, size);
}

extern "C" long writev (int fd, const void* vectors, int count)
{
    static std::atomic<long (*) (int, const void*, int)> next { nullptr };
    noteWrite();
    return nextDefinitionOf (next, "writev") (fd, vectors, count);
}

extern "C" long send (int fd, const void* data, unsigned long size, int flags)
{
    static std::atomic<long (*) (int, const void*, unsigned long, int)> next { nullptr };
    noteWrite();
    return nextDefinitionOf (next, "send") (fd, data, size, flags);
}

extern "C" long sendto (int fd, const void* data, unsigned long size, int flags, const void* address,
                        unsigned int addressSize)
{
    static std::atomic<long (*) (int, const void*, unsigned long, int, const void*, unsigned int)> next { nullptr };
    noteWrite();
    return nextDefinitionOf (next, "sendto") (fd, data, size, flags, address, addressSize);
}

extern "C" long sendmsg (int fd, const void* message, int flags)
{
    static std::atomic<long (*) (int, const void*, int)> next { nullptr };
    noteWrite();
    return nextDefinitionOf (next, "sendmsg") (fd, message, flags);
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
    return ! VA_SANITIZER_OWNS_LIBC_CALLS;
}
} // namespace testing_support
