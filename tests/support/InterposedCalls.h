#pragma once

// What the test programs' counters of C library calls share: whether a sanitizer owns the
// functions they would replace, and the lookup of the C library's own function that a
// replacement passes each call on to.

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VA_SANITIZER_OWNS_LIBC_CALLS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VA_SANITIZER_OWNS_LIBC_CALLS 1
 #endif
#endif
#ifndef VA_SANITIZER_OWNS_LIBC_CALLS
 #define VA_SANITIZER_OWNS_LIBC_CALLS 0
#endif

#if ! VA_SANITIZER_OWNS_LIBC_CALLS
 #include <dlfcn.h>

namespace testing_support
{
/** The C library's function of that name, looked up once. Two threads may both look it up the
    first time; they find the same address. (A function-local static would take a guard that
    may itself lock.) */
template <typename Function>
Function nextDefinitionOf (std::atomic<Function>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}
} // namespace testing_support
#endif
