/*
 * Checks that one copy of the program runs per user folder, at three levels: guard objects inside
 * this process, the relaunch helper with a shell script in place of the program, and real program
 * processes on the simulated camera. Each test works in a temporary folder of its own, so copies
 * meet through the lock file and socket there and not through those of the desktop user. The
 * process tests wait for the socket file before they start a second copy, because a copy that does
 * not listen yet cannot be woken. Waits that are expected to time out show that a process stayed
 * alive.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "GuiTestSupport.h"
#include "app/qt/CCamFlashAgentApp.h"
#include "app/qt/SingleInstanceGuard.h"

namespace camflash::test {
namespace {

// The second guard sits in an inner scope and is gone before the count is checked, so the wake-up
// must reach the first guard even when its sender no longer exists.
TEST(SingleInstanceGuard, SecondGuardIsRefusedAndWakesTheFirst) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstanceGuard first(folder.path());
    ASSERT_EQ(first.Acquire(0), SingleInstanceGuard::Outcome::Held);
    int activations = 0;
    QObject::connect(&first, &SingleInstanceGuard::activationRequested, [&] { ++activations; });
    {
        SingleInstanceGuard second(folder.path());
        EXPECT_EQ(second.Acquire(0), SingleInstanceGuard::Outcome::HeldByAnotherCopy);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.NotifyRunningInstance());
    }
    // Polled instead of compared at once, since the activation may arrive after
    // NotifyRunningInstance has returned.
    EXPECT_TRUE(WaitFor([&] { return activations == 1; }));
}

TEST(SingleInstanceGuard, IsFreeAgainOnceReleased) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto first = std::make_unique<SingleInstanceGuard>(folder.path());
    ASSERT_EQ(first->Acquire(0), SingleInstanceGuard::Outcome::Held);
    // Destroying the guard is what releases it. The next Acquire has a wait of 0, so a release
    // that came late would show as a failure.
    first.reset();
    SingleInstanceGuard again(folder.path());
    EXPECT_EQ(again.Acquire(0), SingleInstanceGuard::Outcome::Held);
    // Nobody listens any more when nobody holds it.
    SingleInstanceGuard other(QDir(folder.path()).filePath(QStringLiteral("elsewhere")));
    EXPECT_FALSE(other.NotifyRunningInstance(200));
}

// A socket path longer than a local socket address can hold (108 bytes on Linux).
QString FolderTooDeepForASocket(const QString& base) {
    // Each round adds 26 characters: a base of 20 grows through 46, 72 and 98 to 124 and stops.
    // The folder alone is then past the limit, whatever the socket's own name adds. It is really
    // created, so that the lock file can be made there and listening is the step that fails.
    QString folder = base;
    while (folder.size() < 120) {
        folder += QStringLiteral("/a-rather-long-folder-name");
    }
    QDir().mkpath(folder);
    return folder;
}

TEST(SingleInstanceGuard, SaysWhyItCannotBeTaken) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString deep = FolderTooDeepForASocket(scratch.path());
    struct Case {
        QString folder;
        const char* problem;
    };
    // The cases fail one step later each time: no folder at all, a folder that was never created
    // and so cannot take the lock file, and a folder that takes the lock but is too deep for the
    // socket.
    const Case cases[] = {
        {QString(), "no folder of this user's own"},
        {QDir(scratch.path()).filePath(QStringLiteral("missing")), "cannot create the lock file"},
        {deep, "cannot listen on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        SingleInstanceGuard guard(c.folder);
        EXPECT_EQ(guard.Acquire(0), SingleInstanceGuard::Outcome::Unavailable);
        EXPECT_FALSE(guard.held());
        EXPECT_TRUE(guard.problem().contains(QLatin1String(c.problem)))
            << qPrintable(guard.problem());
        EXPECT_FALSE(guard.NotifyRunningInstance(200));
    }
    // A guard that could not listen let its lock go: it would turn later starts away unheard.
    QLockFile lock(QDir(deep).filePath(QStringLiteral("CamFlashAgent.lock")));
    // With a wait of 0 this succeeds only if the lock is free at this moment.
    EXPECT_TRUE(lock.tryLock(0));
}

TEST(Relaunch, StartsTheExecutableWithoutArgumentsAndMarksIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stub = QDir(folder.path()).filePath(QStringLiteral("stub"));
    const QString record = QDir(folder.path()).filePath(QStringLiteral("record"));
    {
        // The inner scope closes the script before it is started. Closing writes out the buffered
        // text, and Linux refuses to execute a file that is still open for writing.
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script records its argument count and the relaunch mark as "count:mark", so a start
        // without arguments and with the mark set to 1 reads "0:1".
        file.write(QStringLiteral("#!/bin/sh\necho \"$#:$CAMFLASH_RELAUNCHED\" > '%1'\n")
                       .arg(record)
                       .toUtf8());
    }
    // A script needs the read permission besides the execute one, because the shell opens the file
    // to read its commands.
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(CCamFlashAgentApp::StartNewCopy(stub));
    // Waits for content and not for the file: the shell creates the file for the redirection
    // before echo writes into it.
    ASSERT_TRUE(WaitFor([&] { return QFile(record).size() > 0; }));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("0:1\n"));
    EXPECT_FALSE(CCamFlashAgentApp::StartNewCopy(QDir(folder.path()).filePath("missing")));
}

// The program itself, on the simulated camera without a display.
class ProgramInstances : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkdir(QStringLiteral("run"));
        // Set explicitly because the mode mkdir gives depends on the umask, while a runtime folder
        // is expected to belong to its owner alone (0700).
        QFile::setPermissions(
            QDir(folder.path()).filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        exe = QDir(folder.path()).filePath(QStringLiteral("CamFlashAgent"));
        // The program runs from a copy in the temporary folder, so a configure.ini written beside
        // the executable would land where ConfigExists looks for it.
        ASSERT_TRUE(QFile::copy(QStringLiteral(CAMFLASH_PROGRAM), exe));
    }
    // Runs before the members are destroyed, so no process still uses the folder when it is
    // removed.
    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Starts a copy and keeps it in `processes`, which owns it. The returned pointer stays valid
    // when later launches grow the vector, since the vector moves the unique_ptr and not the
    // QProcess.
    QProcess* Launch(bool relaunched = false, const std::map<QString, QString>& changes = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CAMFLASH_BACKEND"), QStringLiteral("sim"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder.path()).filePath("run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder.path()).filePath("config"));
        // A camera setup in the tester's own environment would otherwise change what the copy
        // simulates.
        env.remove(QStringLiteral("CAMFLASH_SIM"));
        if (relaunched) env.insert(QStringLiteral("CAMFLASH_RELAUNCHED"), QStringLiteral("1"));
        // Applied last, so a test can replace the folders set above.
        for (const auto& [name, value] : changes) env.insert(name, value);
        process->setProcessEnvironment(env);
        process->setProgram(exe);
        process->start();
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    bool Listening() const {
        return QFile::exists(QDir(folder.path()).filePath("run/CamFlashAgent.socket"));
    }
    // QLockFile writes the holder's process id on the first line of its file. A missing file gives
    // -1 and an empty one 0, and neither equals the id of a launched copy.
    qint64 LockHolder() const {
        QFile lock(QDir(folder.path()).filePath("run/CamFlashAgent.lock"));
        if (!lock.open(QIODevice::ReadOnly)) return -1;
        return lock.readLine().trimmed().toLongLong();
    }
    bool ConfigExists() const {
        return QFile::exists(QDir(folder.path()).filePath("configure.ini")) ||
               QDir(QDir(folder.path()).filePath("config")).exists();
    }

    QString Path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // Waits for `text` on the process's standard error; returns all it wrote so far.
    static QString WaitForStderr(QProcess* process, const QString& text) {
        // Reading drains the process's buffer, so the pieces are collected here; the text may
        // arrive split over several reads.
        QString seen;
        WaitFor([&] {
            seen += QString::fromLocal8Bit(process->readAllStandardError());
            return seen.contains(text);
        });
        return seen;
    }

    // Declared first and therefore destroyed last, after the processes that work in it.
    QTemporaryDir folder;
    QString exe;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ProgramInstances, SecondStartEndsAndAFreedGuardAdmitsANewOne) {
    QProcess* first = Launch();
    ASSERT_TRUE(WaitFor([&] { return Listening(); }));
    QProcess* second = Launch();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(ConfigExists());

    // A copy that dies leaves a lock that the next start takes over.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    // This also collects the dead child. Until then its process id would still count as existing,
    // and the lock would look held by a live process.
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* third = Launch();
    // The timeout is the expected result: a copy that was turned away would have ended by then, as
    // the second one did.
    EXPECT_FALSE(third->waitForFinished(1500));
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST_F(ProgramInstances, RelaunchedCopyWaitsForTheClosingOne) {
    QProcess* first = Launch();
    ASSERT_TRUE(WaitFor([&] { return Listening(); }));
    QProcess* relaunched = Launch(true);
    EXPECT_FALSE(relaunched->waitForFinished(1000));  // waiting for the guard, not turned away
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(5000));
    // The waiting copy takes the guard over: the lock file names it.
    EXPECT_TRUE(WaitFor([&] { return LockHolder() == relaunched->processId(); }));
    EXPECT_EQ(relaunched->state(), QProcess::Running);
}

TEST_F(ProgramInstances, RuntimeFolderThatIsNotTheUsersOwnIsPassedOver) {
    // Not writable for its owner: the guard goes into the user's own folder in TMPDIR instead.
    QDir().mkdir(Path("locked"));
    QFile::setPermissions(Path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QDir().mkdir(Path("tmp"));
    const std::map<QString, QString> env = {{"XDG_RUNTIME_DIR", Path("locked")},
                                            {"TMPDIR", Path("tmp")}};
    const QString own = Path(QStringLiteral("tmp/CamFlashAgent-%1").arg(::geteuid()));
    QProcess* first = Launch(false, env);
    const QString note =
        QStringLiteral("CamFlashAgent: XDG_RUNTIME_DIR %1 is not writable by its owner")
            .arg(Path("locked"));
    EXPECT_TRUE(WaitForStderr(first, note).contains(note));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(own + "/CamFlashAgent.socket"); }));
    struct stat st {};
    // lstat does not follow links, so a link in place of the folder would show up with its own
    // mode. The mask 07777 includes the set-id and sticky bits, which must be clear too.
    ASSERT_EQ(::lstat(own.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Given the same environment, this copy must arrive at the same fallback folder to find the
    // first one there.
    QProcess* second = Launch(false, env);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramInstances, GuardThatCannotBeTakenIsReportedAndTheProgramStarts) {
    struct Case {
        const char* what;
        // A function, so that the files of a case are laid out just before its own launch.
        std::function<std::map<QString, QString>()> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"no folder of the user's own",
         [&] {
             QFile file(Path("not-a-folder"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             QDir().mkdir(Path("shared"));
             // The link has the right name and leads to a folder the user does own, yet it must be
             // refused: the expected reason is that there is no folder of the user's own.
             QFile::link(Path("run"),
                         Path(QStringLiteral("shared/CamFlashAgent-%1").arg(::geteuid())));
             return std::map<QString, QString>{{"XDG_RUNTIME_DIR", Path("not-a-folder")},
                                               {"TMPDIR", Path("shared")}};
         },
         "no folder of this user's own"},
        {"lock file that nobody answers for",
         [&] {
             // A folder stands where the lock file belongs, so the lock cannot be taken, and no
             // process listens on the socket either.
             QDir().mkpath(Path("run/CamFlashAgent.lock"));
             return std::map<QString, QString>{};
         },
         "no running copy answers"},
        {"socket path too long",
         [&] {
             const QString deep = FolderTooDeepForASocket(Path("deep"));
             return std::map<QString, QString>{{"XDG_RUNTIME_DIR", deep}};
         },
         "cannot listen on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess* process = Launch(false, c.prepare());
        const QString said =
            WaitForStderr(process, QStringLiteral("starting without the one-copy guard"));
        EXPECT_TRUE(said.contains(QLatin1String(c.reason))) << qPrintable(said);
        EXPECT_FALSE(process->waitForFinished(1000));
        EXPECT_EQ(process->state(), QProcess::Running);
        process->kill();
        process->waitForFinished(5000);
    }
}

}  // namespace
}  // namespace camflash::test
