#include "support/XErrorTrap.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

namespace testing_support
{
namespace
{
std::atomic<int> errors { 0 };

struct ErrorEvent // the leading fields of Xlib's XErrorEvent
{
    int type;
    void* display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};

int onXError (void*, ErrorEvent* event)
{
    ++errors;
    if (event != nullptr)
        std::fprintf (stderr, "X error ignored: code %d, request %d\n", (int) event->errorCode, (int) event->requestCode);
    return 0;
}
} // namespace

void installXErrorTrap()
{
    using Handler = int (*) (void*, ErrorEvent*);
    using SetHandler = Handler (*) (Handler);

    if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            set (onXError);
}

int xErrorCount()
{
    return errors.load();
}
} // namespace testing_support
