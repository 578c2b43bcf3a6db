#include "support/WriteCounter.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <thread>

namespace
{
struct NothingToDo : juce::CallbackMessage
{
    void messageCallback() override {}
};
} // namespace

// The tests that say "no message posted" trust the counter to see every write of the
// calling thread, and a post to the message thread to be one.
TEST (WriteCounter, SeesEveryWriteOfItsThreadOnlyAndAMessagePost)
{
    if (! testing_support::countsWrites())
        GTEST_SKIP() << "the sanitizer intercepts the write functions itself, so they are not counted in this build";

    int ends[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const char byte = 1;
    iovec vector { const_cast<char*> (&byte), 1 };
    msghdr message {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    {
        testing_support::WriteCounter counter;
        EXPECT_EQ (write (ends[0], &byte, 1), 1);
        EXPECT_EQ (writev (ends[0], &vector, 1), 1);
        EXPECT_EQ (send (ends[0], &byte, 1, 0), 1);
        EXPECT_EQ (sendto (ends[0], &byte, 1, 0, nullptr, 0), 1);
        EXPECT_EQ (sendmsg (ends[0], &message, 0), 1);
        EXPECT_EQ (counter.count(), 5u);

        std::thread other ([&] { EXPECT_EQ (write (ends[0], &byte, 1), 1); });
        other.join();
        EXPECT_EQ (counter.count(), 5u) << "another thread's write is not this one's";
    }
    close (ends[0]);
    close (ends[1]);

    // A message posted from a thread other than the message thread wakes the message loop
    // with a write.
    std::size_t posted = 0;
    std::thread poster ([&posted]
    {
        testing_support::WriteCounter counter;
        (new NothingToDo())->post();
        posted = counter.count();
    });
    poster.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_GE (posted, 1u);
}
