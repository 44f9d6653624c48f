// One save of a file, driven step by step by commands read line by line from its input,
// so that a test can run two saves of one file in two processes through any interleaving
// (tests/support/SaveDriver.h starts it):
//   vesk_save_driver file TARGET            a Platform::SafeFileWriter
//   vesk_save_driver stream TARGET          a StreamIO::CFileReplacement
//   vesk_save_driver project TARGET FOLDER  the project TARGET opened in a document; each
//                                           "change" adds a series to FOLDER
//   vesk_save_driver settings FILE          another program instance on the settings FILE:
//                                           it takes the lock of the file's changes and
//                                           holds it, as one that is stuck there does
//   vesk_save_driver store FILE             a program window's settings store on FILE, which
//                                           writes what waits for the lock every second
// Every command gets one reply line, its fields separated by tabs (line breaks in texts
// written as \n):
//   open                   file, stream: starts the save         ok | fail ERROR MESSAGE
//   write COUNT CHAR       writes COUNT copies of CHAR           ok | fail ERROR MESSAGE
//   commit                 ends the save                         ok | fail ERROR MESSAGE
//   discard                drops the save                        ok
//   change                 project: adds a series                ok
//   answer yes|no|cancel   project: the answer to the next question
//   save                   project: File Save                    ok|fail MODIFIED BOX...
//   hold                   the next flush of a temporary file to the disk replies "held"
//                          and waits for a line "go" (the save holds its file meanwhile)
//   holdclose              the same at the close of a temporary file (after its flush,
//                          before the writer looks whether the file is still its own)
//   holdrename             the same at the rename of a temporary file over its target
//   lock                   settings: takes the lock                 ok | fail REASON
//   set NAME NUMBER        settings: stores the number under the program's settings key,
//                          as the holder of the lock does           ok | fail REASON
//   part NAME NUMBER MASK  settings: the same for the bits of MASK only; both reply "same"
//                          and write nothing where the file holds them so already
//   unlock                 settings: lets the lock go               ok
//   change NAME NUMBER MASK  store: the user sets the bits of MASK of the number under the
//                          program's settings key            ok|same MS WAITING | fail REASON
//                          (same: the window shows them so already; MS: how long the call
//                          took; WAITING: 1 while changes wait for the lock)
//   exit                   store: the program ends: what waits is written, or else left in
//                          a pending file                    ok MS | fail REASON
//   told                   store: the files the store told of   ok FILE...
//   backups                store: where each file told of was said to be kept ("-": not
//                          to be moved)                          ok BACKUP...
// At the end of its input the program ends without committing.
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SaveDriverUser.h"
#include "tests/support/SampleProject.h"
#include "tests/support/SettingsAnswerWait.h"

#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "platform/core/SafeFileWriter.h"
#include "platform/core/SettingsStore.h"
#include "platform/gui/MessageBox.h"
#include "resources/BuiltInStrings.h"
#include "streamio/FileReplacement.h"
#include "streamio/StreamIO.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
bool g_hold = false;
bool g_holdClose = false;
bool g_holdRename = false;

std::string Field(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\t'), QLatin1Char(' '));
    return t.toStdString();
}

// Reply lines are built by appending field after field: GCC 12 at -O3 warns falsely
// (-Wrestrict, inside the library's inlined copies) about a literal + a temporary string.
void AddField(std::string& line, std::string_view field)
{
    line += '\t';
    line += field;
}

std::string Fields(std::string_view first, std::initializer_list<std::string_view> more)
{
    std::string line(first);
    for (std::string_view field : more)
        AddField(line, field);
    return line;
}

void Reply(const std::string& line)
{
    std::cout << line << std::endl;
}

// Whether the name is one of a writer's temporary files, or a settings store's pending file.
bool IsTemporary(const QString& name)
{
    const QString file = QFileInfo(name).fileName();
    return file.contains(Platform::SafeFileWriter::kTemporarySuffix) || file.contains(QStringLiteral("pending-"));
}

// Replies "held" and waits for the test's "go".
void Hold()
{
    Reply("held");
    // Input that ends here ends the program as kill -9 would, in the middle of the save.
    std::string go;
    if (!std::getline(std::cin, go))
        std::_Exit(3);
}

// Waits at a temporary file's descriptor while the test says so (flag is cleared).
void HoldIfAsked(int fd, bool& flag)
{
    if (!flag)
        return;
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, name, sizeof name - 1);
    if (n <= 0 || !IsTemporary(QString::fromLocal8Bit(name, n)))
        return;
    flag = false;
    Hold();
}

std::string Failed(uint32_t error, const QString& message)
{
    return Fields("fail", {std::to_string(error), Field(message)});
}

// The file and stream writers, one command at a time.
int DriveWriter(bool stream, const QString& target)
{
    Platform::SafeFileWriter file;
    std::unique_ptr<StreamIO::CFileReplacement> replacement;
    std::string line;
    while (std::getline(std::cin, line))
    {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        std::string reply = "ok";
        try
        {
            if (command == QLatin1String("hold"))
            {
                g_hold = true;
            }
            else if (command == QLatin1String("holdclose"))
            {
                g_holdClose = true;
            }
            else if (command == QLatin1String("holdrename"))
            {
                g_holdRename = true;
            }
            else if (command == QLatin1String("open"))
            {
                if (stream)
                    replacement = std::make_unique<StreamIO::CFileReplacement>(target);
                else if (!file.Open(target))
                    reply = Failed(file.Error(), file.ErrorMessage());
            }
            else if (command == QLatin1String("write"))
            {
                const QByteArray bytes(words.value(1).toInt(), words.value(2).at(0).toLatin1());
                if (stream && !replacement)
                    reply = Failed(Err::InvalidHandle, target);
                else if (stream)
                    replacement->Stream().Write(bytes.constData(), uint32_t(bytes.size()));
                else if (!file.Write(bytes))
                    reply = Failed(file.Error(), file.ErrorMessage());
            }
            else if (command == QLatin1String("commit"))
            {
                if (stream && !replacement)
                    reply = Failed(Err::InvalidHandle, target);
                else if (stream)
                    std::exchange(replacement, nullptr)->Commit();
                else if (!file.Commit())
                    reply = Failed(file.Error(), file.ErrorMessage());
            }
            else if (command == QLatin1String("discard"))
            {
                replacement.reset();
                file.Discard();
            }
            else
            {
                reply = "unknown command";
            }
        }
        catch (const CFileException& e)
        {
            replacement.reset();
            reply = Failed(e.Error(), e.FileName());
        }
        Reply(reply);
    }
    return 0;
}

// Another program instance that holds the lock of the settings file's changes: the lock
// is taken here as the settings store takes it, by hand, so that a change of its kind
// shows as a test that no longer waits.
int DriveSettings(const QString& file)
{
    const QString key = QStringLiteral("Software\\Velmor\\Veskador 3\\Settings");
    int lock = -1;
    std::string line;
    while (std::getline(std::cin, line))
    {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        std::string reply = "ok";
        if (command == QLatin1String("lock"))
        {
            lock = ::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                          0600);
            if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            {
                reply = Fields("fail", {std::strerror(errno)});
                if (lock >= 0)
                    ::close(lock);
                lock = -1;
            }
        }
        else if (command == QLatin1String("set") || command == QLatin1String("part"))
        {
            // What the file holds, with one value (or the bits of a mask of it) changed, put
            // in place by a rename; numbered as the program numbers its changes.
            QFile current(file);
            const QByteArray bytes = current.open(QIODevice::ReadOnly) ? current.readAll() : QByteArray();
            Platform::SettingsStore memory(Platform::SettingsStore::InMemory{file}, bytes);
            QFile next(file + QStringLiteral(".new"));
            const uint32_t value = words.value(2).toUInt(nullptr, 0);
            const uint32_t mask = command == QLatin1String("part") ? words.value(3).toUInt(nullptr, 0) : ~uint32_t{0};
            const auto shown = memory.ReadNumber(key, words.value(1));
            if (shown && ((*shown ^ value) & mask) == 0)
                reply = "same"; // as the program, it writes nothing then
            else if (!memory.CreateKey(key) || !memory.WritePart(key, words.value(1), value, mask) ||
                !next.open(QIODevice::WriteOnly) || next.write(memory.FileBytes()) != memory.FileBytes().size() ||
                !next.flush() || ::rename(QFile::encodeName(next.fileName()).constData(),
                                          QFile::encodeName(file).constData()) != 0)
                reply = Fields("fail", {(QStringLiteral("cannot write ") + file).toStdString()});
        }
        else if (command == QLatin1String("unlock"))
        {
            if (lock >= 0)
                ::close(lock);
            lock = -1;
        }
        else
        {
            reply = "unknown command";
        }
        Reply(reply);
    }
    return 0;
}

// A program window's settings store: the user's changes, one command at a time, and the
// program's retry of what waits for the lock, every second on a thread of its own.
int DriveStore(const QString& file)
{
    const QString key = QStringLiteral("Software\\Velmor\\Veskador 3\\Settings");
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point since)
    { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count()); };
    Platform::SettingsStore store(file);
    std::mutex toldLock;
    QStringList told;
    QStringList backups;
    store.SetDamageReporter(
        [&](const Platform::SettingsStore::Damage& d)
        {
            std::lock_guard guard(toldLock);
            told << d.file;
            backups << (d.backup.isEmpty() ? QStringLiteral("-") : d.backup);
        });
    if (!store.CreateKey(key))
    {
        std::cerr << "cannot create the key: " << store.LastError().toStdString() << "\n";
        return 1;
    }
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
                    (void)store.WriteWaiting();
                }
            }
        });
    std::string line;
    int result = 0;
    while (std::getline(std::cin, line))
    {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        const auto begun = Clock::now();
        std::string reply = "ok";
        if (command == QLatin1String("hold"))
        {
            g_hold = true;
        }
        else if (command == QLatin1String("change"))
        {
            const QString name = words.value(1);
            const uint32_t value = words.value(2).toUInt(nullptr, 0);
            const uint32_t mask = words.value(3).toUInt(nullptr, 0);
            const auto shown = store.ReadStored(key, name);
            const auto* number = shown ? std::get_if<uint32_t>(&*shown) : nullptr;
            if (number && ((*number ^ value) & mask) == 0)
                reply = "same";
            else if (!store.WritePart(key, name, value, mask))
                reply = Fields("fail", {Field(store.LastError())});
            if (reply != "fail")
            {
                AddField(reply, ms(begun));
                AddField(reply, store.HasWaitingChanges() ? "1" : "0");
            }
        }
        else if (command == QLatin1String("exit"))
        {
            stop = true;
            retry.join();
            if (store.WriteWaiting() == Platform::SettingsStore::NWaiting::failed || !store.SaveWaiting())
                reply = Fields("fail", {Field(store.LastError())});
            else
                AddField(reply, ms(begun));
            Reply(reply);
            return 0;
        }
        else if (command == QLatin1String("told"))
        {
            std::lock_guard guard(toldLock);
            for (const QString& f : told)
                AddField(reply, Field(f));
        }
        else if (command == QLatin1String("backups"))
        {
            std::lock_guard guard(toldLock);
            for (const QString& b : backups)
                AddField(reply, Field(b));
        }
        else
        {
            reply = "unknown command";
        }
        Reply(reply);
    }
    stop = true;
    retry.join();
    return result;
}

// A project document that saves as File Save does.
int DriveProject(const QString& target, const QString& folder)
{
    SeriesFixture::AddStandardRecords();
    MessageBoxRecorder boxes;
    CVeskDoc doc;
    if (!doc.OpenProject(target, false))
    {
        std::cerr << "cannot open " << target.toStdString() << "\n";
        return 1;
    }
    int changes = 0;
    std::string line;
    while (std::getline(std::cin, line))
    {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        if (command == QLatin1String("hold"))
        {
            g_hold = true;
            Reply("ok");
        }
        else if (command == QLatin1String("change"))
        {
            ++changes;
            const float base = 400.0f + 10.0f * float(changes);
            SampleProject::Add(doc, folder, QStringLiteral("Series %1").arg(changes),
                               SampleProject::Rebound(SeriesFixture::kHRC, {base, base + 5.0f},
                                                      QDateTime(QDate(2024, 5, 6), QTime(9, changes % 60))));
            doc.SetModified();
            Reply("ok");
        }
        else if (command == QLatin1String("answer"))
        {
            const QString word = words.value(1);
            boxes.Answer(word == QLatin1String("yes")  ? Platform::IDYES
                         : word == QLatin1String("no") ? Platform::IDNO
                                                       : Platform::IDCANCEL);
            Reply("ok");
        }
        else if (command == QLatin1String("save"))
        {
            boxes.boxes.clear();
            std::string reply = doc.Save() ? "ok" : "fail";
            reply += doc.IsModified() ? "\t1" : "\t0";
            for (const MessageBoxRecorder::Box& box : boxes.boxes)
                AddField(reply, Field(box.text));
            Reply(reply);
        }
        else
        {
            Reply("unknown command");
        }
    }
    return 0;
}
} // namespace

// The flushes of this program's files pass here first (this program's definitions come
// before the C library's), so that a test can hold a save between its last write and its
// rename.
extern "C" int fsync(int fd)
{
    HoldIfAsked(fd, g_hold);
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    HoldIfAsked(fd, g_hold);
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int close(int fd)
{
    HoldIfAsked(fd, g_holdClose);
    return int(::syscall(SYS_close, fd));
}

// And so do the renames, so that a test can hold a save after its last write and flush,
// right before its temporary file takes the target's place.
extern "C" int rename(const char* from, const char* to)
{
    if (g_holdRename && IsTemporary(QString::fromLocal8Bit(from)))
    {
        g_holdRename = false;
        Hold();
    }
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

// Runs the program as the user the test asked for, before anything else happens.
void BecomeUser()
{
    const char* uid = std::getenv(SaveDriverUser::kVariable);
    if (!uid)
        return;
    const uid_t user = uid_t(std::strtoul(uid, nullptr, 10));
    const passwd* entry = ::getpwuid(user);
    const gid_t group = entry ? entry->pw_gid : gid_t(user);
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
    {
        std::cerr << "cannot become user " << uid << ": " << std::strerror(errno) << "\n";
        std::_Exit(5);
    }
}

int main(int argc, char** argv)
{
    BecomeUser();
    // A held sync holds the change, as it did the call before the store had a writer.
    WaitForSettingsWriter();
    // The document wants the application object of the widgets; a writer alone does not.
    const bool project = argc > 1 && std::string(argv[1]) == "project";
    const bool settings = argc > 1 && std::string(argv[1]) == "settings";
    const bool settingsStore = argc > 1 && std::string(argv[1]) == "store";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (project)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (args.size() < 3 || (project && args.size() < 4))
    {
        std::cerr << "usage: vesk_save_driver file|stream|settings|store TARGET | project TARGET FOLDER\n";
        return 2;
    }
    RegisterBuiltInStrings();
    StreamIO::StartStreamIO();
    const int result = project    ? DriveProject(args.at(2), args.at(3))
                       : settings      ? DriveSettings(args.at(2))
                       : settingsStore ? DriveStore(args.at(2))
                                  : DriveWriter(mode == QLatin1String("stream"), args.at(2));
    StreamIO::ShutdownStreamIO();
    return result;
}
