#pragma once

// What a save or an open of the project needs from the screen that runs it. The document opens no
// window: without a screen (tests, tools) a save simply runs to its end; the main window
// shows its progress once it takes long, keeps the program answering meanwhile, and keeps
// the user's input from the project until the save is done.
class SaveFeedback
{
public:
    virtual ~SaveFeedback() = default;

    // Progress 0 to 1000.
    virtual void SetProgress(int) {}
    // Called between the small steps of a save (a piece of the image made, a wait for the
    // disk): a screen lets the events that waited in once the save has held its thread for
    // a while. Nothing those events do may change the project.
    virtual void KeepAnswering() {}
    // Called while the job's thread does no work of its own, waiting for another (the
    // reader's parse, the disk): a screen handles the events as they come for about the
    // given time, so that the window answers at once rather than a slice later, and says
    // true; false when it did not wait (the caller waits as it likes).
    virtual bool Idle(int /*ms*/) { return false; }
    // The user asked to give the job up (asked after KeepAnswering).
    virtual bool Cancelled() { return false; }
    // False once giving up cannot act any more (the new file is being put in place).
    virtual void SetCancellable(bool) {}
};
