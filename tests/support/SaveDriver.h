#pragma once
// Runs vesk_save_driver (SaveDriverProgram.cpp): one save of a file in a process of its own,
// driven a command at a time, so that a test runs two saves of one file the way two
// program instances do. A test program that uses it defines SAVE_DRIVER_PATH.
#include "tests/support/SaveDriverUser.h"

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

class SaveDriver
{
public:
    // How long a reply may take: a save of a few hundred kilobytes on a loaded machine
    // under the sanitizers takes well under a second.
    static constexpr int kReplyWaitMs = 60000;

    // Starts the program with the arguments; its settings go to configFolder. Given a user
    // id (and started by root), the program runs as that user, as another user's program.
    SaveDriver(const QStringList& arguments, const QString& configFolder, int asUser = -1)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VESKADOR_CONFIG_DIR=", 20) != 0)
                env.emplace_back(*e);
        env.push_back("VESKADOR_CONFIG_DIR=" + configFolder.toStdString());
        if (asUser >= 0)
            env.push_back(std::string(SaveDriverUser::kVariable) + "=" + std::to_string(asUser));
        std::vector<std::string> args{SAVE_DRIVER_PATH};
        for (const QString& a : arguments)
            args.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (spawned != 0)
        {
            m_pid = -1;
            ADD_FAILURE() << "cannot start " << SAVE_DRIVER_PATH << ": " << std::strerror(spawned);
        }
    }

    // Ends its input (a save not committed is dropped) and waits for it to end.
    ~SaveDriver()
    {
        Continue();
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        Wait();
        if (m_out >= 0)
            ::close(m_out);
    }

    SaveDriver(const SaveDriver&) = delete;
    SaveDriver& operator=(const SaveDriver&) = delete;

    void Send(const QString& command)
    {
        const QByteArray line = command.toUtf8() + '\n';
        if (m_in < 0 || ::write(m_in, line.constData(), size_t(line.size())) != line.size())
            ADD_FAILURE() << "the save driver took no command " << command.toStdString();
    }

    // The next reply line, split into its fields (texts with their line breaks); empty,
    // with a failure, when none comes in time.
    QStringList Reply()
    {
        for (;;)
        {
            const qsizetype end = m_pending.indexOf('\n');
            if (end >= 0)
            {
                QString line = QString::fromUtf8(m_pending.left(end));
                m_pending.remove(0, end + 1);
                QStringList fields = line.split(QLatin1Char('\t'));
                for (QString& f : fields)
                    f.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                return fields;
            }
            pollfd p{m_out, POLLIN, 0};
            const int ready = m_out < 0 ? 0 : ::poll(&p, 1, kReplyWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            char buffer[4096];
            const ssize_t n = ready > 0 ? ::read(m_out, buffer, sizeof buffer) : 0;
            if (n <= 0)
            {
                ADD_FAILURE() << "no reply from the save driver";
                return {};
            }
            m_pending.append(buffer, n);
        }
    }

    QStringList Ask(const QString& command)
    {
        Send(command);
        return Reply();
    }

    // Stops it as a debugger or a stuck machine does: it holds what it holds and answers
    // nothing until it goes on.
    void Stop()
    {
        if (m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0)
        {
            int status = 0;
            ::waitpid(m_pid, &status, WUNTRACED);
            m_stopped = true;
        }
    }
    void Continue()
    {
        if (m_stopped && m_pid > 0)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

    // Ends it as kill -9 does, in the middle of whatever it does.
    void Kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Wait();
    }

private:
    // Waits for the end of a program whose input ended, killing it when it does not end
    // in time.
    void Wait()
    {
        if (m_pid <= 0)
            return;
        int status = 0;
        for (int waited = 0; ::waitpid(m_pid, &status, WNOHANG) == 0; waited += kPollMs)
        {
            if (waited > kReplyWaitMs)
            {
                ADD_FAILURE() << "the save driver did not end";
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
    bool m_stopped = false;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_pending;
};
