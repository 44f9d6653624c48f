#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace Platform
{

// The print server (CUPS), asked only from threads other than the window's: the client
// library waits up to a minute for each answer of a server that has stopped or gone away,
// and several of those in a row. Every call opens a connection of its own on its thread
// (the library keeps its state per thread), whose every wait is cut short by the bounds
// below and by the caller's cancel. The answers name what went wrong in plain words.
namespace PrintServer
{

struct Bounds
{
    // The printers' list, or a request once a job is being given up, gets its answer within.
    int answerMs = 2000;
    // A printout being handed over that moves on for this long is given up.
    int stallMs = 10000;
};
Bounds GetBounds();
// For tests, which keep their waits short.
void SetBounds(const Bounds& bounds);

struct Printers
{
    QStringList names;
    QString defaultName;
    // Empty when the server answered; else why no printer can be chosen, as the user reads it.
    QString error;
};
// Blocks for up to answerMs.
Printers ListPrinters();

struct HandOverRequest
{
    QString queue;
    // A PDF file.
    QString file;
    // The job's name at the server.
    QString title;
    // The job's options (name, value).
    std::vector<std::pair<QByteArray, QByteArray>> options;
};
// Hands a printout to a queue; blocks until the server holds it or the hand-over ends.
// `cancelled` is asked from this thread, at least every tenth of a second. The job is made
// held and is released to the printer only once the server has all its pages: a hand-over
// given up (cancelled, or the server stalled for stallMs or refused it) leaves no job that
// prints: a job already made is cancelled and removed, at once or, while the server does
// not answer, as soon as it answers again; so is one the server makes only once it goes
// on after stalling with the request for it. False with why in `error` (empty when
// cancelled), the queue's name first.
bool HandOver(const HandOverRequest& request, const std::function<bool()>& cancelled, QString* error);

// Jobs of given-up hand-overs that still wait to be removed from a server that did not
// answer; for tests.
int PendingCancels();

// For tests, called on the hand-over's thread once the job is made on the server and
// before its pages are sent.
void SetJobMadeHook(std::function<void()> hook);
// For tests, called on the hand-over's thread once the request for the job is sent and
// before its answer is waited for.
void SetJobAskedHook(std::function<void()> hook);

} // namespace PrintServer

} // namespace Platform
