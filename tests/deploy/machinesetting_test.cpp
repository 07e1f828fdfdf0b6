// The settings window over the current user's registry: defaults of an empty registry, the thread count
// brought into its bounds, the result list tabs and the warning as the count and live results change, "&Ok"
// writing and confirming, "&Cancel" restoring, Esc keeping the edits without storing them, and both registry
// error boxes with the thread count still usable after a failed read.
#include "tests/common/failingread.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/settingsfixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <optional>

using settingsnet::SettingsRegistryTest;

namespace {

// Subkey handed to PutString and Stored in every case here; the error boxes below show it as the
// last part of the key path they report, followed by a backslash.
const QString kSettings = QStringLiteral("Settings");
// Compared character for character with lblMultiThreads, so its wording must stay exactly as the
// window writes it. The cases expect it for counts of 6 and above (6, 7 and 30) and an empty label
// for 5 and below.
const QString kWarning =
    QStringLiteral("Having over 5. active threads can cause performance issue, Live results disabled.");

// Builds on SettingsRegistryTest, whose PutString, PutDword, Stored, FailNext, Dialogs, Copy and
// Net the cases use unqualified. Values are put into the registry before a window is made, and
// read back with Stored after Ok, Cancel or Esc.
class MachineSetting : public SettingsRegistryTest {
protected:
    // The window's controls, by the names the rest of the program knows them by.
    struct TForm {
        // Looks each control up once, by object name. An absent one records a failure naming it
        // and leaves its pointer null, and the lookups go on with the next control.
        explicit TForm(QWidget& w)
            : edEnumLoad(Find<QLineEdit>(w, "edEnumLoad")),
              btnEnumLoadBrowse(Find<QToolButton>(w, "btnEnumLoadBrowse")),
              cbEnableWorkDomainCheck(Find<QCheckBox>(w, "cbEnableWorkDomainCheck")),
              cbAlwaysPing(Find<QCheckBox>(w, "cbAlwaysPing")),
              cbCheckForRRSRunning(Find<QCheckBox>(w, "cbCheckForRRSRunning")),
              cbUseAltCredentials(Find<QCheckBox>(w, "cbUseAltCredentials")),
              cbLiveResults(Find<QCheckBox>(w, "cbLiveResults")), seMultiThreads(Find<QSpinBox>(w, "seMultiThreads")),
              lblMultiThreads(Find<QLabel>(w, "lblMultiThreads")), btnOk(Find<QPushButton>(w, "btnOk")),
              btnCancel(Find<QPushButton>(w, "btnCancel")) {}
        // findChild searches all descendants and not only direct children, so controls placed
        // inside tab pages or layouts are found as well.
        template <typename T> static T* Find(QWidget& w, const char* name) {
            T* control = w.findChild<T*>(QString::fromLatin1(name));
            EXPECT_TRUE(control) << name;
            return control;
        }
        // The pointers are borrowed from the window's widget tree. Qt deletes them with the
        // window, so a TForm must not be used after the TMachineSetting it was built from is gone.
        QLineEdit* edEnumLoad;
        QToolButton* btnEnumLoadBrowse;
        QCheckBox *cbEnableWorkDomainCheck, *cbAlwaysPing, *cbCheckForRRSRunning, *cbUseAltCredentials, *cbLiveResults;
        QSpinBox* seMultiThreads;
        QLabel* lblMultiThreads;
        QPushButton *btnOk, *btnCancel;
    };

    // The file of the logon's own hive, which holds the settings between runs.
    QString OwnHiveFile() const {
        // The hive lies inside the copied network, so Copy must already be set up by the fixture.
        // The disk-full and damaged-hive cases read this file and compare it byte for byte.
        return Copy->path() + QStringLiteral("/machines/ADMINPC/drives/C/Documents and Settings/netadmin/NTUSER.DAT");
    }

    // Opens the window as the menu does (shown, so that it remembers its values).
    std::unique_ptr<TForm> Show(TMachineSetting& window) {
        // The window is shown before its controls are looked up. The cases that press Ok, Cancel
        // or Esc then check isVisible to see whether it closed.
        window.show();
        return std::make_unique<TForm>(window);
    }
};

} // namespace

TEST_F(MachineSetting, AnEmptyRegistryGivesTheDefaults) {
    TMachineSetting window;
    // A default-constructed TMachineSettingValues is what an empty registry must give. The checks
    // that follow spell out which fields those defaults set, and to what.
    EXPECT_EQ(window.Values(), TMachineSettingValues());
    const TMachineSettingValues values = window.Values();
    EXPECT_TRUE(values.EnumFileToLoad.isEmpty());
    EXPECT_FALSE(values.EnableWorkDomainCheck);
    EXPECT_TRUE(values.AlwaysPing && values.CheckForAdminPrivilege && values.SkipAdminAssureRights &&
                values.UseAltCredentials && values.LiveResults);
    EXPECT_FALSE(values.CheckForRRSRunning);
    EXPECT_EQ(values.MultiThreads, 1);
    EXPECT_EQ(window.WorkerLimit(), 1);
    // From the cases in this file, the first member of TResultTabs follows the LiveResults value
    // and the second is true whenever the thread count is above one. One thread with live results
    // on therefore gives {true, false}.
    EXPECT_EQ(window.ResultTabs(), (TResultTabs{true, false}));
    // A TForm on a window that was never shown still finds the label, so the warning is settled
    // when the window is constructed, not when it is shown.
    EXPECT_TRUE(TForm(window).lblMultiThreads->text().isEmpty());
    // A missing key is no error: no box is raised for an empty registry, unlike in the failed
    // reads further down.
    EXPECT_TRUE(Dialogs.Asked.empty());
}

TEST_F(MachineSetting, StoredValuesAreReadAndTheThreadCountKeptInItsBounds) {
    // Each row holds one stored MultiThreads text, the count the window must make of it, whether
    // the warning shows and the tabs that result.
    struct Case {
        const char* Stored;
        int Threads;
        bool Warning;
        TResultTabs Tabs; // live results stay on
    } const cases[] = {
        {"45", 30, true, {true, true}},   {"0", 1, false, {true, false}}, {"-3", 1, false, {true, false}},
        {"abc", 1, false, {true, false}}, {"5", 5, false, {true, true}},  {"6", 6, true, {true, true}},
    };
    // Read off the rows, the bounds are 1 and 30 and the warning starts at 6. "45" becomes 30;
    // "0", "-3" and the non-number "abc" become 1; "5" and "6" are kept, and only 6 warns.
    for (const Case& c : cases) {
        // This overwrites the previous row's value, so each window sees only its own row's text.
        PutString(kSettings, QStringLiteral("MultiThreads"), QString::fromLatin1(c.Stored));
        // A fresh window is made for each row, since the values are read when a TMachineSetting is
        // constructed and this one is never shown.
        TMachineSetting window;
        EXPECT_EQ(window.Values().MultiThreads, c.Threads) << c.Stored;
        // A count read from the registry is in force for runs at once. A count changed in the
        // controls is not in force until Ok confirms it, as the later cases show.
        EXPECT_EQ(window.WorkerLimit(), c.Threads) << c.Stored;
        EXPECT_EQ(TForm(window).lblMultiThreads->text(), c.Warning ? kWarning : QString()) << c.Stored;
        EXPECT_EQ(window.ResultTabs(), c.Tabs) << c.Stored;
    }

    PutString(kSettings, QStringLiteral("EnumFileToLoad"), QStringLiteral("C:\\Lists\\Office.nml"));
    PutString(kSettings, QStringLiteral("EnableWorkDomainCheck"), QStringLiteral("1"));
    PutString(kSettings, QStringLiteral("AlwaysPing"), QStringLiteral("0"));
    PutString(kSettings, QStringLiteral("LiveResults"), QStringLiteral("0"));
    // The count is put back to 1 because the loop left "6" behind. With one thread and LiveResults
    // "0", the pair is {false, false}.
    PutString(kSettings, QStringLiteral("MultiThreads"), QStringLiteral("1"));
    TMachineSetting window;
    EXPECT_EQ(window.Values().EnumFileToLoad, QStringLiteral("C:\\Lists\\Office.nml"));
    EXPECT_TRUE(window.Values().EnableWorkDomainCheck);
    EXPECT_FALSE(window.Values().AlwaysPing);
    EXPECT_EQ(window.ResultTabs(), (TResultTabs{false, false})); // only the detailed results
}

TEST_F(MachineSetting, TypedThreadCountsOutsideTheBoundsAreBroughtToThem) {
    TMachineSetting window;
    auto form = Show(window);
    // The spin box edits through an internal QLineEdit, so typing into it sends the keystrokes a
    // user would.
    auto* edit = form->seMultiThreads->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    const struct {
        const char* Typed;
        int Threads;
    } cases[] = {{"45", 30}, {"12", 12}, {"0", 1}, {"31", 30}, {"7", 7}};
    for (const auto& c : cases) {
        // Selecting first makes each row's text replace the previous one instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.Typed));
        // The text must survive whole. "45" and "31" lie above the maximum of 30; they must be
        // accepted while typing and corrected only when the text is interpreted.
        EXPECT_EQ(edit->text().toStdString(), c.Typed) << "a keystroke was refused";
        // Interpreting the text gives 30 for "45" and "31" and 1 for "0"; the other rows are kept
        // as typed.
        form->seMultiThreads->interpretText(); // the edit is left
        EXPECT_EQ(form->seMultiThreads->value(), c.Threads) << c.Typed;
        EXPECT_EQ(window.Values().MultiThreads, c.Threads) << c.Typed;
    }
    // The last row leaves 7 threads, which is above 5, so the warning is on.
    EXPECT_EQ(form->lblMultiThreads->text(), kWarning);
}

TEST_F(MachineSetting, OkStaysDisabledUntilSomethingChanges) {
    TMachineSetting window;
    auto form = Show(window);
    // A freshly shown window has nothing to store, so Ok starts disabled.
    EXPECT_FALSE(form->btnOk->isEnabled());
    form->cbCheckForRRSRunning->click();
    EXPECT_TRUE(form->btnOk->isEnabled());

    // Hiding and showing the same window starts a new round in which Ok is disabled again. form
    // still points at the same controls, so the TForm returned by the second Show is not kept.
    window.hide();
    Show(window);
    EXPECT_FALSE(form->btnOk->isEnabled());
    // A change made with setText, and not only one typed by the user, counts as a change and
    // enables Ok.
    form->edEnumLoad->setText(QStringLiteral("x.nml"));
    EXPECT_TRUE(form->btnOk->isEnabled());
}

TEST_F(MachineSetting, TheThreadCountDrivesLiveResultsTheTabsAndTheWarning) {
    TMachineSetting window;
    auto form = Show(window);
    // This records each ResultTabsChanged emission from here on; the count is checked after five
    // changes.
    QSignalSpy tabs(&window, &TMachineSetting::ResultTabsChanged);

    form->cbLiveResults->click(); // off with one thread: no live list
    EXPECT_EQ(window.ResultTabs(), (TResultTabs{false, false}));

    // Above one thread, live results are unticked and locked, so the pair becomes {false, true}.
    form->seMultiThreads->setValue(2);
    EXPECT_FALSE(form->cbLiveResults->isChecked());
    EXPECT_FALSE(form->cbLiveResults->isEnabled());
    EXPECT_EQ(window.ResultTabs(), (TResultTabs{false, true}));

    // 6 is the first count that warns, and 5 is the last that does not.
    form->seMultiThreads->setValue(6);
    EXPECT_EQ(form->lblMultiThreads->text(), kWarning);
    form->seMultiThreads->setValue(5);
    EXPECT_TRUE(form->lblMultiThreads->text().isEmpty());

    form->seMultiThreads->setValue(1); // back to one: live results on again, although they were off
    EXPECT_TRUE(form->cbLiveResults->isChecked());
    EXPECT_TRUE(form->cbLiveResults->isEnabled());
    EXPECT_EQ(window.ResultTabs(), (TResultTabs{true, false}));
    // Five changes were made above, while the pair took a new value only three times. The signal
    // is therefore expected for each change of a control, not only for each new pair.
    EXPECT_GE(tabs.count(), 5);

    // The count only takes effect for runs when confirmed.
    EXPECT_EQ(window.WorkerLimit(), 1);
    // RunSettings reports the same confirmed count as WorkerLimit.
    EXPECT_EQ(window.RunSettings().ThreadCount, 1);
}

TEST_F(MachineSetting, OkWritesEveryValueAndConfirmsTheThreadCount) {
    TMachineSetting window;
    auto form = Show(window);
    // This counts WorkerLimitChanged, which Ok must emit exactly once, carrying the confirmed
    // count.
    QSignalSpy limit(&window, &TMachineSetting::WorkerLimitChanged);
    form->edEnumLoad->setText(QStringLiteral("\"C:\\Lists\\Branch.nml\""));
    EXPECT_EQ(form->edEnumLoad->text(), QStringLiteral("C:\\Lists\\Branch.nml")); // the quotes are dropped
    // Starting from the defaults, these clicks turn the work domain check on and the alternative
    // credentials off. The 12 threads untick live results, which is why LiveResults is written as
    // "0".
    form->cbEnableWorkDomainCheck->click();
    form->cbUseAltCredentials->click();
    form->seMultiThreads->setValue(12);
    form->btnOk->click();

    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.WorkerLimit(), 12);
    ASSERT_EQ(limit.count(), 1);
    EXPECT_EQ(limit.at(0).at(0).toInt(), 12);
    // Ok writes every value as text, including those still at their defaults: check boxes as "1"
    // or "0", and the count as its decimal digits.
    const std::pair<const char*, const char*> expected[] = {
        {"EnumFileToLoad", "C:\\Lists\\Branch.nml"},
        {"EnableWorkDomainCheck", "1"},
        {"AlwaysPing", "1"},
        {"CheckForAdminPrivilege", "1"},
        {"CheckForRRSRunning", "0"},
        {"SkipAdminAssureRights", "1"},
        {"UseAltCredentials", "0"},
        {"LiveResults", "0"},
        {"MultiThreads", "12"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Stored(kSettings, QString::fromLatin1(name)), QString::fromLatin1(value)) << name;

    const TRunSettings run = window.RunSettings();
    EXPECT_EQ(run.ThreadCount, 12);
    EXPECT_FALSE(run.LiveResults);
    EXPECT_TRUE(run.EnableWorkDomainCheck);
    EXPECT_FALSE(run.UseAltCredentials);

    // A new window reads the registry when it is constructed, so equal Values show that everything
    // on screen was written.
    TMachineSetting again; // a later start reads what was confirmed
    EXPECT_EQ(again.Values(), window.Values());
}

TEST_F(MachineSetting, CancelRestoresTheControlsAndEscKeepsTheEditsUnstored) {
    // Live results start off. This lets the restore be told apart from a change of the count to 1,
    // because such a change turns them on.
    PutString(kSettings, QStringLiteral("LiveResults"), QStringLiteral("0"));
    TMachineSetting window;
    auto form = Show(window);
    const TMachineSettingValues before = window.Values();
    form->seMultiThreads->setValue(4);
    form->cbAlwaysPing->click();
    // Cancel puts each control back to its value at showing, including the count of 1, without
    // re-ticking live results. It writes nothing: AlwaysPing is still absent from the key.
    form->btnCancel->click();
    EXPECT_EQ(window.Values(), before); // live results stay off although the count went through 1
    EXPECT_EQ(window.ResultTabs(), (TResultTabs{false, false}));
    EXPECT_EQ(Stored(kSettings, QStringLiteral("AlwaysPing")), QStringLiteral("<missing>"));

    Show(window);
    form->seMultiThreads->setValue(3);
    // Esc closes the window but leaves the edited controls as they are, and it writes nothing to
    // the registry.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Values().MultiThreads, 3); // in force for what reads the controls
    EXPECT_EQ(window.WorkerLimit(), 1);         // but not for the thread count of runs
    EXPECT_EQ(Stored(kSettings, QStringLiteral("MultiThreads")), QStringLiteral("<missing>"));
}

TEST_F(MachineSetting, TheBrowseDialogFillsTheFileName) {
    TMachineSetting window;
    auto form = Show(window);
    // The queued name goes to the next file dialog. A name without an extension comes back with
    // ".nmf" added.
    Dialogs.QueueFileName(QStringLiteral("/lists/Branch"));
    form->btnEnumLoadBrowse->click();
    EXPECT_EQ(form->edEnumLoad->text(), QStringLiteral("/lists/Branch.nmf"));
    // An empty name is a cancelled dialog, which leaves the field untouched.
    Dialogs.QueueFileName(QString());
    form->btnEnumLoadBrowse->click(); // cancelled: nothing changes
    EXPECT_EQ(form->edEnumLoad->text(), QStringLiteral("/lists/Branch.nmf"));
}

TEST_F(MachineSetting, AFailedReadShowsItsErrorAndKeepsAUsableThreadCount) {
    // The count itself is valid, but LiveResults is a DWORD where text is read. The read fails,
    // and the stored 8 is not applied.
    PutString(kSettings, QStringLiteral("MultiThreads"), QStringLiteral("8"));
    PutDword(kSettings, QStringLiteral("LiveResults"), 1); // not a text: the read fails there
    TMachineSetting window;
    // The box is raised while the window is constructed, before it is ever shown.
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);
    // The text is three lines joined by carriage returns: what failed, the full key, and the
    // reason naming the value.
    EXPECT_EQ(
        Dialogs.Asked[0].Text,
        QStringLiteral("Unable to read settings from Registry\rHKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\Settings\\"
                       "\rInvalid data type for 'LiveResults'"));
    EXPECT_EQ(window.WorkerLimit(), 1);
    EXPECT_EQ(window.RunSettings().ThreadCount, 1);
    EXPECT_EQ(window.Values().EnumFileToLoad, QString());

    // This makes the next registry open fail, so the second window's read gives a second box and
    // still leaves the count at 1.
    FailNext("RegOpenKeyEx");
    TMachineSetting unopened;
    EXPECT_EQ(Dialogs.Asked.size(), 2u);
    EXPECT_EQ(unopened.WorkerLimit(), 1);
}

TEST_F(MachineSetting, AFailedWriteShowsItsErrorKeepsWhatWasWrittenAndCloses) {
    TMachineSetting window;
    auto form = Show(window);
    form->seMultiThreads->setValue(3);
    // The probe makes sure the key exists, so the failure comes from setting a value and not from
    // creating the key.
    PutString(kSettings, QStringLiteral("Probe"), QStringLiteral("x")); // the key exists
    // The first value set fails. The message names EnumFileToLoad, so that is the first value
    // written, and MultiThreads, written later, stays absent.
    FailNext("RegSetValueEx");
    form->btnOk->click();
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Text,
              QStringLiteral("Error writing to Registry\rHKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\Settings\\"
                             "\rFailed to set data for 'EnumFileToLoad': Access is denied"));
    // The window closes although the write failed, and the count of 3 is not confirmed:
    // WorkerLimit stays 1.
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.WorkerLimit(), 1);
    EXPECT_EQ(Stored(kSettings, QStringLiteral("MultiThreads")), QStringLiteral("<missing>"));
}

TEST_F(MachineSetting, OkOnAFullDiskShowsTheWriteErrorWithItsReasonAndKeepsTheStoredSettings) {
    PutString(kSettings, QStringLiteral("MultiThreads"), QStringLiteral("4"));
    PutString(kSettings, QStringLiteral("EnumFileToLoad"), QStringLiteral("/lists/Kept.nmf"));
    const QByteArray stored = testsupport::ReadFile(OwnHiveFile());
    // Two limits on file size: 0, where the file may not grow at all, and half of the current
    // hive, where a rewrite would stop halfway through.
    for (const rlim_t limit : {rlim_t(0), rlim_t(stored.size() / 2)}) {
        // The body returns a code instead of asserting: 0 for success, 1 for no box, 2 for another
        // text and 3 for a window left open. The check below reports the code.
        const int outcome = testsupport::RunWithFileSizeLimit(limit, [&] {
            TMachineSetting window;
            auto form = Show(window);
            form->seMultiThreads->setValue(2);
            form->edEnumLoad->setText(QStringLiteral("/lists/Lost.nmf"));
            form->btnOk->click();
            if (Dialogs.Asked.size() != 1)
                return 1;
            if (window.isVisible())
                return 3;
            // The key, what failed and the system's reason.
            return Dialogs.Asked[0].Text ==
                           QStringLiteral("Error writing to Registry\rHKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\"
                                          "Settings\\\rFailed to set data for 'EnumFileToLoad': The configuration "
                                          "registry key could not be written")
                       ? 0
                       : 2;
        });
        EXPECT_EQ(outcome, 0) << "limit " << limit
                              << ": 1 = no error box, 2 = another text, 3 = the window stayed open";
        // The hive is unchanged byte for byte at both limits, so a failed save leaves no partly
        // written file.
        EXPECT_TRUE(testsupport::ReadFile(OwnHiveFile()) == stored) << "limit " << limit;
    }
    // The next start reads what was stored before.
    ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
    TMachineSettingValues values;
    QString error;
    // Load reports failure by returning false with the reason in error. Both values stored before
    // the attempts must come back.
    ASSERT_TRUE(TMachineSettingStore::Load(values, error)) << qPrintable(error);
    EXPECT_EQ(values.MultiThreads, 4);
    EXPECT_EQ(values.EnumFileToLoad, QStringLiteral("/lists/Kept.nmf"));
}

TEST_F(MachineSetting, ADamagedOwnHiveGivesTheReadErrorTheDefaultsAndIsNotWrittenOver) {
    PutString(kSettings, QStringLiteral("MultiThreads"), QStringLiteral("4"));
    const QByteArray stored = testsupport::ReadFile(OwnHiveFile());
    // There are two damages: bytes that are no hive, and the first half of the hive cut at an even
    // length. For 1002 bytes, 501 + 501 % 2 gives 502; for 1000 bytes, 500 + 0 gives 500. The cut
    // keeps whole two-byte units.
    const QByteArray damages[] = {
        QByteArray("\x01\x02 not a hive at all\r\n"),
        stored.left(stored.size() / 2 + (stored.size() / 2) % 2), // cut short
    };
    for (const QByteArray& damage : damages) {
        // The damaged file replaces the hive, and the network is reopened so that the damage is
        // what the window reads.
        testsupport::WriteFile(OwnHiveFile(), damage);
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
        Dialogs.Asked.clear();
        {
            TMachineSetting window;
            auto form = Show(window);
            ASSERT_EQ(Dialogs.Asked.size(), 1u);
            EXPECT_EQ(Dialogs.Asked[0].Text, QStringLiteral("Unable to read settings from Registry\r"
                                                            "HKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\Settings\\\r"
                                                            "Failed to open key Software\\Sorvanto 2.x\\Settings: "
                                                            "The registry is corrupted. The structure of one of the "
                                                            "files containing registry data is corrupted, or the "
                                                            "system's memory image of the file is corrupted, or the "
                                                            "file could not be recovered because the alternate copy "
                                                            "or log was absent or corrupted"));
            EXPECT_EQ(window.WorkerLimit(), 1);
            EXPECT_EQ(window.Values().EnumFileToLoad, QString());
            // A change followed by Ok tries to write into the damaged hive. The write must fail to
            // open the key and say so in a second box.
            form->seMultiThreads->setValue(2);
            form->btnOk->click();
            ASSERT_EQ(Dialogs.Asked.size(), 2u);
            EXPECT_TRUE(Dialogs.Asked[1].Text.startsWith(
                QStringLiteral("Error writing to Registry\rHKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\Settings\\"
                               "\rFailed to open key Software\\Sorvanto 2.x\\Settings: The registry is corrupted.")))
                << Dialogs.Asked[1].Text.toStdString();
        }
        // Reopening the network ends the window's session. Only then is the file compared with the
        // damage it was given, which must still be there untouched.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path())); // the session ends
        EXPECT_TRUE(testsupport::ReadFile(OwnHiveFile()) == damage);
    }
}

// An own hive that cannot be read whole (a read that fails just after an empty line of a hive of the earlier form,
// which has no end line; a sparse file of 64 GiB) is no shorter hive: the window shows the read error and the
// defaults, its Ok cannot write, and the file keeps every key.
TEST_F(MachineSetting, AnOwnHiveThatCannotBeReadWholeGivesTheReadErrorAndIsNotWrittenOver) {
    PutString(kSettings, QStringLiteral("MultiThreads"), QStringLiteral("4"));
    PutString(kSettings, QStringLiteral("EnumFileToLoad"), QStringLiteral("C:\\Lists\\Office.nml"));
    // Reopening ends the session, so the values just put are in the file before it is read.
    ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path())); // the session ends
    // The earlier form: the same file without its comment lines.
    const QByteArray stored = testsupport::ReadFile(OwnHiveFile());
    // The hive starts with these two bytes and is read after them as 16-bit characters; the byte
    // count after the mark, halved, is the character count.
    ASSERT_EQ(stored.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = QString(reinterpret_cast<const QChar*>(stored.constData() + 2), (stored.size() - 2) / 2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Dropping the comment lines gives the earlier form of the same hive.
    lines.removeIf([](const QString& line) { return line.startsWith(u';'); });
    const QString earlierText = lines.join(QStringLiteral("\r\n"));
    const QByteArray earlier =
        stored.left(2) + QByteArray(reinterpret_cast<const char*>(earlierText.utf16()), earlierText.size() * 2);
    // The search starts halfway into the text, so the empty line it finds lies in the second part.
    // The assertion stops the case if there is none there.
    const qsizetype emptyLine = earlierText.indexOf(QStringLiteral("\r\n\r\n"), earlierText.size() / 2);
    ASSERT_GT(emptyLine, 0);
    // This is the byte offset just after that empty line: two bytes of mark, plus two bytes for
    // each character up to and including the four of the empty line. For emptyLine 100 it is 2 +
    // 104 * 2 = 210.
    const qint64 afterEmptyLine = 2 + (emptyLine + 4) * 2;
    // 64 shifted left by 30 is 64 GiB, or 68719476736 bytes.
    const qint64 huge = qint64(64) << 30;

    for (const bool isHuge : {false, true}) {
        SCOPED_TRACE(isHuge ? "64 GiB" : "a read failing just after an empty line");
        testsupport::WriteFile(OwnHiveFile(), earlier);
        if (isHuge) {
            // Growing the file to that size adds a part that reads as zeros after the earlier
            // content.
            ASSERT_TRUE(QFile::resize(OwnHiveFile(), huge));
        }
        std::optional<testsupport::TReadFailingAt> failing;
        if (!isHuge)
            failing.emplace(OwnHiveFile(), afterEmptyLine);
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
        Dialogs.Asked.clear();
        {
            TMachineSetting window;
            auto form = Show(window);
            ASSERT_EQ(Dialogs.Asked.size(), 1u);
            EXPECT_TRUE(Dialogs.Asked[0].Text.startsWith(
                QStringLiteral("Unable to read settings from Registry\rHKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\Settings\\\r")))
                << Dialogs.Asked[0].Text.toStdString();
            EXPECT_EQ(window.WorkerLimit(), 1);
            EXPECT_EQ(window.Values().EnumFileToLoad, QString());
            form->seMultiThreads->setValue(2);
            form->btnOk->click();
            ASSERT_EQ(Dialogs.Asked.size(), 2u);
            EXPECT_TRUE(Dialogs.Asked[1].Text.startsWith(QStringLiteral("Error writing to Registry\r")))
                << Dialogs.Asked[1].Text.toStdString();
        }
        // The failing read is removed before the file is checked, so the comparison reads the real
        // content.
        failing.reset();
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path())); // the session ends
        // Neither attempt changed the file: the huge one keeps its 64 GiB, and the other keeps its
        // earlier length and content.
        EXPECT_EQ(QFileInfo(OwnHiveFile()).size(), isHuge ? huge : earlier.size());
        if (!isHuge) {
            EXPECT_TRUE(testsupport::ReadFile(OwnHiveFile()) == earlier);
        }
    }
}
