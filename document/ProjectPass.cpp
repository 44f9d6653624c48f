/*
 * Counts the series a walk handles, calls the test watch for each one, and lets the feedback
 * answer after every kSeriesPerStep of them.
 */
#include "document/ProjectPass.h"

#include "document/SaveFeedback.h"

#include <utility>

namespace
{
std::function<void()>& Watch()
{
    static std::function<void()> watch;
    return watch;
}
} // namespace

void CProjectPass::SetWatch(std::function<void()> watch)
{
    Watch() = std::move(watch);
}

void CProjectPass::Handled()
{
    if (Watch())
        Watch()();
    if (++m_sinceStep >= kSeriesPerStep)
        Step();
}

void CProjectPass::Step()
{
    m_sinceStep = 0;
    m_feedback.KeepAnswering();
}
