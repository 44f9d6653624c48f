#pragma once
// The seeds of an explorer's random run: a fresh first seed on every run, so that each CI
// run searches where no run searched before, printed with the variable that repeats the
// run; the caller's own when that variable names one. Fresh seeds lie at kFreshFloor and
// above: the seeds below it are for the fixed rows and for a developer's longer search by
// hand, which CI never meets.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace ExplorerSeed
{
inline constexpr uint32_t kFreshFloor = 100000000;
// Room above a fresh first seed for the seeds after it (first, first + 1, ...).
inline constexpr uint32_t kFreshRoom = 1000000;

// The number the environment variable `name` holds, else `fallback` (unset, empty, or not
// a whole number).
inline long long EnvNumber(const char* name, long long fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(value, &end, 10);
    return *end == '\0' ? n : fallback;
}

// A first seed no run chose before (as far as chance goes).
inline uint32_t Fresh()
{
    std::random_device device;
    return std::uniform_int_distribution<uint32_t>(kFreshFloor, UINT32_MAX - kFreshRoom)(device);
}

// Prints the first seed of `explorer`'s random run and the setting that runs it again.
inline void Announce(const char* explorer, uint32_t first, const std::string& again)
{
    std::cout << "[ explorer ] " << explorer << ": random seeds from " << first << " (" << again
              << " runs them again)" << std::endl;
}

// The first seed of `explorer`'s random run: the number `variable` holds, else a fresh one;
// announced either way.
inline uint32_t First(const char* variable, const char* explorer)
{
    const long long asked = EnvNumber(variable, -1);
    const uint32_t seed = asked >= 0 ? uint32_t(asked) : Fresh();
    Announce(explorer, seed, std::string(variable) + "=" + std::to_string(seed));
    return seed;
}
} // namespace ExplorerSeed
