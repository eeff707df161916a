/*
 * Checks that one copy of the program runs at a time, first on the guard object alone and then
 * with real processes. The guard tests use two guards on one temporary folder, where the second is
 * refused and can wake the first. The relaunch test starts a shell stub that records how it was
 * called. The process tests copy the program into a temporary folder, start it with its runtime
 * and configuration folders redirected there, and follow it through its socket and lock files.
 * Each test has its own folder, so the tests do not see each other's locks.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CCamFlashAgentApp.h"
#include "GuiTestSupport.h"
#include "SingleInstanceGuard.h"

namespace camflash::test {
namespace {

TEST(SingleInstanceGuard, SecondGuardIsRefusedAndWakesTheFirst) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstanceGuard first(folder.path());
    ASSERT_TRUE(first.Acquire(0));
    int activations = 0;
    QObject::connect(&first, &SingleInstanceGuard::activationRequested, [&] { ++activations; });
    {
        // This guard is gone before the wait below, so the wake-up has to reach the first guard
        // even though its sender no longer exists.
        SingleInstanceGuard second(folder.path());
        EXPECT_FALSE(second.Acquire(0));
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.NotifyRunningInstance());
    }
    EXPECT_TRUE(WaitFor([&] { return activations == 1; }));
}

TEST(SingleInstanceGuard, IsFreeAgainOnceReleased) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto first = std::make_unique<SingleInstanceGuard>(folder.path());
    ASSERT_TRUE(first->Acquire(0));
    // Destroying the guard is what releases it; there is no explicit release call here. It is held
    // by pointer so that it can end while the folder still exists.
    first.reset();
    SingleInstanceGuard again(folder.path());
    EXPECT_TRUE(again.Acquire(0));
    // Nobody listens any more when nobody holds it.
    SingleInstanceGuard other(QDir(folder.path()).filePath(QStringLiteral("elsewhere")));
    EXPECT_FALSE(other.NotifyRunningInstance(200));
}

TEST(Relaunch, StartsTheExecutableWithoutArgumentsAndMarksIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stub = QDir(folder.path()).filePath(QStringLiteral("stub"));
    const QString record = QDir(folder.path()).filePath(QStringLiteral("record"));
    {
        // The inner scope closes the file before it is run: this flushes the script, and Linux
        // refuses to execute a file that is still open for writing.
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The stub writes its argument count and the marker variable. No arguments and a marker of
        // 1 give "0:1", which is compared below.
        file.write(QStringLiteral("#!/bin/sh\necho \"$#:$CAMFLASH_RELAUNCHED\" > '%1'\n")
                       .arg(record)
                       .toUtf8());
    }
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(CCamFlashAgentApp::StartNewCopy(stub));
    // The shell creates the record by redirection before echo fills it, so waiting for the file to
    // exist could read it empty. The wait is for its size instead.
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
        // The runtime folder is limited to its owner, as is required of XDG_RUNTIME_DIR.
        QFile::setPermissions(
            QDir(folder.path()).filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        exe = QDir(folder.path()).filePath(QStringLiteral("CamFlashAgent"));
        // The program runs from a copy, so a configure.ini written beside the executable would
        // land in this folder, where ConfigExists looks for it.
        ASSERT_TRUE(QFile::copy(QStringLiteral(CAMFLASH_PROGRAM), exe));
    }
    void TearDown() override {
        // Processes are killed and awaited here, before the members are destroyed, so none is
        // still using the folder when QTemporaryDir removes it.
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The fixture keeps ownership of the process. The returned pointer stays valid when later
    // launches grow the vector, because the vector holds pointers and not the processes
    // themselves.
    QProcess* Launch(bool relaunched = false) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CAMFLASH_BACKEND"), QStringLiteral("sim"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder.path()).filePath("run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder.path()).filePath("config"));
        // A value inherited from the environment of the test run must not reach the program.
        env.remove(QStringLiteral("CAMFLASH_SIM"));
        if (relaunched) env.insert(QStringLiteral("CAMFLASH_RELAUNCHED"), QStringLiteral("1"));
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
    // Reads the process id from the first line of the lock file. A missing file gives -1 and a
    // line that is no number gives 0, and neither matches a running copy.
    qint64 LockHolder() const {
        QFile lock(QDir(folder.path()).filePath("run/CamFlashAgent.lock"));
        if (!lock.open(QIODevice::ReadOnly)) return -1;
        return lock.readLine().trimmed().toLongLong();
    }
    bool ConfigExists() const {
        return QFile::exists(QDir(folder.path()).filePath("configure.ini")) ||
               QDir(QDir(folder.path()).filePath("config")).exists();
    }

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
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* third = Launch();
    // A false result means the copy did not end within 1.5 s, but waitForFinished also returns
    // false for a process that has already ended. The state check on the next line tells the two
    // apart.
    EXPECT_FALSE(third->waitForFinished(1500));
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST_F(ProgramInstances, RelaunchedCopyWaitsForTheClosingOne) {
    QProcess* first = Launch();
    ASSERT_TRUE(WaitFor([&] { return Listening(); }));
    QProcess* relaunched = Launch(true);
    EXPECT_FALSE(relaunched->waitForFinished(1000));  // waiting for the guard, not turned away
    // Asks the first copy to end with SIGTERM, unlike the SIGKILL of the test above, so this
    // covers the handover from a copy that is closing.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(5000));
    // The waiting copy takes the guard over: the lock file names it.
    EXPECT_TRUE(WaitFor([&] { return LockHolder() == relaunched->processId(); }));
    EXPECT_EQ(relaunched->state(), QProcess::Running);
}

}  // namespace
}  // namespace camflash::test
