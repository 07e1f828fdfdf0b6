// One machine's work in a session: one registry connection per root key for all its questions, the same
// answers as without a session, a machine that stops answering failing as it would without one, a value read
// once until a hive is loaded, this computer's user asked once while any session is open, and nothing left
// open at the end.
#include "core/files.h"
#include "core/machinesession.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "tests/core/profilenetwork.h"

#include <QMutexLocker>
#include <functional>

using profilenet::ProfileNetworkTest;

namespace {

const QString kShellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

class MachineSession : public ProfileNetworkTest {
protected:
    /// Everything a machine's work asks of its registry, in one text.
    static QString Ask(const QString& machine) {
        TOSKind kind = osUnknown;
        const bool kindRead = GetRemoteOSKind(machine, kind);
        bool is64Bit = true;
        const bool xp = IsRemoteWindowsXP(machine, &is64Bit);
        QString user;
        QString domain;
        QString sid;
        const bool interactive = GetInteractiveUser(machine, user, domain, sid);
        QString desktop;
        const int desktopResult =
            GetShellFolderValue(machine, HKEY_USERS, kShellFolders, QStringLiteral("Desktop"), QString(), desktop);
        QString common;
        const int commonResult = GetShellFolderValue(machine, HKEY_LOCAL_MACHINE, kShellFolders,
                                                     QStringLiteral("Common Desktop"), QString(), common);
        QString profile;
        const int profileResult = GetShellFolderValue(machine, ExportedResolverRootKey, QString(),
                                                      QStringLiteral("QvyGetProfileImagePath"), QString(), profile);
        QStringList environment;
        const bool environmentRead = GetMachineEnvironment(machine, environment);
        return QStringList{QString::number(kindRead),
                           QString::number(kind),
                           QString::number(xp),
                           QString::number(is64Bit),
                           QString::number(interactive),
                           user,
                           domain,
                           sid,
                           QString::number(desktopResult),
                           desktop,
                           QString::number(commonResult),
                           common,
                           QString::number(profileResult),
                           profile,
                           QString::number(environmentRead),
                           environment.join(u';')}
            .join(QStringLiteral(" | "));
    }

    void SetRemoteRegistryRunning(const char* machine, bool running) {
        simnet::TSimMachine* m = Machine(machine);
        QMutexLocker lock(&m->Mutex());
        m->FindService(QStringLiteral("RemoteRegistry"))->State = running ? 4 : 1;
    }
};

} // namespace

TEST_F(MachineSession, EveryQuestionTravelsOnOneConnectionPerRootKey) {
    const QString pc = QStringLiteral("PC-XP");
    simnet::TSimMachine* m = Machine("PC-XP");
    const QString without = Ask(pc);
    m->ResetRoundTrips();
    ASSERT_TRUE(CanConnectRemoteRegistry(pc));
    const std::uint64_t oneConnection = m->RoundTrips();
    ASSERT_GT(oneConnection, 0u);

    m->ResetRoundTrips();
    {
        TMachineSession session(QStringLiteral("\\\\pc-xp"));
        EXPECT_EQ(Ask(pc), without);
        EXPECT_EQ(Ask(QStringLiteral("\\\\PC-XP")), without);
        EXPECT_TRUE(CanConnectRemoteRegistry(pc));
        EXPECT_EQ(RegOpenConnectionCount(pc), 2); // HKEY_LOCAL_MACHINE and HKEY_USERS, kept
        EXPECT_EQ(m->RoundTrips(), 2 * oneConnection);
        // Another machine and this computer are asked as ever.
        EXPECT_EQ(TMachineSession::Of(QStringLiteral("PC-VISTA")), nullptr);
        EXPECT_EQ(TMachineSession::Of(QStringLiteral("ADMINPC")), nullptr);
        EXPECT_EQ(RegOpenConnectionCount(QStringLiteral("PC-VISTA")), 0);
    }
    EXPECT_EQ(RegOpenConnectionCount(pc), 0);
    EXPECT_EQ(TMachineSession::Of(pc), nullptr);
}

TEST_F(MachineSession, AMachineThatStopsAnsweringFailsAsItWouldWithoutASession) {
    struct Case {
        const char* Name;
        std::function<void(bool)> Answer; // false: the machine stops answering
    } const cases[] = {
        {"remote registry stopped", [this](bool on) { SetRemoteRegistryRunning("PC-XP", on); }},
        {"machine offline", [this](bool on) { Machine("PC-XP")->Online = on; }},
    };
    const QString pc = QStringLiteral("PC-XP");
    const QString answering = Ask(pc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Answer(false);
        const QString silent = Ask(pc);
        c.Answer(true);
        ASSERT_NE(silent, answering);

        TMachineSession session(pc);
        EXPECT_EQ(Ask(pc), answering);
        c.Answer(false);
        EXPECT_EQ(Ask(pc), silent);
        EXPECT_EQ(RegOpenConnectionCount(pc), 0); // the dead connections are gone
        c.Answer(true);
        EXPECT_EQ(Ask(pc), answering);
    }
}

TEST_F(MachineSession, AValueIsReadOnceUntilAHiveIsLoadedOrUnloaded) {
    const QString pc = QStringLiteral("PC-XP");
    const QString jsmith = SidOf(QStringLiteral("CORP"), QStringLiteral("jsmith"));
    auto setDesktop = [&](const QString& value) {
        HKEY users = nullptr;
        ASSERT_EQ(ConnectMachineRegistry(pc, HKEY_USERS, users), ERROR_SUCCESS);
        ASSERT_TRUE(WriteRegistryString(users, jsmith + u'\\' + kShellFolders, QStringLiteral("Desktop"), value));
        RegCloseKey(users);
    };
    auto desktop = [&] {
        QString path;
        GetShellFolderValue(pc, HKEY_USERS, kShellFolders, QStringLiteral("Desktop"), QString(), path);
        return path;
    };

    TMachineSession session(pc);
    EXPECT_EQ(desktop(), QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop"));
    setDesktop(QStringLiteral("D:\\Desktop"));
    EXPECT_EQ(desktop(), QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop"));

    const QString mjones = SidOf(QStringLiteral("CORP"), QStringLiteral("mjones"));
    QString file;
    ASSERT_TRUE(GetUserHiveFileName(pc, mjones, file));
    ASSERT_TRUE(LoadUserHive(pc, file, mjones));
    EXPECT_EQ(desktop(), QStringLiteral("D:\\Desktop"));
    setDesktop(QStringLiteral("E:\\Desktop"));
    ASSERT_TRUE(UnloadUserHive(pc, mjones));
    EXPECT_EQ(desktop(), QStringLiteral("E:\\Desktop"));
}

TEST_F(MachineSession, AFailedReadOnALiveConnectionIsAskedAgain) {
    struct Case {
        const char* Name;
        DWORD Code;
    } const cases[] = {
        {"access denied", ERROR_ACCESS_DENIED},
        {"RPC call failed", 1726},
    };
    const QString pc = QStringLiteral("PC-XP");
    auto common = [&](QString& path) {
        return GetShellFolderValue(pc, HKEY_LOCAL_MACHINE, kShellFolders, QStringLiteral("Common Desktop"), QString(),
                                   path);
    };
    QString answer;
    ASSERT_EQ(common(answer), sfrFound);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMachineSession session(pc);
        simnet::TSimFault fault;
        fault.Code = c.Code;
        ASSERT_TRUE(Net->SetFault(pc, QStringLiteral("RegOpenKeyEx"), fault));
        QString path;
        EXPECT_EQ(common(path), sfrFailed);
        EXPECT_EQ(session.FailedConnections(), 0); // the connection itself stood
        Machine("PC-XP")->ClearFaults();
        EXPECT_EQ(common(path), sfrFound);
        EXPECT_EQ(path, answer);
    }
}

// This computer has no session, but its user, whose account is looked up at the domain controller, is asked
// once while a session of any machine is open on the thread; the close of the last one forgets it.
TEST_F(MachineSession, ThisComputersUserIsAskedOnceWhileASessionIsOpen) {
    simnet::TSimMachine* controller = Machine("CORPDC1");
    // The controller's round trips for one question about this computer's user.
    auto lookUps = [&] {
        controller->ResetRoundTrips();
        QString user;
        QString domain;
        QString sid;
        EXPECT_TRUE(GetInteractiveUser(QStringLiteral("ADMINPC"), user, domain, sid));
        EXPECT_EQ(user, QStringLiteral("netadmin"));
        EXPECT_EQ(sid, SidOf(QStringLiteral("CORP"), QStringLiteral("netadmin")));
        return controller->RoundTrips();
    };
    const std::uint64_t alone = lookUps();
    ASSERT_GT(alone, 0u);
    EXPECT_EQ(lookUps(), alone);
    {
        TMachineSession outer(QStringLiteral("PC-LAST"));
        EXPECT_EQ(lookUps(), alone);
        EXPECT_EQ(lookUps(), 0u);
        {
            TMachineSession inner(QStringLiteral("PC-XP"));
            EXPECT_EQ(lookUps(), 0u);
        }
        EXPECT_EQ(lookUps(), 0u);
        outer.Close();
        EXPECT_EQ(lookUps(), alone);
    }
    EXPECT_EQ(lookUps(), alone);
}

// Who is logged on is kept only as an answer: a failed look-up of the user's account at the domain controller says
// nothing of it, so the next question asks again (for this computer and for a machine worked on in a session),
// while a machine nobody is logged on to is still asked once.
TEST_F(MachineSession, AUserWhoseAccountLookUpFailedIsAskedAgain) {
    simnet::TSimMachine* controller = Machine("CORPDC1");
    // The controller goes offline, and this computer, which passes look-ups of domain accounts on to it, finds none.
    const auto controllerAnswers = [&](bool on) {
        controller->Online = on;
        if (on) {
            Machine("ADMINPC")->ClearFaults();
            return;
        }
        simnet::TSimFault fault;
        fault.Code = ERROR_NO_SUCH_DOMAIN;
        ASSERT_TRUE(Net->SetFault(QStringLiteral("ADMINPC"), QStringLiteral("LookupAccountName"), fault));
    };
    struct Asked {
        QString Machine;
        QString User;
    } const asked[] = {
        {QStringLiteral("ADMINPC"), QStringLiteral("netadmin")},
        {QStringLiteral("PC-XP"), QStringLiteral("jsmith")},
    };
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.Machine.toStdString());
        TMachineSession session(QStringLiteral("PC-XP"));
        QString user;
        QString domain;
        QString sid;
        controllerAnswers(false);
        EXPECT_FALSE(GetInteractiveUser(a.Machine, user, domain, sid));
        controllerAnswers(true);
        EXPECT_TRUE(GetInteractiveUser(a.Machine, user, domain, sid));
        EXPECT_EQ(user, a.User);
        EXPECT_EQ(sid, SidOf(QStringLiteral("CORP"), a.User));
    }

    // Nobody is logged on to PC-LAST any more: that answer holds, and is not asked again.
    TMachineSession session(QStringLiteral("PC-LAST"));
    QString user;
    QString domain;
    QString sid;
    EXPECT_FALSE(GetInteractiveUser(QStringLiteral("PC-LAST"), user, domain, sid));
    controller->ResetRoundTrips();
    EXPECT_FALSE(GetInteractiveUser(QStringLiteral("PC-LAST"), user, domain, sid));
    EXPECT_EQ(controller->RoundTrips(), 0u);
}
