// The files the program's start reads from its folder (the placement file, the machine list, the shortcut
// definitions): one that cannot be read whole, because a read fails part way or because it is larger than any of its
// kind can be (a sparse one costs no disk), is reported at the start with its name and the reason, the start
// completes, and the close neither writes it back shorter nor reads it whole.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/mainform.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/com.h"
#include "tests/common/failingread.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

/// The program's windows over a copy of the demo network, with their program folder in a temporary folder.
class StartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::PrepareDemoNetwork(Network.path()));
        ASSERT_TRUE(testsupport::OpenSharedNetwork(Network.path()));
        Services = std::make_unique<TLibraryServicesScope>();
        InitializeRegistryServices();
        CoInitialize();
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        TSavedForm::SetProgramFolder(Folder.path());
    }
    void TearDown() override {
        CoUninitialize();
        Services.reset();
    }
    /// Creates the windows, shows the main one until its start is done, and closes and frees them.
    void StartAndClose() {
        std::unique_ptr<TMainForm> form(CreateProgramWindows(Folder.path()));
        form->show();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return form->StartupDone(); }));
        ASSERT_TRUE(form->close());
    }

    QTemporaryDir Network;
    QTemporaryDir Folder;
    std::unique_ptr<TLibraryServicesScope> Services;
    TScriptedDialogs Dialogs;
};

TEST_F(StartFiles, AFileTheStartCannotReadWholeIsReportedAndKeptAsItIs) {
    const qint64 huge = qint64(64) << 30;
    const QByteArray settings = "[MainForm_Positions]\r\nMainForm800x600Width=900\r\nMainForm800x600Height=700\r\n"
                                "MainForm800x600Left=10\r\nMainForm800x600Top=20\r\n[Options]\r\nScanThreads=8\r\n"
                                "ShowGrid=1\r\nLastList=Machines.nml\r\n";
    const auto tooLarge = [&](const char* kind, qint64 limit) {
        return QStringLiteral("The file is %1 bytes; a %2 is at most %3 bytes")
            .arg(huge)
            .arg(QLatin1String(kind))
            .arg(limit);
    };
    const struct {
        const char* File;
        qint64 FailAt; // -1: the file is made 64 GiB
        QString Message; // %1: the file
    } cases[] = {
        {"Settings.ini", 52, QStringLiteral("Unable to read %1: The system cannot read from the specified device.")},
        {"Settings.ini", -1, QStringLiteral("Unable to read %1: ") + tooLarge("settings file", qint64(16) << 20)},
        {"Machines.nml", -1,
         QStringLiteral("Cannot read file \"%1\". ") + tooLarge("binary table file", qint64(1) << 30)},
        {"ShortCut_Normal.dat", -1,
         QStringLiteral("The shortcut definitions file \"%1\" could not be read; its definitions are not shown and "
                        "the file is left as it is.\rCannot read file \"%1\". ") +
             tooLarge("CSV table file", qint64(512) << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.FailAt < 0 ? ", 64 GiB" : ", a read failing part way"));
        Dialogs.Asked.clear();
        const QString file = Folder.filePath(QString::fromLatin1(c.File));
        QByteArray before;
        std::optional<testsupport::TReadFailingAt> failing;
        if (c.FailAt >= 0) {
            before = settings;
            testsupport::WriteFile(file, before);
            failing.emplace(file, c.FailAt);
        } else {
            testsupport::WriteFile(file, {});
            ASSERT_TRUE(QFile::resize(file, huge));
        }
        StartAndClose();
        failing.reset();
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        const QString shown = QByteArray(c.File) == "Settings.ini" ? file : QDir::toNativeSeparators(file);
        EXPECT_EQ(Dialogs.Asked[0].Text.toStdString(), c.Message.arg(shown).toStdString());
        EXPECT_EQ(QFileInfo(file).size(), c.FailAt < 0 ? huge : before.size());
        if (c.FailAt >= 0) {
            EXPECT_EQ(testsupport::ReadFile(file), before);
        }
        // What the close saved, so that the next case starts from a folder without it.
        for (const QString& name : QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(Folder.filePath(name));
    }
}

} // namespace
