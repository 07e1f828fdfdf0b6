// The live-update settings window over the current user's registry: defaults, the access type matched
// exactly, "&Default", "&Ok" writing the six values and handing them to the update client, a proxy port that
// is not a number refused before anything is written (and never fatal when it is already stored), "&Cancel",
// both registry error boxes, and the messages shown on the update client's events.
#include "deploy/liveupdatesettings.h"
#include "tests/deploy/settingsfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using settingsnet::SettingsRegistryTest;

namespace {

// The registry section holding all six values, used by PutString, PutDword and Stored.
const QString kSection = QStringLiteral("LiveUpdateSettings");

class LiveUpdateSettings : public SettingsRegistryTest {
protected:
    // Finds a control by object name; when none has that name it records a failure naming it and
    // returns null.
    template <typename T> static T* Find(QWidget& window, const char* name) {
        T* control = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(control) << name;
        return control;
    }
    static void Type(QWidget& window, const char* edit, const QString& text) {
        Find<QLineEdit>(window, edit)->setText(text);
    }
    static void Click(QWidget& window, const char* button) { Find<QPushButton>(window, button)->click(); }
};

} // namespace

TEST_F(LiveUpdateSettings, AnEmptyRegistryGivesTheDefaultsAndTheUpdaterGets8080) {
    TMachineLiveUpdateSettings window;
    // A default-constructed TLiveUpdateValues holds the defaults; an empty registry must give
    // exactly those and show no box.
    EXPECT_EQ(window.Values(), TLiveUpdateValues());
    EXPECT_EQ(window.Values().ProxyByPass, QStringLiteral("127.0.0.1;"));
    EXPECT_EQ(window.Values().ProxyPort, QStringLiteral("8080"));
    EXPECT_TRUE(Dialogs.Asked.empty());

    TUpdateClient updater;
    window.SetUpdater(&updater);
    // An empty port edit hands the updater 8080, and the default access type is atPreconfig.
    Type(window, "edProxyPort", QString()); // an empty port is the usual one
    EXPECT_TRUE(window.ApplyToUpdater());
    EXPECT_EQ(updater.Connection.ProxyPort, 8080);
    EXPECT_EQ(updater.Connection.ProxyAccessType, atPreconfig);
}

// Only a case-sensitive exact match selects the stored access type; another case or an empty value
// falls back to atPreconfig.
TEST_F(LiveUpdateSettings, TheStoredAccessTypeIsSelectedOnlyWhenItMatchesExactly) {
    struct Case {
        const char* Stored;
        const char* Shown;
    } const cases[] = {
        {"atUseProxy", "atUseProxy"},  {"atDirect", "atDirect"}, {"ATDIRECT", "atPreconfig"},
        {"atuseproxy", "atPreconfig"}, {"", "atPreconfig"},
    };
    for (const Case& c : cases) {
        // The value is stored before each fresh window is built, since a window shows what the
        // registry held when it was constructed.
        PutString(kSection, QStringLiteral("ProxyAccessType"), QString::fromLatin1(c.Stored));
        TMachineLiveUpdateSettings window;
        EXPECT_EQ(Find<QComboBox>(window, "cbProxyAccessType")->currentText(), QString::fromLatin1(c.Shown))
            << c.Stored;
    }
}

TEST_F(LiveUpdateSettings, OkWritesTheSixValuesAndHandsThemToTheUpdater) {
    PutString(kSection, QStringLiteral("ProxyServer"), QStringLiteral("old-proxy"));
    TMachineLiveUpdateSettings window;
    EXPECT_EQ(window.Values().ProxyServer, QStringLiteral("old-proxy"));
    TUpdateClient updater;
    window.SetUpdater(&updater);
    window.show();
    Type(window, "edHttpUsername", QStringLiteral("updater"));
    Type(window, "edHttpPassword", QStringLiteral("S3cret"));
    // Index 2 is atUseProxy, as the expected stored value below shows.
    Find<QComboBox>(window, "cbProxyAccessType")->setCurrentIndex(2);
    Type(window, "edProxyByPass", QStringLiteral("10.*;"));
    Type(window, "edProxyServer", QStringLiteral("proxy.corp.example"));
    Type(window, "edProxyPort", QStringLiteral("3128"));
    // Ok closes the window, writes all six names and sets the updater's connection, the port as
    // the integer 3128.
    Click(window, "btnOK");

    EXPECT_FALSE(window.isVisible());
    const std::pair<const char*, const char*> expected[] = {
        {"HttpUsername", "updater"}, {"HttpPassword", "S3cret"}, {"ProxyAccessType", "atUseProxy"},
        {"ProxyByPass", "10.*;"},    {"ProxyPort", "3128"},      {"ProxyServer", "proxy.corp.example"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Stored(kSection, QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
    EXPECT_EQ(updater.Connection.HttpUsername, QStringLiteral("updater"));
    EXPECT_EQ(updater.Connection.HttpPassword, QStringLiteral("S3cret"));
    EXPECT_EQ(updater.Connection.ProxyAccessType, atUseProxy);
    EXPECT_EQ(updater.Connection.ProxyByPass, QStringLiteral("10.*;"));
    EXPECT_EQ(updater.Connection.ProxyServer, QStringLiteral("proxy.corp.example"));
    EXPECT_EQ(updater.Connection.ProxyPort, 3128);

    // A second window reads back exactly what the first one saved.
    TMachineLiveUpdateSettings again;
    EXPECT_EQ(again.Values(), window.Values());
}

TEST_F(LiveUpdateSettings, APortThatIsNotANumberIsRefusedBeforeAnythingIsWritten) {
    TMachineLiveUpdateSettings window;
    TUpdateClient updater;
    window.SetUpdater(&updater);
    window.show();
    // Letters, a negative number, zero, a value above 65535, inner spaces and digits outside ASCII
    // are all refused, which leaves 1 to 65535.
    for (const char* port : {"80a", "-1", "0", "65536", " 8 0", "٣١٢٨"}) {
        Type(window, "edProxyServer", QStringLiteral("proxy"));
        Type(window, "edProxyPort", QString::fromUtf8(port));
        Click(window, "btnOK");
        EXPECT_TRUE(window.isVisible()) << port;
        ASSERT_FALSE(Dialogs.Asked.empty()) << port;
        EXPECT_EQ(Dialogs.Asked.back().Text, TMachineLiveUpdateSettings::BadPortMessage) << port;
        // ProxyServer stays absent ("<missing>") and the updater untouched, so validation happens
        // before any write or hand-over.
        EXPECT_EQ(Stored(kSection, QStringLiteral("ProxyServer")), QStringLiteral("<missing>")) << port;
        EXPECT_TRUE(updater.Connection.ProxyServer.isEmpty()) << port;
    }
    // 65535, the top of the range, is accepted and closes the window.
    Type(window, "edProxyPort", QStringLiteral("65535"));
    Click(window, "btnOK");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(updater.Connection.ProxyPort, 65535);
}

TEST_F(LiveUpdateSettings, AStoredPortThatIsNotANumberStillHandsOverTheRest) {
    PutString(kSection, QStringLiteral("ProxyPort"), QStringLiteral("eighty"));
    PutString(kSection, QStringLiteral("ProxyServer"), QStringLiteral("proxy"));
    TMachineLiveUpdateSettings window;
    TUpdateClient updater;
    window.SetUpdater(&updater);
    // A stored port that is not a number makes ApplyToUpdater return false; the updater gets 8080
    // and still gets the stored server.
    EXPECT_FALSE(window.ApplyToUpdater()); // as the start-up does: reported, never thrown
    EXPECT_EQ(updater.Connection.ProxyPort, 8080);
    EXPECT_EQ(updater.Connection.ProxyServer, QStringLiteral("proxy"));
}

TEST_F(LiveUpdateSettings, DefaultAndCancelChangeOnlyTheControls) {
    PutString(kSection, QStringLiteral("HttpUsername"), QStringLiteral("someone"));
    PutString(kSection, QStringLiteral("ProxyAccessType"), QStringLiteral("atDirect"));
    TMachineLiveUpdateSettings window;
    window.show();
    const TLiveUpdateValues stored = window.Values();
    // Button1 is "&Default": it resets the controls to the defaults without touching the registry.
    Click(window, "Button1");
    EXPECT_EQ(window.Values(), TLiveUpdateValues());
    EXPECT_EQ(Stored(kSection, QStringLiteral("HttpUsername")), QStringLiteral("someone"));
    Click(window, "btnCancel");
    EXPECT_FALSE(window.isVisible());
    // Cancel hides the window and puts the controls back to the values read when it opened.
    EXPECT_EQ(window.Values(), stored);
}

TEST_F(LiveUpdateSettings, RegistryFailuresShowTheSectionsFullPath) {
    // A DWORD where a string is expected makes reading fail during construction, which shows one
    // critical box.
    PutDword(kSection, QStringLiteral("HttpPassword"), 7);
    TMachineLiveUpdateSettings unreadable;
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    // Lines are separated by \r, and the key's full path ends with a backslash.
    EXPECT_EQ(Dialogs.Asked[0].Text, QStringLiteral("Unable to read settings from Registry\rHKEY_CURRENT_USER\\"
                                                    "Software\\Sorvanto 2.x\\LiveUpdateSettings\\"
                                                    "\rInvalid data type for 'HttpPassword'"));
    EXPECT_EQ(Dialogs.Asked[0].Icon, QMessageBox::Critical);

    TUpdateClient updater;
    unreadable.SetUpdater(&updater);
    unreadable.show();
    Type(unreadable, "edProxyServer", QStringLiteral("proxy"));
    // The next RegSetValueEx call fails with access denied; the message names HttpUsername, the
    // value written first.
    FailNext("RegSetValueEx");
    Click(unreadable, "btnOK");
    ASSERT_EQ(Dialogs.Asked.size(), 2u);
    EXPECT_EQ(
        Dialogs.Asked[1].Text,
        QStringLiteral("Error writing to Registry\rHKEY_CURRENT_USER\\Software\\Sorvanto 2.x\\LiveUpdateSettings\\"
                       "\rFailed to set data for 'HttpUsername': Access is denied"));
    // Even after a failed write the window closes and the updater still receives the values.
    EXPECT_FALSE(unreadable.isVisible());
    EXPECT_EQ(updater.Connection.ProxyServer, QStringLiteral("proxy")); // handed over all the same
}

TEST_F(LiveUpdateSettings, TheUpdaterAsksThisComputerUnlessTheEnvironmentNamesAServer) {
    TUpdateClient updater;
    // Without the environment variable the update client asks this computer; with it, the URL is
    // taken exactly as given. It is unset at the end so later tests see no leftover value.
    qunsetenv("KARVELO_UPDATE_URL");
    ConfigureUpdateClient(updater);
    EXPECT_EQ(updater.VersionNumber, 1);
    EXPECT_EQ(updater.InfoFileUrl.host(), QStringLiteral("127.0.0.1"));
    qputenv("KARVELO_UPDATE_URL", "http://127.0.0.1:9000/info.txt");
    ConfigureUpdateClient(updater);
    EXPECT_EQ(updater.InfoFileUrl, QUrl(QStringLiteral("http://127.0.0.1:9000/info.txt")));
    qunsetenv("KARVELO_UPDATE_URL");
}

TEST_F(LiveUpdateSettings, EachUpdateEventShowsItsMessage) {
    QWidget owner;
    TUpdateClient updater;
    ConnectUpdateMessages(updater, &owner);
    emit updater.Aborted();
    emit updater.ConnLost();
    emit updater.HostUnreachable();
    emit updater.NoInfoFile();
    emit updater.NoUpdateAvailable();
    // One box per event, in the order they were emitted: Aborted and NoUpdateAvailable are
    // Information, the three failures Critical.
    const std::pair<QMessageBox::Icon, const char*> expected[] = {
        {QMessageBox::Information, "Live Update Aborted\r\rYou can update the program at any time from the\r"
                                   "Live Update menu inside the program.\r"},
        {QMessageBox::Critical, "Connection Lost\r\rNo connection to Quarnel Live Update server\r"
                                "please try again later.\r"},
        {QMessageBox::Critical, "Quarnel Live Update Server - Unreachable\r\rCannot connect to Live Update server\r"
                                "please try again later.\r"},
        {QMessageBox::Critical, "No Information File Found.\r\rCannot locate version info file for this program\r"
                                "please try again later.\r"},
        {QMessageBox::Information, "No Update Available.\r\rCurrently you are using the latest\r"
                                   "version of the the program.\r"},
    };
    ASSERT_EQ(Dialogs.Asked.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Dialogs.Asked[i].Icon, expected[i].first) << i;
        EXPECT_EQ(Dialogs.Asked[i].Text, QString::fromLatin1(expected[i].second)) << i;
    }
}
