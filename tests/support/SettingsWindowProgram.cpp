// A program window's settings store on one settings file, in a process of its own, driven a
// command at a time from its input (tests/support/SettingsWindow.h starts it), so that a test
// runs several windows on one file the way several program instances do:
//   vesk_settings_window FILE [SYNC_MS]
// The store writes what waits for the lock every second on a thread of its own, as the
// program's retry does. SYNC_MS makes every sync of the store's files and folder take that
// long (through the store's sync hook), as a slow network or USB home does.
// Every command gets one reply line, its fields separated by tabs:
//   set NAME NUMBER MASK   the user sets the bits of MASK of the number under the program's
//                          settings key, whatever the window shows
//                          ok MS WAITING LOST SYNCS | fail MS REASON LOST SYNCS
//   remember NAME TEXT     the program remembers a folder (TEXT without spaces)
//                          ok MS WAITING LOST SYNCS | fail MS REASON LOST SYNCS
//   exit                   the program ends: what waits is written, or else left in a
//                          pending file                        ok MS LOST | fail REASON
//   told                   the files the store told of      ok FILE...
// MS: how long the call held the window; WAITING: 1 while changes are not in the file yet,
// disk when this change waits for the writer's disk (not beside the settings yet: a window
// killed now loses it, as any program killed while it writes);
// LOST: how many times the store told that waiting changes were dropped; SYNCS: how many
// syncs the window's own thread made while it changed a setting, so far (the store's writer
// thread makes them, so that a slow disk never holds the window).
#include "platform/core/SettingsStore.h"
#include "resources/BuiltInStrings.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{
// The syncs made on the window's own thread while it changes a setting: the disk's work
// belongs to the store's writer, so that a slow disk never holds the window.
std::thread::id g_windowThread;
std::atomic<bool> g_changing{false};
std::atomic<long> g_windowSyncs{0};

std::string Field(const QString& text)
{
    QString t = text;
    return t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' ')).toStdString();
}

int Drive(const QString& file)
{
    const QString key = QStringLiteral("Software\\Velmor\\Veskador 3\\Settings");
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point since)
    { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count()); };
    Platform::SettingsStore store(file);
    std::mutex toldLock;
    QStringList told;
    store.SetDamageReporter(
        [&](const Platform::SettingsStore::Damage& d)
        {
            std::lock_guard guard(toldLock);
            told << d.file;
        });
    // A settings file that cannot be kept leaves a window that tells so at every change.
    if (!store.CreateKey(key))
        std::cerr << "cannot create the key: " << store.LastError().toStdString() << "\n";
    // How the change being made waits, as the store tells it on the window's thread.
    std::optional<Platform::SettingsStore::NWaitFor> waitFor;
    store.SetWaitingReporter([&](const QString&, bool, Platform::SettingsStore::NWaitFor what) { waitFor = what; });
    std::atomic<long> lost{0};
    std::atomic<bool> stop{false};
    std::thread retry(
        [&]
        {
            for (int slept = 0; !stop; slept += 10)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (slept >= 1000)
                {
                    slept = 0;
                    if (store.WriteWaiting() == Platform::SettingsStore::NWaiting::failed)
                        ++lost;
                }
            }
        });
    std::string line;
    while (std::getline(std::cin, line))
    {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        const auto begun = Clock::now();
        std::string reply;
        if (command == QLatin1String("set") || command == QLatin1String("remember"))
        {
            g_changing = true;
            waitFor.reset();
            const bool done = command == QLatin1String("set")
                                  ? store.WritePart(key, words.value(1), words.value(2).toUInt(nullptr, 0),
                                                    words.value(3).toUInt(nullptr, 0))
                                  : store.Remember(key, words.value(1), words.value(2));
            g_changing = false;
            const std::string took = ms(begun);
            const bool onDisk = waitFor == Platform::SettingsStore::NWaitFor::disk;
            const bool inMemory = waitFor == Platform::SettingsStore::NWaitFor::lockInMemory;
            reply = done ? "ok\t" + took + "\t" +
                               (onDisk ? "disk" : inMemory ? "memory" : store.HasWaitingChanges() ? "1" : "0")
                         : "fail\t" + took + "\t" + Field(store.LastError());
            reply += "\t" + std::to_string(lost.load()) + "\t" + std::to_string(g_windowSyncs.load());
        }
        else if (command == QLatin1String("exit"))
        {
            stop = true;
            retry.join();
            if (store.WriteWaiting() == Platform::SettingsStore::NWaiting::failed || !store.SaveWaiting())
                reply = "fail\t" + Field(store.LastError());
            else
                reply = "ok\t" + ms(begun) + "\t" + std::to_string(lost.load());
            std::cout << reply << std::endl;
            return 0;
        }
        else if (command == QLatin1String("told"))
        {
            std::lock_guard guard(toldLock);
            reply = "ok";
            for (const QString& f : told)
                reply += "\t" + Field(f);
        }
        else
        {
            reply = "unknown command";
        }
        std::cout << reply << std::endl;
    }
    stop = true;
    retry.join();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
    {
        std::cerr << "usage: vesk_settings_window FILE [SYNC_MS]\n";
        return 2;
    }
    g_windowThread = std::this_thread::get_id();
    Platform::SettingsStore::SetSyncHook(
        [syncMs = args.value(2).toLong()](const QString&)
        {
            if (g_changing && std::this_thread::get_id() == g_windowThread)
                ++g_windowSyncs;
            if (syncMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(syncMs));
        });
    RegisterBuiltInStrings();
    return Drive(args.at(1));
}
