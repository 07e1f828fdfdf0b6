// The WMI items of the machine list against a small simulated network: each reader with data, without the
// class, with WMI unavailable and with a server error; credentials; the collection walker; and the failure
// text each thread hands out.
#include "core/log.h"
#include "core/wmi.h"
#include "tests/platform/win/smallnetwork.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Fixture over the simulated network; tests reach its machines and faults through Net.
class Wmi : public smallnet::ComNetworkTest {};

// Readers return these bracketed texts in place of a value, so failures are told from data by
// exact text; the server message keeps its trailing space inside the brackets.
const QString kItemNotAvailable = QStringLiteral("<Item not available>");
const QString kWmiNotAvailable = QStringLiteral("<WMI not available>");
const QString kUnreachable = QStringLiteral("<WMI The RPC server is unavailable. >");

} // namespace

TEST_F(Wmi, EachTextItemWithDataWithoutTheClassAndWithoutWmi) {
    struct Case {
        const char* Item;
        // Reader under test: takes a machine name and returns either the value or one of the
        // failure texts.
        QString (*Read)(const QString&);
        QString Pc1; // with data
        QString Pc2; // PC2 leaves some classes out
    };
    const Case cases[] = {
        {"BIOS serial", GetBIOSSerialNumber, QStringLiteral("SN-PC1-0001"), QStringLiteral("SN-PC2-PRIMARY")},
        {"monitor", GetMonitorType, QStringLiteral("Plug and Play Monitor"), kItemNotAvailable},
        {"product", GetComputerSystemProduct, QStringLiteral("Dell Inc. OptiPlex GX620"),
         QStringLiteral("   Virtual Machine")}, // a vendor of blanks keeps them
        {"MAC", GetMACAddressWmi, QStringLiteral("00:0C:29:4C:3A:85"), kItemNotAvailable},
    };
    // PC2 is a workgroup machine: only its own administrator may connect, so the machine-list form (the
    // program's logon) is refused there; its data is read with credentials.
    for (const Case& c : cases) {
        EXPECT_EQ(c.Read(QStringLiteral("PC1")), c.Pc1) << c.Item;
        // A leading double backslash names the same machine and gives the same value.
        EXPECT_EQ(c.Read(QStringLiteral("\\\\PC1")), c.Pc1) << c.Item;
        // NT4BOX answers but has no WMI, while OFFPC cannot be reached, so the two give different
        // texts.
        EXPECT_EQ(c.Read(QStringLiteral("NT4BOX")), kWmiNotAvailable) << c.Item;
        EXPECT_EQ(c.Read(QStringLiteral("OFFPC")), kUnreachable) << c.Item;
        EXPECT_EQ(c.Read(QStringLiteral("PC2")), QStringLiteral("<WMI Access is denied. >")) << c.Item;
    }
    QString value;
    EXPECT_TRUE(
        GetBIOSSerialNumberAs(QStringLiteral("PC2"), QStringLiteral("Administrator"), QStringLiteral("local"), value));
    EXPECT_EQ(value, QStringLiteral("SN-PC2-PRIMARY"));
    EXPECT_TRUE(GetComputerSystemProductAs(QStringLiteral("PC2"), QStringLiteral("Administrator"),
                                           QStringLiteral("local"), value));
    EXPECT_EQ(value, QStringLiteral("   Virtual Machine"));
    // With no instance of the class on PC2, the As variant returns false and leaves the
    // item-not-available text with the caller-text code.
    EXPECT_FALSE(
        GetMonitorTypeAs(QStringLiteral("PC2"), QStringLiteral("Administrator"), QStringLiteral("local"), value));
    EXPECT_EQ(GetLastErrorText(), kItemNotAvailable);
    EXPECT_EQ(GetLastErrorCode(), DWORD(ecCallerText));
    EXPECT_FALSE(
        GetMACAddressWmiAs(QStringLiteral("PC2"), QStringLiteral("Administrator"), QStringLiteral("local"), value));
    // LastWmiFailureText holds the same item-not-available text after the failed MAC read.
    EXPECT_EQ(LastWmiFailureText(), kItemNotAvailable);
}

TEST_F(Wmi, PhysicalMemoryRoundedUpToMegabytes) {
    // 536,281,088 bytes is just under 512 MiB, so rounding up gives 536,870,912.
    EXPECT_EQ(GetPhysicalMemory(QStringLiteral("PC1")), 536870912u) << "536,281,088 bytes are 512 MB";
    std::uint64_t bytes = 0;
    EXPECT_TRUE(
        GetPhysicalMemoryAs(QStringLiteral("PC2"), QStringLiteral("Administrator"), QStringLiteral("local"), bytes));
    EXPECT_EQ(bytes, 536870912u) << "exactly 512 MB stays";
    // Every failure, whether no WMI, unreachable, denied or unknown machine, gives 0 rather than a
    // text.
    for (const char* machine : {"NT4BOX", "OFFPC", "PC2", "NOSUCHPC"})
        EXPECT_EQ(GetPhysicalMemory(QString::fromLatin1(machine)), 0u) << machine;
    // Rounding works in 64 bits: 0 stays 0, one byte becomes one MiB, one byte over a MiB becomes
    // two, and 4 GiB plus 5 becomes 4 GiB plus 1 MiB, 4,296,015,872, with no 32-bit truncation.
    EXPECT_EQ(RoundUpToMegabyte(0), 0u);
    EXPECT_EQ(RoundUpToMegabyte(1), 1048576u);
    EXPECT_EQ(RoundUpToMegabyte(1048577), 2097152u);
    EXPECT_EQ(RoundUpToMegabyte(4294967296ull + 5), 4296015872ull);
}

TEST_F(Wmi, AMemorySizeNoIntegerHoldsRaisesInsteadOfWrapping) {
    // Edits PC1's simulated computer-system instance in place, so the next query through services
    // sees each new TotalPhysicalMemory value.
    simnet::TWmiClass& system = Net->FindMachine(u"PC1")->Wmi[QStringLiteral("WIN32_COMPUTERSYSTEM")];
    QVariant services;
    ASSERT_TRUE(WmiConnect(QStringLiteral("PC1"), QString(), QString(), services));
    // Huge, negative, exactly 2^63 as a double, and a 20-digit string: none fits a signed 64-bit
    // integer, and the services overload must raise EVariantTypeCastError for each.
    for (const QVariant& size : {QVariant(1e300), QVariant(-1e300), QVariant(9223372036854775808.0),
                                 QVariant(QStringLiteral("99999999999999999999"))}) {
        system.Instances[0][QStringLiteral("TotalPhysicalMemory")] = size;
        std::uint64_t bytes = 0;
        EXPECT_THROW(GetPhysicalMemory(services, bytes), EVariantTypeCastError) << size.toString().toStdString();
    }
    // A double of exactly 4 GiB converts exactly and, already a whole number of megabytes, comes
    // back unchanged.
    system.Instances[0][QStringLiteral("TotalPhysicalMemory")] = 4294967296.0;
    std::uint64_t bytes = 0;
    ASSERT_TRUE(GetPhysicalMemory(services, bytes));
    EXPECT_EQ(bytes, 4294967296u);
}

TEST_F(Wmi, CredentialsAndThePasswordConventions) {
    QString serial;
    const QString chr2(QChar(2));
    const QString chr3(QChar(3));
    EXPECT_TRUE(
        GetBIOSSerialNumberAs(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), QStringLiteral("secret"), serial));
    EXPECT_EQ(serial, QStringLiteral("SN-PC1-0001"));
    EXPECT_TRUE(GetBIOSSerialNumberAs(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), chr2, serial))
        << "chr(2): no password passed, the logon's own applies";
    EXPECT_FALSE(GetBIOSSerialNumberAs(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"), chr3, serial))
        << "chr(3): an empty password";
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("<WMI Access is denied. >"));
    // Credentials PC1 does not accept make the call fail.
    EXPECT_FALSE(
        GetBIOSSerialNumberAs(QStringLiteral("PC1"), QStringLiteral("clerk"), QStringLiteral("clerkpw"), serial));
    // TryGetBIOSSerialNumber connects with the program's logon and reports success as a bool.
    EXPECT_TRUE(TryGetBIOSSerialNumber(QStringLiteral("PC1"), serial));

    // An empty machine name is the local computer, which has WMI but no BIOS data here.
    EXPECT_FALSE(TryGetBIOSSerialNumber(QString(), serial));
    EXPECT_EQ(GetLastErrorText(), kItemNotAvailable);
}

TEST_F(Wmi, EveryNT6SystemPassesTheCredentials) {
    // This computer's version decides how the connection is made; a wrong password must never go unnoticed.
    for (const char* version : {"5.1", "6.0", "6.1", "6.3"}) {
        // The local machine's CurrentVersion registry value is rewritten before each run, so every
        // version under test takes its own connection path.
        simnet::TSimMachine* local = Net->LocalMachine();
        {
            // The registry is shared with the code under test, so it is changed only while holding
            // the machine's mutex.
            QMutexLocker lock(&local->Mutex());
            local->LocalMachineKey()
                ->CreatePath(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"))
                ->SetValue(QStringLiteral("CurrentVersion"), simnet::regtype::Sz, simnet::RegStringData(version));
        }
        QString serial;
        // Each version must fail the wrong password with access denied and accept the right one,
        // so the credentials reach the server on every path.
        EXPECT_FALSE(GetBIOSSerialNumberAs(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"),
                                           QStringLiteral("wrong"), serial))
            << version;
        EXPECT_EQ(LastWmiFailureText(), QStringLiteral("<WMI Access is denied. >")) << version;
        EXPECT_TRUE(GetBIOSSerialNumberAs(QStringLiteral("PC1"), QStringLiteral("CORP\\admin"),
                                          QStringLiteral("secret"), serial))
            << version;
    }
}

TEST_F(Wmi, ServerErrorBecomesTheFailureText) {
    // The fault is used up by one ConnectServer: the first read carries its message in brackets
    // and the second read succeeds.
    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("ConnectServer"),
                  {0x80070005u, QStringLiteral("Server refused: quota exceeded "), 1});
    EXPECT_EQ(GetMonitorType(QStringLiteral("PC1")), QStringLiteral("<WMI Server refused: quota exceeded >"));
    EXPECT_EQ(GetMonitorType(QStringLiteral("PC1")), QStringLiteral("Plug and Play Monitor"));

    QVariant services;
    ASSERT_TRUE(WmiConnect(QStringLiteral("PC1"), QString(), QString(), services));
    Net->SetFault(QStringLiteral("PC1"), QStringLiteral("ExecQuery"),
                  {0x80041006u, QStringLiteral("Out of memory "), 1});
    QString monitor;
    // The services overload, unlike the name-taking reader, lets a failed ExecQuery escape as
    // EOleException instead of turning it into text.
    EXPECT_THROW(GetMonitorType(services, monitor), EOleException) << "a failing query raises to the caller";
}

TEST_F(Wmi, NoWmiScriptingOrNoComGivesWmiNotAvailable) {
    // With COM uninitialised on this thread the reader gives the not-available text; COM is
    // initialised again before the next step.
    CoUninitialize();
    EXPECT_EQ(GetBIOSSerialNumber(QStringLiteral("PC1")), kWmiNotAvailable) << "COM not initialised";
    ASSERT_TRUE(SUCCEEDED(CoInitialize()));

    QTemporaryDir bare;
    // A network built from the bare "{}" description replaces the shared one, so every reader
    // below falls back to the not-available text.
    smallnet::Write(bare.path(), false, "{}");
    ASSERT_TRUE(testsupport::OpenSharedNetwork(bare.path()));
    using TReader = QString (*)(const QString&);
    for (TReader read : {TReader(GetBIOSSerialNumber), TReader(GetMonitorType), TReader(GetComputerSystemProduct),
                         TReader(GetMACAddressWmi)})
        EXPECT_EQ(read(QStringLiteral("PC1")), kWmiNotAvailable);
    // GetPhysicalMemory still returns 0 there, but leaves the failure text behind in
    // GetLastErrorText.
    EXPECT_EQ(GetPhysicalMemory(QStringLiteral("PC1")), 0u);
    EXPECT_EQ(GetLastErrorText(), kWmiNotAvailable);
}

TEST_F(Wmi, EnumVariantWalksCollectionsAndRefusesOtherObjects) {
    QVariant services;
    ASSERT_TRUE(WmiConnect(QStringLiteral("PC1"), QString(), QString(), services));
    // ExecQuery returns a collection; TEnumVariant walks it so that Next yields one adapter per
    // call, in query order.
    const QVariant set =
        OleInvoke(services, QStringLiteral("ExecQuery"), {QStringLiteral("Select * from Win32_NetworkAdapter")});
    TEnumVariant adapters(set);
    QStringList macs;
    QVariant item;
    while (adapters.Next(item))
        macs.append(OleGetProperty(item, QStringLiteral("MACAddress")).toString());
    EXPECT_EQ(macs, (QStringList{QStringLiteral("50:50:54:50:30:30"), QStringLiteral("00:0C:29:4C:3A:85")}));
    EXPECT_FALSE(item.isValid()) << "Next clears the item when there is none";
    // Reset starts the walk over from the first item.
    adapters.Reset();
    EXPECT_TRUE(adapters.Next(item));

    // The enumerator itself is a collection too.
    TEnumVariant direct(OleInvokeId(set, DISPID_NEWENUM, DISPATCH_METHOD));
    EXPECT_TRUE(direct.Next(item));

    // An invalid QVariant gives an unattached enumerator instead of throwing, while an object
    // without enumeration support or a plain integer throws Exception.
    TEnumVariant empty{QVariant()};
    EXPECT_FALSE(empty.Attached());
    try {
        TEnumVariant notACollection(item);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Object does not support enumeration (IEnumVariant)"));
    }
    EXPECT_THROW(TEnumVariant{QVariant(42)}, Exception);
}

TEST_F(Wmi, EachThreadHandsOutItsOwnFailure) {
    // Threads that fail for different reasons at the same time: each machine keeps the reason of its own call.
    struct Case {
        const char* Machine;
        QString (*Read)(const QString&);
        QString Expected;
    };
    const Case cases[] = {
        {"OFFPC", GetBIOSSerialNumber, kUnreachable},
        {"NT4BOX", GetMonitorType, kWmiNotAvailable},
        {"PC2", GetMACAddressWmi, QStringLiteral("<WMI Access is denied. >")},
        {"PC1", GetMonitorType, QStringLiteral("Plug and Play Monitor")},
        {"NOSUCHPC", GetComputerSystemProduct, kUnreachable},
        {"", GetMACAddressWmi, kItemNotAvailable},
    };
    // Mismatch count shared by all twelve threads, hence atomic.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Twelve threads over six cases runs each case in two threads, 200 reads each, at the same
    // time, so a failure text leaking between threads would show as a wrong value.
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            // Each thread initialises COM for itself before calling the readers and uninitialises
            // it before ending.
            CoInitialize();
            // t % 6 picks the case, so threads t and t + 6 share one.
            const Case& c = cases[t % std::size(cases)];
            for (int i = 0; i < 200; ++i) {
                if (c.Read(QString::fromLatin1(c.Machine)) != c.Expected)
                    ++wrong;
            }
            CoUninitialize();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
