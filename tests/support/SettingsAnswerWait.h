#pragma once
#include "platform/core/SettingsStore.h"
#include "tests/support/HangBound.h"

// A settings change waits for the store's writer a moment at most and then counts as
// waiting, as a slow disk makes it: on a busy machine any disk may be that slow. Tests wait
// for the writer up to their hang bound instead, so that their changes are written when they
// return; a test of a slow disk sets the program's wait again (SlowDiskAnswerWait).
inline void WaitForSettingsWriter()
{
    Platform::SettingsStore::SetAnswerWait(std::chrono::milliseconds(kTestHangMs));
}

// The program's own wait while it lives, the tests' again afterwards.
class SlowDiskAnswerWait
{
public:
    SlowDiskAnswerWait() { Platform::SettingsStore::SetAnswerWait(Platform::SettingsStore::kAnswerWait); }
    ~SlowDiskAnswerWait() { WaitForSettingsWriter(); }
    SlowDiskAnswerWait(const SlowDiskAnswerWait&) = delete;
    SlowDiskAnswerWait& operator=(const SlowDiskAnswerWait&) = delete;
};
