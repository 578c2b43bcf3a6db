#pragma once

#include <cstddef>

namespace testing_support
{
/** Counts the writes to files, pipes and sockets (write, writev, send, sendto,
    sendmsg) the calling thread makes while an instance is alive. Other threads are
    never counted. A message posted to the framework's message thread is one of
    them: the poster wakes the message loop by writing a byte to its pipe.

    Like LockCounter, these C functions are defined in the test program in a plain
    build and pass each call on to the C library's own. Under AddressSanitizer or
    ThreadSanitizer the sanitizer intercepts them instead, so nothing is replaced and
    countsWrites() is false. */
class WriteCounter
{
public:
    WriteCounter();
    ~WriteCounter();

    std::size_t count() const;

    WriteCounter (const WriteCounter&) = delete;
    WriteCounter& operator= (const WriteCounter&) = delete;

private:
    std::size_t startCount;
    bool wasActive;
};

/** True when writes are seen at all: in a plain build, not under a sanitizer. */
bool countsWrites();
} // namespace testing_support
