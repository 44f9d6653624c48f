#pragma once
// A wait on what a test checks, for code that runs no event loop (a device, a simulated
// tester on its own thread): it looks until the condition holds, or until the hang bound
// says it never will.
#include "tests/support/HangBound.h"

#include <chrono>
#include <thread>

// True once `done()` holds; false if it still did not after `boundMs`.
template <class Done>
bool WaitUntil(const Done& done, int boundMs = kTestHangMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
