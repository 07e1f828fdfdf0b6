#include "ui/tsavedform.h"

#include "core/log.h"

#include <QDialog>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SavedFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        TSavedForm::SetProgramFolder(Dir.path());
        SetScreen(1024, 768);
    }
    void TearDown() override {
        TSavedForm::SetProgramFolder({});
        TSavedForm::ScreenSize = [] { return QSize(1024, 768); };
    }
    void SetScreen(int w, int h) {
        TSavedForm::ScreenSize = [w, h] { return QSize(w, h); };
    }
    // A main window as the program makes it: its placement component set up and loaded.
    std::unique_ptr<QDialog> MainForm(QRect design = QRect(30, 40, 500, 400)) {
        auto form = std::make_unique<QDialog>();
        form->setObjectName("MainForm");
        form->setGeometry(design);
        auto* saved = new TSavedForm(form.get());
        saved->setObjectName("SavedForm");
        saved->Section = "MainForm_Positions";
        saved->Loaded();
        return form;
    }
    static TSavedForm* Saved(QWidget* form) { return form->findChild<TSavedForm*>("SavedForm"); }
    QSettings Ini() const { return QSettings(Dir.path() + "/Settings.ini", QSettings::IniFormat); }

    QTemporaryDir Dir;
};

TEST_F(SavedFormTest, EachResolutionKeepsItsOwnPlacement) {
    {
        auto form = MainForm();
        form->setGeometry(100, 110, 600, 450);
        Saved(form.get())->Save();
    }
    SetScreen(1280, 1024);
    {
        auto form = MainForm();
        EXPECT_EQ(form->geometry(), QRect(30, 40, 500, 400)); // nothing stored for this resolution yet
        form->setGeometry(200, 210, 900, 700);
        Saved(form.get())->Save();
    }
    QSettings ini = Ini();
    ini.beginGroup("MainForm_Positions");
    QStringList keys = ini.childKeys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"MainForm1024x768Height", "MainForm1024x768Left", "MainForm1024x768State",
                                 "MainForm1024x768Top", "MainForm1024x768Width", "MainForm1280x1024Height",
                                 "MainForm1280x1024Left", "MainForm1280x1024State", "MainForm1280x1024Top",
                                 "MainForm1280x1024Width"}));
    EXPECT_EQ(ini.value("MainForm1024x768Width").toInt(), 600);
    ini.endGroup();

    EXPECT_EQ(MainForm()->geometry(), QRect(200, 210, 900, 700));
    SetScreen(1024, 768);
    EXPECT_EQ(MainForm()->geometry(), QRect(100, 110, 600, 450));
}

TEST_F(SavedFormTest, ReopeningWithoutMovingKeepsTheSameBounds) {
    for (int round = 0; round < 3; ++round) {
        auto form = MainForm();
        form->show();
        QTest::qWait(5);
        if (round == 0)
            form->setGeometry(120, 130, 640, 480);
        Saved(form.get())->Save();
        EXPECT_EQ(form->size(), QSize(640, 480)) << round;
    }
}

TEST_F(SavedFormTest, AMaximisedWindowStoresItsNormalBounds) {
    auto form = MainForm();
    form->show();
    form->setGeometry(120, 130, 640, 480);
    QTest::qWait(5);
    form->showMaximized();
    QTest::qWait(5);
    Saved(form.get())->Save();
    QSettings ini = Ini();
    ini.beginGroup("MainForm_Positions");
    EXPECT_EQ(ini.value("MainForm1024x768State").toInt(), 2);
    EXPECT_EQ(ini.value("MainForm1024x768Width").toInt(), 640);
    EXPECT_EQ(ini.value("MainForm1024x768Left").toInt(), 120);
    ini.endGroup();
    auto again = MainForm();
    EXPECT_TRUE(again->windowState() & Qt::WindowMaximized);
}

TEST_F(SavedFormTest, VetoesLeaveTheFileAndTheDesignAlone) {
    {
        auto form = MainForm();
        Saved(form.get())->OnSaveRequest = [](QObject*, bool& allow) { allow = false; };
        Saved(form.get())->Save();
        EXPECT_FALSE(QFile::exists(Dir.path() + "/Settings.ini"));
        Saved(form.get())->OnSaveRequest = nullptr;
        form->setGeometry(300, 310, 320, 330);
        Saved(form.get())->Save();
    }
    QDialog form;
    form.setObjectName("MainForm");
    form.setGeometry(30, 40, 500, 400);
    TSavedForm saved(&form);
    saved.Section = "MainForm_Positions";
    QStringList events;
    saved.OnLoadRequest = [&](QObject*, bool& allow) {
        events << "request";
        allow = false;
    };
    saved.OnBeforeLoad = [&](QObject*) { events << "before"; };
    saved.Loaded();
    EXPECT_EQ(form.geometry(), QRect(30, 40, 500, 400));
    EXPECT_EQ(events, QStringList({"request"}));
    saved.OnLoadRequest = nullptr;
    saved.OnAfterLoad = [&](QObject*) { events << "after"; };
    saved.Load();
    EXPECT_EQ(form.geometry(), QRect(300, 310, 320, 330));
    EXPECT_EQ(events, QStringList({"request", "before", "after"}));
}

TEST_F(SavedFormTest, CentringUsesTheRestoredSizeAndErrorsAreReported) {
    QDialog form;
    form.setObjectName("Dlg");
    form.setGeometry(0, 0, 200, 100);
    TSavedForm saved(&form);
    saved.CenterForm = true;
    saved.SavedArgs = saSize | saPosition;
    {
        QSettings ini = Ini();
        ini.setValue("Dialog_Positions/Dlg1024x768Width", 400);
        ini.setValue("Dialog_Positions/Dlg1024x768Height", 300);
    }
    saved.Load();
    EXPECT_EQ(form.geometry(), QRect(312, 234, 400, 300));

    saved.IniFile = "missing/Settings.ini";
    try {
        saved.Save();
        FAIL() << "saved into a missing folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TSavedForm: folder for ini file does not exist");
    }
    QObject notAForm;
    try {
        TSavedForm bad(&notAForm);
        FAIL() << "made for a plain object";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TSavedForm: owner is not a TForm");
    }
}

} // namespace
