// WMI scripting over the simulated network: the locator, connections with and without credentials, queries
// and their objects, and the failures the program tells apart (an error with a description, and one without).
#include "platform/win/wmi.h"
#include "tests/platform/win/smallnetwork.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture whose helpers are all static and reach the simulated network only through the OLE
// automation calls, so they act on whichever network and COM state is current when a test calls
// them.
class Wmi : public smallnet::ComNetworkTest {
protected:
    // Each call creates a new locator and passes ConnectServer seven arguments: the server, the
    // root\cimv2 namespace, user and password (OLE null unless given), two nulls and
    // wbemConnectFlagUseMaxWait. A refused connection arrives as an exception from OleInvoke,
    // never as a return value.
    static QVariant Connect(const QString& server, const QVariant& user = OleNull(),
                            const QVariant& password = OleNull()) {
        const QVariant locator = CreateOleObject(QStringLiteral("WbemScripting.SWbemLocator"));
        return OleInvoke(
            locator, QStringLiteral("ConnectServer"),
            {server, QStringLiteral("root\\cimv2"), user, password, OleNull(), OleNull(), wbemConnectFlagUseMaxWait});
    }

    // Every object of the query, walked as the program walks a collection.
    static QList<QVariant> Query(const QVariant& services, const QString& query) {
        // The collection that ExecQuery returns is walked the way a scripting for-each loop walks
        // it: its enumerator is read through the DISPID_NEWENUM property.
        const QVariant set = OleInvoke(services, QStringLiteral("ExecQuery"), {query});
        const IUnknownPtr enumerator = OleObject(OleInvokeId(set, DISPID_NEWENUM, DISPATCH_PROPERTYGET));
        IUnknownPtr asEnum;
        // The enumerator must also answer IID_IEnumVARIANT. The dynamic_cast below then gives the
        // interface that Next is called on.
        EXPECT_EQ(enumerator->QueryInterface(IID_IEnumVARIANT, asEnum), S_OK);
        auto* e = dynamic_cast<IEnumVARIANT*>(asEnum.get());
        QList<QVariant> objects;
        QVariant item;
        ULONG fetched = 0;
        // Items are fetched one at a time. Any result other than S_OK, or a call that fetches no
        // item, ends the loop, so an empty collection gives an empty list.
        while (e->Next(1, &item, &fetched) == S_OK && fetched == 1)
            objects.append(item);
        return objects;
    }

    // Returns the EOleException description so tests can compare texts exactly. A connection that
    // succeeds yields "(connected)", which matches no expected description, so a wrongly accepted
    // login fails the comparison. Other exception types are not caught here.
    static QString ConnectFailure(const QString& server, const QVariant& user = OleNull(),
                                  const QVariant& password = OleNull()) {
        try {
            Connect(server, user, password);
        } catch (const EOleException& e) {
            return e.Description();
        }
        return QStringLiteral("(connected)");
    }
};

} // namespace

TEST_F(Wmi, QueryFindsTheMatchingInstancesAndTheirProperties) {
    const QVariant pc1 = Connect(QStringLiteral("PC1"));
    const QList<QVariant> bios = Query(pc1, QStringLiteral("Select * from Win32_BIOS where PrimaryBIOS = true"));
    ASSERT_EQ(bios.size(), 1);
    EXPECT_EQ(OleGetProperty(bios[0], QStringLiteral("SerialNumber")).toString(), QStringLiteral("SN-PC1-0001"));
    // A property name in the wrong case still finds the value: names are matched without regard to
    // case.
    EXPECT_EQ(OleGetProperty(bios[0], QStringLiteral("serialnumber")).toString(), QStringLiteral("SN-PC1-0001"));
    EXPECT_EQ(OleGetProperty(bios[0], QStringLiteral("SMBIOSMajorVersion")).toInt(), 2);
    // A property the class has but this instance's data leave out reads as OLE null. It does not
    // raise.
    EXPECT_TRUE(IsOleNull(OleGetProperty(bios[0], QStringLiteral("ReleaseDate"))))
        << "a property of the class left out";

    const QList<QVariant> ethernet =
        Query(pc1, QStringLiteral("SELECT * FROM Win32_NetworkAdapter WHERE AdapterType = 'Ethernet 802.3' "));
    ASSERT_EQ(ethernet.size(), 1);
    EXPECT_EQ(OleGetProperty(ethernet[0], QStringLiteral("MACAddress")).toString(),
              QStringLiteral("00:0C:29:4C:3A:85"));
    EXPECT_EQ(
        Query(pc1, QStringLiteral("select * from win32_networkadapter where adaptertype <> \"ethernet 802.3\"")).size(),
        1);
    // AND joins a numeric comparison with a name test. 'pc1' matches PC1.
    EXPECT_EQ(Query(pc1, QStringLiteral("SELECT * FROM Win32_ComputerSystem WHERE TotalPhysicalMemory > 500000000 "
                                        "AND Name = 'pc1'"))
                  .size(),
              1);

    const QList<QVariant> selected = Query(pc1, QStringLiteral("SELECT SerialNumber FROM Win32_BIOS"));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_TRUE(IsOleNull(OleGetProperty(selected[0], QStringLiteral("Name")))) << "not selected";

    // A workgroup machine does not know the domain's accounts: its own administrator connects.
    EXPECT_THROW(Connect(QStringLiteral("PC2")), EOleException);
    // PC2 is reached by address with a UNC-style prefix and a machine-local account, after the
    // same connection without credentials failed on the line above.
    const QVariant pc2 =
        Connect(QStringLiteral("\\\\10.0.1.0"), QStringLiteral("Administrator"), QStringLiteral("local"));
    // PC2 has two BIOS instances (the Count at 85 is 2), and the PrimaryBIOS filter keeps one of
    // them.
    const QList<QVariant> primary = Query(pc2, QStringLiteral("Select * from Win32_BIOS where PrimaryBIOS = true"));
    ASSERT_EQ(primary.size(), 1);
    EXPECT_EQ(OleGetProperty(primary[0], QStringLiteral("SerialNumber")).toString(), QStringLiteral("SN-PC2-PRIMARY"));
    // A class with no instances gives an empty collection, not an error.
    EXPECT_TRUE(Query(pc2, QStringLiteral("Select * from Win32_DesktopMonitor")).isEmpty()) << "class without data";
    // Count is read on the collection object itself, without enumerating it.
    EXPECT_EQ(OleGetProperty(OleInvoke(pc2, QStringLiteral("ExecQuery"), {QStringLiteral("Select * from Win32_BIOS")}),
                             QStringLiteral("Count"))
                  .toInt(),
              2);
}

// ExecQuery itself raises on a malformed query, before any enumeration. An unknown class gives
// "Invalid class ". Syntax errors and an unknown selected property give "Invalid query ". Both
// texts end in a space, and the source is always SWbemServicesEx.
TEST_F(Wmi, BadQueriesAndMembersRaise) {
    const QVariant pc1 = Connect(QStringLiteral("PC1"));
    const std::pair<const char*, const char*> cases[] = {
        {"Select * from Win32_Nonsense", "Invalid class "},
        {"Select * Win32_BIOS", "Invalid query "},
        {"Select NoSuchProperty from Win32_BIOS", "Invalid query "},
        {"Select * from Win32_BIOS where PrimaryBIOS = ", "Invalid query "},
        {"Select * from Win32_BIOS where Name = 'open", "Invalid query "},
    };
    for (const auto& [query, description] : cases) {
        try {
            OleInvoke(pc1, QStringLiteral("ExecQuery"), {QString::fromLatin1(query)});
            // Reached only if ExecQuery returned. The failure names the query, and the loop goes
            // on to the next case.
            ADD_FAILURE() << query;
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Description(), QString::fromLatin1(description)) << query;
            EXPECT_EQ(e.Source(), QStringLiteral("SWbemServicesEx"));
        }
    }
    const QList<QVariant> bios = Query(pc1, QStringLiteral("Select * from Win32_BIOS"));
    try {
        // value(0) gives an empty QVariant if the query returned nothing, instead of indexing out
        // of range.
        OleGetProperty(bios.value(0), QStringLiteral("NoSuchProperty"));
        ADD_FAILURE();
    } catch (const EOleException&) {
        // The test requires the dispatch-level EOleSysError with DISP_E_UNKNOWNNAME. An
        // EOleException, the object's own error, counts as a failure.
        ADD_FAILURE() << "an unknown member is no error of the object's own";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), DISP_E_UNKNOWNNAME);
    }
}

TEST_F(Wmi, ConnectionsCheckTheAccount) {
    EXPECT_NO_THROW(Connect(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), QStringLiteral("secret")));
    EXPECT_NO_THROW(Connect(QStringLiteral("PC1"), QStringLiteral("admin@corp.example"), QStringLiteral("secret")));
    EXPECT_NO_THROW(Connect(QStringLiteral("PC1"), QStringLiteral("Administrator"), QStringLiteral("local")));
    // A null password is accepted, but the empty QString password at 131 is denied, so null and
    // empty are not the same input.
    EXPECT_NO_THROW(Connect(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), OleNull()))
        << "no password: the logon's own";
    // An empty server name and "." both connect to the local computer.
    EXPECT_NO_THROW(Connect(QString())) << "an empty server is the local computer";
    EXPECT_NO_THROW(Connect(QStringLiteral(".")));

    // The expected text ends in a space. Comparisons are exact, so that space matters.
    const QString denied = QStringLiteral("Access is denied. ");
    EXPECT_EQ(ConnectFailure(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), QStringLiteral("wrong")), denied);
    EXPECT_EQ(ConnectFailure(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), QString()), denied);
    // Valid credentials of a non-administrator are denied with the same text as a wrong password.
    EXPECT_EQ(ConnectFailure(QStringLiteral("PC1"), QStringLiteral("clerk"), QStringLiteral("clerkpw")), denied)
        << "not an administrator";
    EXPECT_EQ(ConnectFailure(QStringLiteral("PC1"), QStringLiteral("nobody"), QStringLiteral("x")), denied);
    // OFFPC and NOSUCHPC give the same RPC text, so the description does not tell them apart.
    EXPECT_EQ(ConnectFailure(QStringLiteral("OFFPC")), QStringLiteral("The RPC server is unavailable. "));
    EXPECT_EQ(ConnectFailure(QStringLiteral("NOSUCHPC")), QStringLiteral("The RPC server is unavailable. "));
    // The message shows that ADMINPC counts as a local connection here: credentials that work
    // against PC1 are refused.
    EXPECT_EQ(ConnectFailure(QStringLiteral("ADMINPC"), QStringLiteral("CORP\\admin"), QStringLiteral("secret")),
              QStringLiteral("User credentials cannot be used for local connections "));

    const QVariant locator = CreateOleObject(QStringLiteral("WbemScripting.SWbemLocator"));
    try {
        // Only the server and the namespace are passed. Any namespace other than the one Connect
        // uses is not assumed valid: root\default is refused.
        OleInvoke(locator, QStringLiteral("ConnectServer"), {QStringLiteral("PC1"), QStringLiteral("root\\default")});
        ADD_FAILURE();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Description(), QStringLiteral("Invalid namespace "));
    }
}

// A machine without WMI fails with EOleSysError and REGDB_E_CLASSNOTREG. An EOleException with a
// description counts as a failure and is reported with its text.
TEST_F(Wmi, MachineWithoutWmiFailsWithoutADescription) {
    try {
        Connect(QStringLiteral("NT4BOX"));
        ADD_FAILURE();
    } catch (const EOleException& e) {
        ADD_FAILURE() << e.Description().toStdString();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    }
}

TEST_F(Wmi, InjectedFaultsCarryTheirText) {
    // In both faults of this test the third value is 1, and each goes with exactly one failed
    // call: the ConnectServer at 164 and the query at 168 succeed. The codes are compared nowhere.
    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("ConnectServer"),
                  {0x80070005u, QStringLiteral("The server refused the connection "), 1});
    // The description is the injected text, unchanged.
    EXPECT_EQ(ConnectFailure(QStringLiteral("PC1")), QStringLiteral("The server refused the connection "));
    const QVariant pc1 = Connect(QStringLiteral("PC1"));
    // This fault has an empty text, yet it still surfaces as EOleException.
    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("ExecQuery"), {0x80041006u, {}, 1});
    EXPECT_THROW(OleInvoke(pc1, QStringLiteral("ExecQuery"), {QStringLiteral("Select * from Win32_BIOS")}),
                 EOleException);
    EXPECT_EQ(Query(pc1, QStringLiteral("Select * from Win32_BIOS")).size(), 1);
}

TEST_F(Wmi, LocatorNeedsComAndTheLocalComputersWmi) {
    CoUninitialize();
    try {
        CreateOleObject(QStringLiteral("WbemScripting.SWbemLocator"));
        ADD_FAILURE();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CO_E_NOTINITIALIZED);
    }
    ASSERT_TRUE(SUCCEEDED(CoInitialize()));
    // An unknown ProgID raises EOleSysError rather than returning an empty object.
    EXPECT_THROW(CreateOleObject(QStringLiteral("No.Such.Class")), EOleSysError);

    QTemporaryDir bare;
    // A network written from an empty JSON object is opened in place of the current one. The
    // temporary directory lives to the end of the test. Creating the locator there must fail with
    // REGDB_E_CLASSNOTREG, the same code as NT4BOX.
    smallnet::Write(bare.path(), false, "{}");
    ASSERT_TRUE(testsupport::OpenSharedNetwork(bare.path()));
    try {
        CreateOleObject(QStringLiteral("WbemScripting.SWbemLocator"));
        ADD_FAILURE();
    } catch (const EOleException&) {
        ADD_FAILURE();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    }
}
