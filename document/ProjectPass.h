#pragma once
#include <functional>

class SaveFeedback;

// A walk over the series of the project on the UI thread while a save or an open runs (the
// series without readings before a save, the save's image, the conversions of a project
// read): every kSeriesPerStep series the job's feedback keeps the program answering, so no
// piece of the walk holds the window long however large the project is. The feedback lets
// the events in once the job has held the thread for its slice; nothing they do may change
// the project (the job keeps the user's input from it).
class CProjectPass
{
public:
    // Small enough that a step is far below the job's slice even for the costliest series
    // of a walk, large enough that the steps themselves cost nothing.
    static constexpr int kSeriesPerStep = 256;

    explicit CProjectPass(SaveFeedback& feedback) : m_feedback(feedback) {}

    // After each series the walk handled.
    void Handled();
    // Where a walk ends and other work follows: the feedback keeps the program answering.
    void Step();

    // For tests: told of every series any walk handles (empty: none).
    static void SetWatch(std::function<void()> watch);

private:
    SaveFeedback& m_feedback;
    int m_sinceStep = 0;
};
