// A machine's deployment variables on a generated network: with a user logged on every folder is the
// machine's own; with nobody logged on the per-user folders are the administrator's, moved onto the
// machine's share; a Vista machine's program files; the fallbacks of lookups that raise and the repeat from
// the machine alone; the block's length limit and the folders the special-folder names take.
#include "core/log.h"
#include "core/profiles.h"
#include "deploy/deploymentvariables.h"
#include "platform/win/registry.h"
#include "tests/deploy/workerfixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace workertest;

namespace {

class DeploymentVariables : public WorkerTest {
protected:
    TVariableContext Context(const char* machine, bool loggedOn, const char* osKind) const {
        TVariableContext c;
        c.MachineName = QString::fromLatin1(machine);
        c.DomainName = QStringLiteral("CORP");
        c.LocalComputerName = QStringLiteral("ADMINPC");
        c.UserLoggedOn = loggedOn;
        c.OsKindText = QString::fromLatin1(osKind);
        return c;
    }
};

} // namespace

TEST_F(DeploymentVariables, WithAUserLoggedOnEveryFolderIsTheMachinesOwn) {
    DeploymentVariableBlock block;
    ASSERT_TRUE(ResolveDeploymentVariables(Context("XP-ON", true, "XP"), block));
    for (int entry = 0; entry < DeploymentVariableCount; ++entry) {
        // A 32-bit XP has no 32-bit program files of their own: a lookup that finds nothing is no failure.
        if (entry < dvRootDir || entry > dvPrintHood || entry == dvProgramFilesDirX86)
            EXPECT_TRUE(block[entry].isEmpty()) << entry;
        else
            EXPECT_TRUE(block[entry].startsWith(QStringLiteral("\\\\XP-ON\\C$")))
                << entry << " " << block[entry].toStdString();
    }
    const QString profile = QStringLiteral("\\\\XP-ON\\C$\\Documents and Settings\\jsmith");
    EXPECT_EQ(block[dvRootDir], QStringLiteral("\\\\XP-ON\\C$"));
    EXPECT_EQ(block[dvWinDir], QStringLiteral("\\\\XP-ON\\C$\\WINDOWS"));
    EXPECT_EQ(block[dvProgramFilesDir], QStringLiteral("\\\\XP-ON\\C$\\Program Files"));
    EXPECT_EQ(block[dvProfileCurr], profile);
    EXPECT_EQ(block[dvDesktopDirectory], profile + QStringLiteral("\\Desktop"));
    EXPECT_EQ(block[dvFavorites], profile + QStringLiteral("\\Favorites"));
    EXPECT_EQ(block[dvTemp], profile + QStringLiteral("\\Local Settings\\Temp"));
    EXPECT_EQ(block[dvCommonPrograms],
              QStringLiteral("\\\\XP-ON\\C$\\Documents and Settings\\All Users\\Start Menu\\Programs"));
    EXPECT_EQ(block[dvStartupAllUsers], block[dvCommonStartup]);

    // "%rootdir%" names the machine as it was queued; the folders found in its registry name it in capitals.
    DeploymentVariableBlock lower;
    ASSERT_TRUE(ResolveDeploymentVariables(Context("xp-on", true, "XP"), lower));
    EXPECT_EQ(lower[dvRootDir], QStringLiteral("\\\\xp-on\\C$"));
    EXPECT_EQ(lower[dvDesktopDirectory], profile + QStringLiteral("\\Desktop"));
}

TEST_F(DeploymentVariables, WithNobodyLoggedOnThePerUserFoldersAreTheAdministratorsOnTheMachinesShare) {
    DeploymentVariableBlock block;
    ASSERT_TRUE(ResolveDeploymentVariables(Context("XP-LEFT", false, "XP"), block));
    // The administrator's profile folder carries this computer's name, which becomes the machine's.
    const QString moved = QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\netadmin.XP-LEFT");
    EXPECT_EQ(block[dvFavorites], moved + QStringLiteral("\\Favorites"));
    EXPECT_EQ(block[dvDesktopDirectory], moved + QStringLiteral("\\Desktop"));
    EXPECT_EQ(block[dvPrograms], moved + QStringLiteral("\\Start Menu\\Programs"));
    // The machine's common folders stay its own.
    EXPECT_EQ(block[dvCommonPrograms],
              QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\All Users\\Start Menu\\Programs"));
    EXPECT_EQ(block[dvRootDir], QStringLiteral("\\\\XP-LEFT\\C$"));
}

TEST_F(DeploymentVariables, AVistaMachinesProgramFilesAreItsThirtyTwoBitOnes) {
    DeploymentVariableBlock block;
    ASSERT_TRUE(ResolveDeploymentVariables(Context("VISTA-ON", true, "VISTA"), block));
    // Without the registry value a lookup finds nothing, which is no failure: the variable stays empty.
    EXPECT_EQ(block[dvProgramFilesDir], QString());
    EXPECT_EQ(block[dvProgramFilesDirX86], QString());

    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    const QString x86 = QStringLiteral("C:\\Program Files (x86)");
    testsupport::SetMachineValue(Machine("VISTA-ON"), key, QStringLiteral("ProgramFilesDir (x86)"), REG_SZ,
                                 QByteArray(reinterpret_cast<const char*>(x86.utf16()), (x86.size() + 1) * 2));
    ASSERT_TRUE(ResolveDeploymentVariables(Context("VISTA-ON", true, "VISTA"), block));
    EXPECT_EQ(block[dvProgramFilesDir], QStringLiteral("\\\\VISTA-ON\\C$\\Program Files (x86)"));
    EXPECT_EQ(block[dvProgramFilesDirX86], QStringLiteral("\\\\VISTA-ON\\C$\\Program Files (x86)"));
    EXPECT_EQ(block[dvDesktopDirectory], QStringLiteral("\\\\VISTA-ON\\C$\\Users\\jsmith\\Desktop"));
}

// Every lookup on the machine raises: each variable takes its fallback; the system query of the program
// files raises outside any variable's guard, so all is worked out once more from the machine alone, where
// the common favorites and the administrative tools no longer come from this computer.
TEST_F(DeploymentVariables, LookupsThatRaiseTakeTheFallbacksAndTheRepeat) {
    simnet::TSimFault fault;
    fault.Raise = true;
    ASSERT_TRUE(Net->SetFault(QStringLiteral("XP-ON"), QStringLiteral("RegConnectRegistry"), fault));
    struct Case {
        const char* OsKind;
        const char* Windows;
    } const cases[] = {{"W2K", "WINNT"}, {"NT4", "WINNT"}, {"XP", "WINDOWS"}, {"", "WINDOWS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.OsKind);
        DeploymentVariableBlock block;
        EXPECT_FALSE(ResolveDeploymentVariables(Context("XP-ON", true, c.OsKind), block));
        const QString root = QStringLiteral("\\\\XP-ON\\C$");
        EXPECT_EQ(block[dvRootDir], root);
        EXPECT_EQ(block[dvWinDir], root + u'\\' + QString::fromLatin1(c.Windows));
        EXPECT_EQ(block[dvWinSysDir], root + u'\\' + QString::fromLatin1(c.Windows) + QStringLiteral("\\System32"));
        EXPECT_EQ(block[dvProgramFilesDir], QString());
        EXPECT_EQ(block[dvProgramFilesDirX86], root + QStringLiteral("\\Program Files"));
        EXPECT_EQ(block[dvDesktopDirectory], root);
        EXPECT_EQ(block[dvProfileCurr], root);
        EXPECT_EQ(block[dvCommonFavorites], root);
        EXPECT_EQ(block[dvAdminTools], root);
    }
}

// What raised is in the log, without FORCELOG: the first pass's reason with the machine, and in the repeat each
// variable left empty by name.
TEST_F(DeploymentVariables, WhatRaisedIsLoggedWithTheVariableLeftEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLogServicesScope logServices;
    const QString logPath = dir.filePath(QStringLiteral("karvelo.Log"));
    GlobalLog()->SetFileName(logPath);
    simnet::TSimFault fault;
    fault.Raise = true;
    ASSERT_TRUE(Net->SetFault(QStringLiteral("XP-ON"), QStringLiteral("RegConnectRegistry"), fault));
    DeploymentVariableBlock block;
    EXPECT_FALSE(ResolveDeploymentVariables(Context("XP-ON", true, "XP"), block));
    GlobalLog()->Close();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const auto logged = [&](const QString& subject) {
        for (const QString& line : lines)
            if (line.startsWith(u"Error,") && line.endsWith(u',' + subject + QStringLiteral(",ResolveDeploymentVariables")))
                return true;
        return false;
    };
    EXPECT_TRUE(logged(QStringLiteral("XP-ON"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(logged(DeploymentVariableName(dvProgramFilesDir))) << lines.join(u'\n').toStdString();
    // A variable that took its fallback did not fail.
    EXPECT_FALSE(logged(DeploymentVariableName(dvRootDir)));
}

TEST(DeploymentVariableBlock, ValuesAreCutTo255Characters) {
    DeploymentVariableBlock block;
    EXPECT_TRUE(block.IsEmpty());
    block.Set(dvRootDir, QString(300, u'x'));
    EXPECT_EQ(block[dvRootDir], QString(255, u'x'));
    block.Set(dvWinDir, QString(255, u'y'));
    EXPECT_EQ(block[dvWinDir].size(), 255);
}

TEST(DeploymentVariableBlock, SpecialFolderNamesTakeTheirEntries) {
    struct Case {
        const char* Name;
        int Entry;
    } const cases[] = {
        {"rsfDeskTop", dvDesktopDirectory},
        {"rsfDesktopDirectory", dvDesktopDirectory},
        {"rsfUserProfile", dvProfileCurr},
        {"rsfProfileDirectory", dvProfileCurr},
        {"rsfSendTo", dvRootDir},
        {"rsfRecent", dvRootDir},
        {"rsfCommonStartmenu", dvRootDir},
        {"rsfInternetCache", dvRootDir},
        {"rsfCommonTemplates", dvRootDir},
        {"rsfTasks", dvRootDir},
        {"rsfStartup", dvStartupCurrentUser},
        {"rsfCommonStartup", dvCommonStartup},
        {"rsfProfileAllUsersNew", dvProfileAllUsersNew},
        {"rsfTemp", dvTemp},
        {"rsfTempInternetFiles", dvTempInternetFiles},
        {"rsfQuickLaunch", dvQuickLaunch},
        {"rsfProgramFiles", dvProgramFilesDir},
        {"rsfdesktop", -1},
        {"", -1},
        {"rsfProgramFilesX86", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionFolderEntry(QString::fromLatin1(c.Name)), c.Entry) << c.Name;
    EXPECT_EQ(DeploymentVariableName(dvRootDir), QStringLiteral("%rootdir%"));
    EXPECT_EQ(DeploymentVariableName(dvPrintHood), QStringLiteral("%printhood%"));
    EXPECT_EQ(DeploymentVariableName(dvTemp), QString());
}

// The profile in use is worked out once per resolution, never kept from one resolution to the next.
TEST_F(DeploymentVariables, EachResolutionFindsTheProfileInUseAnew) {
    const QString sid = SidOf("CORP", "jsmith");
    // Only while the hive is in use is the profile found in its folder named after the domain.
    const QString jsmith = QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\jsmith.CORP");
    DeploymentVariableBlock block;
    ResolveDeploymentVariables(Context("XP-LEFT", false, "XP"), block);
    EXPECT_NE(block[dvProfileCurr], jsmith); // nobody's hive is in use yet

    QString hive;
    ASSERT_TRUE(GetUserHiveFileName(QStringLiteral("XP-LEFT"), sid, hive));
    ASSERT_TRUE(LoadUserHive(QStringLiteral("XP-LEFT"), hive, sid));
    ResolveDeploymentVariables(Context("XP-LEFT", false, "XP"), block);
    EXPECT_EQ(block[dvProfileCurr], jsmith);
    EXPECT_EQ(block[dvTemp], jsmith + QStringLiteral("\\Local Settings\\Temp"));
    EXPECT_EQ(block[dvQuickLaunch],
              jsmith + QStringLiteral("\\Application Data\\Microsoft\\Internet Explorer\\Quick Launch"));
    ASSERT_TRUE(UnloadUserHive(QStringLiteral("XP-LEFT"), sid));
    ResolveDeploymentVariables(Context("XP-LEFT", false, "XP"), block);
    EXPECT_NE(block[dvProfileCurr], jsmith);
}
