#pragma once
// The fixture of the main window's tests: the window over a copy of the demo network, with its program folder in a
// temporary folder.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/mainform.h"
#include "inventory/machineframe.h"
#include "platform/widgets/dialogseam.h"
#include "platform/win/com.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "ui/datasethelpers.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

/// Texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

/// The main window over a copy of the demo network, with its program folder in a temporary folder.
class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Demo) {
            Demo = std::make_unique<QTemporaryDir>();
            if (!testsupport::PrepareDemoNetwork(Demo->path()))
                Demo.reset();
        }
    }
    void SetUp() override {
        ASSERT_TRUE(Demo);
        Copy = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::CopyNetwork(Demo->path(), Copy->path()));
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
        Services = std::make_unique<TLibraryServicesScope>();
        InitializeRegistryServices();
        CoInitialize();
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        Folder = std::make_unique<QTemporaryDir>();
        TSavedForm::SetProgramFolder(Folder->path());
    }
    void TearDown() override {
        delete Form;
        Form = nullptr;
        CoUninitialize();
        Services.reset();
    }
    TMainForm* Create() {
        Form = CreateProgramWindows(Folder->path());
        return Form;
    }
    /// Shows the window and lets its start-up run.
    void ShowAndStart() {
        Form->show();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Started(); }));
    }
    bool Started() const { return Form->StartupDone(); }
    /// Closes the window and frees it (the program's end).
    void CloseAndFree() {
        ASSERT_TRUE(Form->close());
        delete Form;
        Form = nullptr;
    }
    /// Runs the event loop as the program does (waiting for events), so that it has idle moments.
    static void RunLoopFor(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bool Enabled(const char* action) const { return Form->Action(QString::fromLatin1(action))->isEnabled(); }
    TkbmMemTable& Machines() const { return *Form->EnumTreeListFrame1->tbMachineData; }
    QString ListFile() const { return Folder->filePath(QStringLiteral("Machines.nml")); }
    void PutSetting(const QString& name, const QString& value) {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Sorvanto 2.x\\Settings"), true));
        registry.WriteString(name, value);
    }
    void AddMachines(const QStringList& names) {
        Form->EnumTreeListFrame1->AddMachineNames(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                                                  names);
    }
    /// The list file a session of these machines saves at exit (the folder's list is replaced by it).
    QByteArray SavedList(const QStringList& names) {
        Create();
        ShowAndStart();
        Form->EnumTreeListFrame1->ClearMachines();
        AddMachines(names);
        CloseAndFree();
        return testsupport::ReadFile(ListFile());
    }
    /// Puts leftover lists in the folder in place of its list, newest first, each a minute older than the one before.
    void PutLeftovers(const std::vector<std::pair<QString, QByteArray>>& leftovers) {
        for (const QString& name :
             QDir(Folder->path()).entryList({QStringLiteral("*Machines*")}, QDir::Files | QDir::Hidden))
            QFile::remove(Folder->filePath(name));
        for (size_t i = 0; i < leftovers.size(); ++i) {
            const QString path = Folder->filePath(leftovers[i].first);
            testsupport::WriteFile(path, leftovers[i].second);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * qint64(i)), QFileDevice::FileModificationTime);
        }
    }

    static inline std::unique_ptr<QTemporaryDir> Demo;
    std::unique_ptr<QTemporaryDir> Copy;
    std::unique_ptr<QTemporaryDir> Folder;
    simnet::TSimNetwork* Net = nullptr;
    std::unique_ptr<TLibraryServicesScope> Services;
    TScriptedDialogs Dialogs;
    TMainForm* Form = nullptr;
};
