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

#include "app/qt/CCamFlashAgentApp.h"
#include "GuiTestSupport.h"
#include "app/RuntimeFolder.h"
#include "app/qt/SingleInstanceGuard.h"

namespace camflash::test {
namespace {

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
    EXPECT_TRUE(WaitFor([&] { return activations == 1; }));
}

TEST(SingleInstanceGuard, IsFreeAgainOnceReleased) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto first = std::make_unique<SingleInstanceGuard>(folder.path());
    ASSERT_EQ(first->Acquire(0), SingleInstanceGuard::Outcome::Held);
    first.reset();
    SingleInstanceGuard again(folder.path());
    EXPECT_EQ(again.Acquire(0), SingleInstanceGuard::Outcome::Held);
    // Nobody listens any more when nobody holds it.
    SingleInstanceGuard other(QDir(folder.path()).filePath(QStringLiteral("elsewhere")));
    EXPECT_FALSE(other.NotifyRunningInstance(200));
}

// A socket path longer than a local socket address can hold (108 bytes on Linux).
QString FolderTooDeepForASocket(const QString& base) {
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
    EXPECT_TRUE(lock.tryLock(0));
}

// The runtime folder choice, on folders made afresh for every case.
class RuntimeFolderChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }

    struct Result {
        RuntimeFolderChoice choice;
        std::string xdg;  // the XDG_RUNTIME_DIR that case used (when it used one)
        std::string own;  // the folder of our own in the case's temporary folder
    };
    // Runs one case in a fresh folder: `prepare` builds what the case needs and returns the
    // XDG_RUNTIME_DIR value (nullopt: unset). A folder of our own that was there before the
    // choice must come out of it unchanged.
    Result Run(const std::function<std::optional<std::string>(const std::string& base,
                                                              const std::string& own)>& prepare,
               mode_t umaskForTheCall = 022) {
        const std::string base = scratch.path().toStdString() + "/case" + std::to_string(next_++);
        EXPECT_EQ(::mkdir(base.c_str(), 0700), 0);
        EXPECT_EQ(::mkdir((base + "/tmp").c_str(), 01777), 0);
        Result result;
        result.own = base + "/tmp/CamFlashAgent-" + std::to_string(::geteuid());
        const std::optional<std::string> xdg = prepare(base, result.own);
        result.xdg = xdg.value_or(std::string());
        struct stat before {};
        const bool ownExisted = ::lstat(result.own.c_str(), &before) == 0;
        const mode_t saved = ::umask(umaskForTheCall);
        result.choice =
            ChooseRuntimeFolder(xdg ? xdg->c_str() : nullptr, base + "/tmp", ::geteuid());
        ::umask(saved);
        if (ownExisted) {
            struct stat after {};
            EXPECT_EQ(::lstat(result.own.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        return result;
    }
    static std::string Folder(const std::string& path, mode_t mode) {
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
        return path;
    }
    static std::string File(const std::string& path) {
        std::ofstream(path) << "x";
        return path;
    }
    static std::string Link(const std::string& target, const std::string& path) {
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        return path;
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    enum class Pick { Xdg, Own, None };
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(const std::string&, const std::string&)> prepare;
        Pick pick;
        const char* passedOver;  // a part of the one note expected, or nullptr for none
        mode_t umask = 022;
    };
    void Check(const Case& c) {
        SCOPED_TRACE(c.what);
        const Result r = Run(c.prepare, c.umask);
        const std::string expected = c.pick == Pick::Xdg   ? r.xdg
                                     : c.pick == Pick::Own ? r.own
                                                           : std::string();
        EXPECT_EQ(r.choice.folder, expected);
        if (c.passedOver == nullptr) {
            EXPECT_TRUE(r.choice.passedOver.empty()) << r.choice.passedOver.front();
        } else {
            ASSERT_EQ(r.choice.passedOver.size(), c.pick == Pick::None && !r.xdg.empty() ? 2u : 1u);
            EXPECT_NE(r.choice.passedOver.back().find(c.passedOver), std::string::npos)
                << r.choice.passedOver.back();
        }
        if (c.pick == Pick::Own) {
            EXPECT_EQ(ModeOf(r.own), 0700u);
        }
        if (c.pick == Pick::Xdg) {
            EXPECT_EQ(ModeOf(r.own), 0u);  // nothing made in the temporary folder
        }
    }

    QTemporaryDir scratch;
    int next_ = 0;
};

TEST_F(RuntimeFolderChoiceTest, TakesOnlyAFolderOfTheUsersOwn) {
    using S = std::string;
    using X = std::optional<std::string>;
    const Case cases[] = {
        {"XDG_RUNTIME_DIR good", [](S b, S) -> X { return Folder(b + "/run", 0700); }, Pick::Xdg,
         nullptr},
        {"XDG_RUNTIME_DIR readable by others", [](S b, S) -> X { return Folder(b + "/run", 0755); },
         Pick::Xdg, nullptr},
        {"unset", [](S, S) -> X { return std::nullopt; }, Pick::Own, nullptr},
        {"empty", [](S, S) -> X { return S(); }, Pick::Own, nullptr},
        {"relative", [](S, S) -> X { return S("run"); }, Pick::Own, "not an absolute path"},
        {"missing", [](S b, S) -> X { return b + "/nothing"; }, Pick::Own, "cannot be used"},
        {"not a folder", [](S b, S) -> X { return File(b + "/run"); }, Pick::Own,
         "is not a folder"},
        {"not writable", [](S b, S) -> X { return Folder(b + "/run", 0500); }, Pick::Own,
         "not writable by its owner"},
        {"group writable", [](S b, S) -> X { return Folder(b + "/run", 0770); }, Pick::Own,
         "writable by other users"},
        {"shared like /tmp", [](S b, S) -> X { return Folder(b + "/run", 01777); }, Pick::Own,
         "writable by other users"},
        {"symbolic link to a good folder",
         [](S b, S) -> X { return Link(Folder(b + "/real", 0700), b + "/run"); }, Pick::Own,
         "symbolic link"},
        {"own folder there already",
         [](S, S own) -> X {
             Folder(own, 0700);
             return std::nullopt;
         },
         Pick::Own, nullptr},
        {"own folder made under a strict umask", [](S, S) -> X { return std::nullopt; }, Pick::Own,
         nullptr, 0277},
        {"own folder with another mode",
         [](S, S own) -> X {
             Folder(own, 0755);
             return std::nullopt;
         },
         Pick::None, "has mode 0755"},
        {"own folder is a symbolic link",
         [](S b, S own) -> X {
             Link(Folder(b + "/elsewhere", 0700), own);
             return std::nullopt;
         },
         Pick::None, "symbolic link"},
        {"own folder is a file",
         [](S, S own) -> X {
             File(own);
             return std::nullopt;
         },
         Pick::None, "is not a folder"},
        {"both refused",
         [](S b, S own) -> X {
             File(own);
             return File(b + "/run");
         },
         Pick::None, "is not a folder"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST_F(RuntimeFolderChoiceTest, RefusesFoldersOfOtherUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    using S = std::string;
    using X = std::optional<std::string>;
    constexpr uid_t kNobody = 65534;
    const Case cases[] = {
        {"XDG_RUNTIME_DIR of another user",
         [](S b, S) -> X {
             const S run = Folder(b + "/run", 0700);
             EXPECT_EQ(::chown(run.c_str(), kNobody, kNobody), 0);
             return run;
         },
         Pick::Own, "belongs to user 65534"},
        {"own folder name taken by another user",
         [](S, S own) -> X {
             Folder(own, 0700);
             EXPECT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
             return std::nullopt;
         },
         Pick::None, "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(Relaunch, StartsTheExecutableWithoutArgumentsAndMarksIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stub = QDir(folder.path()).filePath(QStringLiteral("stub"));
    const QString record = QDir(folder.path()).filePath(QStringLiteral("record"));
    {
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"$#:$CAMFLASH_RELAUNCHED\" > '%1'\n")
                       .arg(record)
                       .toUtf8());
    }
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(CCamFlashAgentApp::StartNewCopy(stub));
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
        QFile::setPermissions(
            QDir(folder.path()).filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        exe = QDir(folder.path()).filePath(QStringLiteral("CamFlashAgent"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CAMFLASH_PROGRAM), exe));
    }
    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess* Launch(bool relaunched = false, const std::map<QString, QString>& changes = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CAMFLASH_BACKEND"), QStringLiteral("sim"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder.path()).filePath("run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder.path()).filePath("config"));
        env.remove(QStringLiteral("CAMFLASH_SIM"));
        if (relaunched) env.insert(QStringLiteral("CAMFLASH_RELAUNCHED"), QStringLiteral("1"));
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
        QString seen;
        WaitFor([&] {
            seen += QString::fromLocal8Bit(process->readAllStandardError());
            return seen.contains(text);
        });
        return seen;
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
    ASSERT_EQ(::lstat(own.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    QProcess* second = Launch(false, env);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramInstances, GuardThatCannotBeTakenIsReportedAndTheProgramStarts) {
    struct Case {
        const char* what;
        std::function<std::map<QString, QString>()> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"no folder of the user's own",
         [&] {
             QFile file(Path("not-a-folder"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             QDir().mkdir(Path("shared"));
             QFile::link(Path("run"),
                         Path(QStringLiteral("shared/CamFlashAgent-%1").arg(::geteuid())));
             return std::map<QString, QString>{{"XDG_RUNTIME_DIR", Path("not-a-folder")},
                                               {"TMPDIR", Path("shared")}};
         },
         "no folder of this user's own"},
        {"lock file that nobody answers for",
         [&] {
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
