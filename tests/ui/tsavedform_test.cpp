/*
 * Tests how a form's placement is saved to and restored from Settings.ini in the program folder.
 * Keys carry the form's name and the screen size, so each resolution keeps its own bounds, and a
 * load clamps stored values onto a screen. The SavedFormTest fixture swaps TSavedForm's static
 * screen-size and work-area hooks for a fixed screen and restores them afterwards. The framed
 * group starts a virtual display with a window manager and runs this binary again as a child, so
 * placement is checked with real frames across restarts.
 */
#include "ui/tsavedform.h"

#include "core/log.h"
#include "platform/win/inifile.h"
#include "tests/common/selfprocess.h"
#include "tests/common/testsupport.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class SavedFormTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder as the program folder, so Settings.ini starts
    // absent, and a 1024x768 screen.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        TSavedForm::SetProgramFolder(Dir.path());
        SetScreen(1024, 768);
    }
    // ScreenSize and WorkArea are static, so the originals copied at construction go back here.
    // Otherwise the next test would inherit this test's screen.
    void TearDown() override {
        TSavedForm::SetProgramFolder({});
        TSavedForm::ScreenSize = SavedScreenSize;
        TSavedForm::WorkArea = SavedWorkArea;
    }
    // One screen of that size, all of it free for windows.
    void SetScreen(int w, int h) {
        // Key names carry this size: 1024x768 gives the MainForm1024x768 prefix.
        TSavedForm::ScreenSize = [w, h] { return QSize(w, h); };
        TSavedForm::WorkArea = [w, h](const QPoint&) { return QRect(0, 0, w, h); };
    }
    // A main window as the program makes it: its placement component set up and loaded.
    std::unique_ptr<QDialog> MainForm(QRect design = QRect(30, 40, 500, 400)) {
        auto form = std::make_unique<QDialog>();
        form->setObjectName("MainForm");
        form->setGeometry(design);
        // The component is found again by its object name through Saved. Loaded then applies any
        // stored placement over the design geometry, as at form creation.
        auto* saved = new TSavedForm(form.get());
        saved->setObjectName("SavedForm");
        saved->Section = "MainForm_Positions";
        saved->Loaded();
        return form;
    }
    static TSavedForm* Saved(QWidget* form) { return form->findChild<TSavedForm*>("SavedForm"); }
    QString IniPath() const { return Dir.path() + "/Settings.ini"; }
    TIniFile Ini() const { return TIniFile(IniPath()); }

    QTemporaryDir Dir;
    // These member initialisers run before SetUp, so they capture the hooks as they were before
    // the test replaced them.
    const std::function<QSize()> SavedScreenSize = TSavedForm::ScreenSize;
    const std::function<QRect(const QPoint&)> SavedWorkArea = TSavedForm::WorkArea;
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
    QStringList keys;
    Ini().ReadSection("MainForm_Positions", keys);
    keys.sort();
    // There are five keys per resolution, each the form name plus width x height plus the field
    // name.
    EXPECT_EQ(keys, QStringList({"MainForm1024x768Height", "MainForm1024x768Left", "MainForm1024x768State",
                                 "MainForm1024x768Top", "MainForm1024x768Width", "MainForm1280x1024Height",
                                 "MainForm1280x1024Left", "MainForm1280x1024State", "MainForm1280x1024Top",
                                 "MainForm1280x1024Width"}));
    EXPECT_EQ(Ini().ReadInteger("MainForm_Positions", "MainForm1024x768Width", 0), 600);

    // A fresh form gets the bounds stored for the current resolution, whichever resolution saved
    // last.
    EXPECT_EQ(MainForm()->geometry(), QRect(200, 210, 900, 700));
    SetScreen(1024, 768);
    EXPECT_EQ(MainForm()->geometry(), QRect(100, 110, 600, 450));
}

TEST_F(SavedFormTest, ReopeningWithoutMovingKeepsTheSameBounds) {
    // Round 0 moves the form, and rounds 1 and 2 only load and save again. The size must stay
    // 640x480 each time, so a load-save cycle must not change the bounds.
    for (int round = 0; round < 3; ++round) {
        auto form = MainForm();
        form->show();
        // Short waits let pending show and geometry events be processed before saving.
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
    const TIniFile ini = Ini();
    // The stored state is 2 here, while Left and Width keep 120 and 640 from before maximising.
    EXPECT_EQ(ini.ReadInteger("MainForm_Positions", "MainForm1024x768State", -1), 2);
    EXPECT_EQ(ini.ReadInteger("MainForm_Positions", "MainForm1024x768Width", -1), 640);
    EXPECT_EQ(ini.ReadInteger("MainForm_Positions", "MainForm1024x768Left", -1), 120);
    auto again = MainForm();
    EXPECT_TRUE(again->windowState() & Qt::WindowMaximized);
}

TEST_F(SavedFormTest, VetoesLeaveTheFileAndTheDesignAlone) {
    {
        auto form = MainForm();
        // Denying the save through OnSaveRequest writes nothing: the file is not even created.
        Saved(form.get())->OnSaveRequest = [](QObject*, bool& allow) { allow = false; };
        Saved(form.get())->Save();
        EXPECT_FALSE(QFile::exists(Dir.path() + "/Settings.ini"));
        Saved(form.get())->OnSaveRequest = nullptr;
        form->setGeometry(300, 310, 320, 330);
        // With the handler cleared, this save stores 300, 310, 320, 330 for the loads below.
        Saved(form.get())->Save();
    }
    QDialog form;
    form.setObjectName("MainForm");
    form.setGeometry(30, 40, 500, 400);
    // The form is built by hand rather than through MainForm so that the handlers are attached
    // before Loaded runs.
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
    // The denied load stops after the request: OnBeforeLoad never fires and the stored geometry is
    // not applied.
    EXPECT_EQ(events, QStringList({"request"}));
    saved.OnLoadRequest = nullptr;
    saved.OnAfterLoad = [&](QObject*) { events << "after"; };
    // Load called directly, now with no request handler, runs before, applies the stored bounds,
    // then after.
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
    // No Section is set, and the values are written under Dialog_Positions, where the load reads
    // them. Only width and height are stored.
    Ini().WriteInteger("Dialog_Positions", "Dlg1024x768Width", 400);
    Ini().WriteInteger("Dialog_Positions", "Dlg1024x768Height", 300);
    saved.Load();
    // The form is centred using the restored size: left (1024 - 400) / 2 = 312, top (768 - 300) /
    // 2 = 234.
    EXPECT_EQ(form.geometry(), QRect(312, 234, 400, 300));

    // A relative path into a folder that does not exist makes Save throw instead of writing.
    saved.IniFile = "missing/Settings.ini";
    try {
        saved.Save();
        FAIL() << "saved into a missing folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TSavedForm: folder for ini file does not exist");
    }
    QObject notAForm;
    try {
        // Constructing it with an owner that is not a form throws from the constructor.
        TSavedForm bad(&notAForm);
        FAIL() << "made for a plain object";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TSavedForm: owner is not a TForm");
    }
}

} // namespace

namespace {

TEST_F(SavedFormTest, AStoredPlacementIsKeptOnTheScreenThatShowsIt) {
    // The primary screen and a second one to its right.
    const QRect primary(0, 0, 1024, 768), second(1024, 0, 1280, 1024);
    // The work area is chosen by the window's centre: a centre on the second screen gets that
    // screen, and any other centre gets the primary.
    TSavedForm::WorkArea = [=](const QPoint& centre) { return second.contains(centre) ? second : primary; };
    // Each case stores five strings and expects the clamped result. In the far-corner case the
    // centre (5160, 5120) is on neither screen, so the primary is used and the window is pushed in
    // to 1024 - 320 = 704 and 768 - 240 = 528. A value that is not a usable size or does not fit
    // 32 bits falls back to the design's value for that field alone.
    const struct {
        const char* Name;
        const char *Left, *Top, *Width, *Height;
        QRect Expected; // the design is (30, 40, 500, 400)
    } cases[] = {
        {"larger than any screen", "100", "110", "30000", "30000", primary},
        {"the largest numbers", "2147483647", "2147483647", "2147483647", "2147483647", primary},
        {"wider than the second screen", "1100", "50", "2000", "600", QRect(1024, 50, 1280, 600)},
        {"left of the screen", "-5000", "90", "320", "240", QRect(0, 90, 320, 240)},
        {"beyond its far corner", "5000", "5000", "320", "240", QRect(704, 528, 320, 240)},
        {"no window's size", "100", "110", "0", "-5", QRect(100, 110, 500, 400)},
        {"a width beyond 32 bits", "100", "110", "99999999999", "300", QRect(100, 110, 500, 300)},
        {"a left beyond 32 bits", "4294967396", "110", "320", "240", QRect(30, 110, 320, 240)},
    };
    for (const auto& c : cases) {
        // Each case starts from a file holding only its own five values.
        QFile::remove(IniPath());
        TIniFile ini = Ini();
        ini.WriteString("MainForm_Positions", "MainForm1024x768Left", c.Left);
        ini.WriteString("MainForm_Positions", "MainForm1024x768Top", c.Top);
        ini.WriteString("MainForm_Positions", "MainForm1024x768Width", c.Width);
        ini.WriteString("MainForm_Positions", "MainForm1024x768Height", c.Height);
        ini.WriteString("MainForm_Positions", "MainForm1024x768State", "7"); // no window's state
        auto form = MainForm();
        EXPECT_EQ(form->geometry(), c.Expected) << c.Name;
        // The out-of-range state 7 loads as a plain, unmaximised window.
        EXPECT_EQ(form->windowState(), Qt::WindowNoState) << c.Name;
    }
}

TEST_F(SavedFormTest, SavingChangesOnlyThePlacementLinesOfTheFile) {
    // Written by hand: a comment, a key before any section, a path, a Windows-1252 byte, names in
    // another letter case. Only the placement lines between the head and the tail are the program's.
    const QByteArray head = "; Karvelo\r\n"
                            "Owner=admin\r\n"
                            "[Paths]\r\n"
                            "Temp=C:\\Temp\\x\r\n"
                            "Site=M\xfcnchen\r\n"
                            "\r\n"
                            "[mainform_positions]\r\n";
    const QByteArray tail = "\r\n"
                            "[Other]\r\n"
                            "Count=4294967296\r\n";
    // The stored keys differ in letter case from the names the program uses, and the load must
    // still find them.
    testsupport::WriteFile(IniPath(), head +
                                          "mainform1024x768left=200\r\n"
                                          "MAINFORM1024X768TOP=210\r\n" +
                                          tail);
    auto form = MainForm();
    // Left and top come from the mixed-case keys, while width and height, which are not stored,
    // keep the design's 500x400.
    EXPECT_EQ(form->geometry(), QRect(200, 210, 500, 400));
    form->setGeometry(220, 230, 640, 480);
    Saved(form.get())->Save();
    // Save rewrites the existing keys in place in their own spelling. It adds the missing ones at
    // the end of that section, before the blank line that ends it. Every other byte is unchanged,
    // CRLF endings and the Windows-1252 byte included.
    EXPECT_EQ(testsupport::ReadFile(IniPath()), head +
                                                    "mainform1024x768left=220\r\n"
                                                    "MAINFORM1024X768TOP=230\r\n"
                                                    "MainForm1024x768Width=640\r\n"
                                                    "MainForm1024x768Height=480\r\n"
                                                    "MainForm1024x768State=0\r\n" +
                                                    tail);
    // The Windows-1252 byte in Site reads back as the expected u-umlaut.
    EXPECT_EQ(Ini().ReadString("Paths", "Site", {}), QString::fromUtf8("M\u00fcnchen"));
}

} // namespace

// ---- Under a window manager that frames its windows

namespace {

// A virtual display (Xvfb) of its own with a window manager (openbox) that frames windows, started for
// one test and stopped with it. Every wait is bounded.
class TFramedDisplay {
public:
    // findExecutable searches PATH, so an empty result means the program is not installed and the
    // framed tests skip.
    static QString Server() { return QStandardPaths::findExecutable(QStringLiteral("Xvfb")); }
    static QString Manager() { return QStandardPaths::findExecutable(QStringLiteral("openbox")); }

    // The manager is stopped before the display server it runs on.
    ~TFramedDisplay() {
        Stop(FManager);
        Stop(FServer);
    }

    /// Starts both in the folder; false with the reason in Error.
    bool Start(const QString& folder) {
        // The server picks a free display number and writes it once it takes connections.
        FServer.start(Server(), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                 QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp")});
        // With -displayfd 1 the server writes its display number to standard output, and the loop
        // reads it up to the ending newline.
        QElapsedTimer timer;
        timer.start();
        QByteArray number;
        while (!number.endsWith('\n')) {
            // The start fails if the server exits or takes longer than kWaitMs, one minute, and
            // its standard error becomes the reason.
            if (timer.elapsed() > kWaitMs || FServer.state() == QProcess::NotRunning)
                return Fail("the virtual display did not start: " + FServer.readAllStandardError());
            FServer.waitForReadyRead(200);
            number += FServer.readAllStandardOutput();
        }
        // A number such as 5 becomes the DISPLAY value :5.
        Display = u':' + QString::fromLatin1(number.trimmed());

        // The manager runs the start-up command once it manages the screen.
        const QString ready = QDir(folder).filePath(QStringLiteral("manager-ready"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        // HOME and the XDG folders point at the test folder, so the manager's configuration and
        // cache lookups stay inside it.
        env.insert(QStringLiteral("HOME"), folder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder);
        FManager.setProcessEnvironment(env);
        FManager.setProcessChannelMode(QProcess::MergedChannels);
        FManager.start(Manager(), {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                   QStringLiteral("touch '%1'").arg(ready)});
        // The same timer keeps running from the server's start, so both starts together get one
        // minute.
        while (!QFile::exists(ready)) {
            if (timer.elapsed() > kWaitMs || FManager.state() == QProcess::NotRunning)
                return Fail("the window manager did not start: " + FManager.readAll());
            // Waiting for the process to finish serves as a 50 ms pause that also ends early if it
            // exits.
            FManager.waitForFinished(50);
        }
        return true;
    }

    QString Display;
    QString Error;

private:
    static constexpr int kWaitMs = 60000;

    bool Fail(const QByteArray& why) {
        Error = QString::fromLocal8Bit(why);
        return false;
    }
    // Asks the process to end and kills it if it has not ended within ten seconds, each wait
    // bounded.
    static void Stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QProcess FServer;
    QProcess FManager;
};

// Environment variables that carry the test folder and the unplaced flag to the second process.
const char kPlacementFolder[] = "KARVELO_TEST_PLACEMENT_FOLDER";
const char kUnplaced[] = "KARVELO_TEST_PLACEMENT_UNPLACED";

// Second process, on the framed display: the main window's placement is loaded, the window shown and framed,
// and the placement saved; where the window was shown goes to the file "shown" ("x y width height top-frame").
TEST(FramedPlacementSecondProcess, LoadsShowsAndSaves) {
    const QString folder = qEnvironmentVariable(kPlacementFolder);
    // Without the folder variable the test was run directly rather than as the child, so it skips.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the second process of a placement test";
    TSavedForm::SetProgramFolder(folder);
    QDialog form;
    // The title, menu, min/max and close hints ask the window manager for a full frame.
    form.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint);
    form.setObjectName(QStringLiteral("MainForm"));
    // A window the program never placed has only its size until the file or the window manager places it.
    if (qEnvironmentVariableIsSet(kUnplaced))
        form.resize(400, 300);
    else
        form.setGeometry(101, 120, 400, 300);
    TSavedForm saved(&form);
    saved.Section = QStringLiteral("MainForm_Positions");
    // Load replaces 101, 120 with any stored placement; on the first start none is stored yet.
    saved.Load();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    // The frame arrives after exposure, so the test waits for a nonzero top margin before saving.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.windowHandle()->frameMargins().top() > 0; }, 60000))
        << "the window manager put no frame around the window";
    saved.Save();
    const QRect shown = form.geometry();
    // geometry is the client area and frameGeometry includes the frame, so frame x and y locate
    // the title bar.
    const QRect frame = form.frameGeometry();
    testsupport::WriteFile(QDir(folder).filePath(QStringLiteral("shown")),
                           QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                               .arg(shown.x())
                               .arg(shown.y())
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(form.windowHandle()->frameMargins().top())
                               .arg(frame.x())
                               .arg(frame.y())
                               .toLatin1());
}

// One start of the second process: where its window was shown, as it wrote it ("x y width height top-frame
// frame-x frame-y").
void StartOnce(const QProcessEnvironment& env, const QString& folder, QList<int>& figures) {
    // Starts the second-process test as a child in the given environment and waits up to three
    // minutes for it.
    auto child = StartSelfTest(QStringLiteral("FramedPlacementSecondProcess.LoadsShowsAndSaves"), env);
    ASSERT_TRUE(child->waitForFinished(180000));
    const QByteArray output = child->readAll();
    ASSERT_EQ(child->exitCode(), 0) << output.toStdString();
    // A skipped test also exits with 0, so the output must report exactly one passed test.
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    figures.clear();
    for (const QByteArray& figure : testsupport::ReadFile(QDir(folder).filePath("shown")).split(' '))
        figures << figure.toInt();
    // The file must hold seven numbers, the same order the child wrote them in.
    ASSERT_EQ(figures.size(), 7);
    EXPECT_GT(figures[4], 0) << "the window had no frame";
}

// A framed display of its own (Xvfb with openbox) and the environment of a second process that shows its window
// there, writing into the test's folder.
class FramedPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        if (TFramedDisplay::Server().isEmpty() || TFramedDisplay::Manager().isEmpty())
            GTEST_SKIP() << "needs Xvfb and openbox";
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Display.Start(Dir.path())) << Display.Error.toStdString();
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QString::fromLatin1(kPlacementFolder), Dir.path());
        Env.insert(QStringLiteral("DISPLAY"), Display.Display);
        // The child is forced onto the X11 platform plugin with GL integration off, and any
        // Wayland display is removed so Wayland cannot be chosen.
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    QTemporaryDir Dir;
    TFramedDisplay Display;
    QProcessEnvironment Env;
};

TEST_F(FramedPlacement, AWindowComesBackWhereItWasAtEveryStart) {
    const TIniFile ini(QDir(Dir.path()).filePath(QStringLiteral("Settings.ini")));
    const auto stored = [&](const char* name) {
        // Keys use 1280x1024, the size the virtual screen was started with.
        return ini.ReadInteger("MainForm_Positions", "MainForm1280x1024" + QString::fromLatin1(name), -1);
    };
    QList<QRect> saved, shown;
    for (int start = 0; start < 3; ++start) {
        QList<int> figures;
        ASSERT_NO_FATAL_FAILURE(StartOnce(Env, Dir.path(), figures)) << "start " << start;
        shown << QRect(figures[0], figures[1], figures[2], figures[3]);
        saved << QRect(stored("Left"), stored("Top"), stored("Width"), stored("Height"));
    }
    // The first start has nothing stored, so it saves the design bounds 101, 120, 400, 300.
    EXPECT_EQ(saved[0], QRect(101, 120, 400, 300));
    for (int start = 1; start < 3; ++start) {
        // Each later start must show the window at the stored bounds and save them again
        // unchanged, so the frame never shifts the placement.
        EXPECT_EQ(shown[start], saved[0]) << "start " << start;
        EXPECT_EQ(saved[start], saved[0]) << "start " << start;
    }
}

TEST_F(FramedPlacement, AWindowWithNoStoredPlacementIsPlacedWholeOnTheScreen) {
    Env.insert(QString::fromLatin1(kUnplaced), QStringLiteral("1"));
    QList<int> figures;
    ASSERT_NO_FATAL_FAILURE(StartOnce(Env, Dir.path(), figures));
    // Its title bar is on the screen, not above it.
    EXPECT_GE(figures[5], 0);
    EXPECT_GE(figures[6], 0);
    // Placement by the window manager changes only position; the size stays the 400x300 the form
    // asked for.
    EXPECT_EQ(QSize(figures[2], figures[3]), QSize(400, 300));
}

} // namespace
