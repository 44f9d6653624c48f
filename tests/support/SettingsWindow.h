#pragma once
// Runs vesk_settings_window (SettingsWindowProgram.cpp): a program window's settings store in
// a process of its own, driven a command at a time. A test program that uses it defines
// SETTINGS_WINDOW_PATH.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class SettingsWindow
{
public:
    // A reply takes well under a second, but a store may wait for a slow disk at its end.
    static constexpr int kReplyWaitMs = 120000;

    // Starts a window on the settings file; every sync of its disk takes syncMs.
    SettingsWindow(const QString& file, long syncMs)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> args{SETTINGS_WINDOW_PATH, file.toStdString(), std::to_string(syncMs)};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (spawned != 0)
        {
            m_pid = -1;
            ADD_FAILURE() << "cannot start " << SETTINGS_WINDOW_PATH << ": " << std::strerror(spawned);
        }
    }

    // Ends its input and waits for it to end (killed if it does not).
    ~SettingsWindow()
    {
        if (m_in >= 0)
            ::close(m_in);
        Wait();
        if (m_out >= 0)
            ::close(m_out);
    }

    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    void Send(const QString& command)
    {
        const QByteArray line = command.toUtf8() + '\n';
        if (m_in < 0 || ::write(m_in, line.constData(), size_t(line.size())) != line.size())
            ADD_FAILURE() << "the window took no command " << command.toStdString();
    }

    // The reply's fields to the command sent; empty, with a failure, when none comes in time.
    QStringList Reply(const QString& command)
    {
        for (;;)
        {
            const qsizetype end = m_pending.indexOf('\n');
            if (end >= 0)
            {
                const QString reply = QString::fromUtf8(m_pending.left(end));
                m_pending.remove(0, end + 1);
                return reply.split(QLatin1Char('\t'));
            }
            pollfd p{m_out, POLLIN, 0};
            const int ready = m_out < 0 ? 0 : ::poll(&p, 1, kReplyWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            char buffer[4096];
            const ssize_t n = ready > 0 ? ::read(m_out, buffer, sizeof buffer) : 0;
            if (n <= 0)
            {
                ADD_FAILURE() << "no reply from the window to " << command.toStdString();
                return {};
            }
            m_pending.append(buffer, n);
        }
    }

    QStringList Ask(const QString& command)
    {
        Send(command);
        return Reply(command);
    }

    // Ends it as kill -9 does, in the middle of whatever it does.
    void Kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Wait();
    }

private:
    void Wait()
    {
        if (m_pid <= 0)
            return;
        int status = 0;
        for (int waited = 0; ::waitpid(m_pid, &status, WNOHANG) == 0; waited += kPollMs)
        {
            if (waited > kReplyWaitMs)
            {
                ADD_FAILURE() << "the window did not end";
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            ::usleep(kPollMs * 1000);
        }
        m_pid = -1;
    }

    static constexpr int kPollMs = 5;

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_pending;
};
