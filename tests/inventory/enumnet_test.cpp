// The network enumerator over a network of several providers, domains and workgroups: what is listed and
// pruned, the lists and the cursor, and how failures of the browse calls end only the container concerned.
#include "core/log.h"
#include "inventory/enumnet.h"
#include "platform/win/winerror.h"
#include "tests/inventory/inventorynet.h"

#include <gtest/gtest.h>

using inventorynet::InventoryNetworkTest;
using inventorynet::LogCapture;

namespace {

// Walks the cursor from FindFirst through FindNext and returns provider/domain/machine paths, or
// an empty list when FindFirst finds nothing.
QStringList Walk(const TQvyEnumNet& net) {
    QStringList machines;
    TQvyEnumNetRec rec;
    if (net.FindFirst(rec)) {
        do {
            machines.append(rec.ProviderName + u'/' + rec.DomainName + u'/' + rec.MachineName);
        } while (net.FindNext(rec));
    }
    return machines;
}

} // namespace

class Enumerator : public InventoryNetworkTest {};

TEST_F(Enumerator, WholeNetworkListsProvidersDomainsAndMachinesInOrder) {
    TQvyEnumNet net;
    // Depth 2 reaches machines, while depth 1 stops at domains and depth 0 at providers, as the
    // next test shows.
    net.Enumerate(2);
    // The VMware share provider is skipped; "VmWare" is a provider of its own and stays; the web client
    // provider has no domain and is pruned.
    EXPECT_EQ(net.ProviderList().Names(), (QStringList{"Microsoft Windows Network", "VmWare"}));
    QStringList domains;
    // Provider and domain names are matched without regard to case, here and for "lab" below.
    ASSERT_TRUE(net.GetDomains(QStringLiteral("microsoft windows network"), domains));
    EXPECT_EQ(domains, (QStringList{"CORP", "HOME"}));
    // Seven machines: five in CORP, HOMEPC in HOME and LABPC under VmWare. Walk returns them
    // ordered by provider, domain and machine.
    EXPECT_EQ(net.MachineCount(), 7);
    EXPECT_EQ(Walk(net),
              (QStringList{"Microsoft Windows Network/CORP/ADMINPC", "Microsoft Windows Network/CORP/PC-2K01",
                           "Microsoft Windows Network/CORP/PC-OFF", "Microsoft Windows Network/CORP/PC-STOPPED",
                           "Microsoft Windows Network/CORP/PC-XP01", "Microsoft Windows Network/HOME/HOMEPC",
                           "VmWare/LAB/LABPC"}));
    QStringList machines;
    EXPECT_TRUE(net.GetMachines(QStringLiteral("VmWare"), QStringLiteral("lab"), machines));
    EXPECT_EQ(machines, QStringList{"LABPC"}); // listed without the leading "\\"
}

TEST_F(Enumerator, ShallowEnumerationsAnswerOnlyWhatTheyReached) {
    TQvyEnumNet net;
    // Depth 0 lists providers only, so there are no domains, and FindFirst throws because machines
    // were never enumerated.
    net.Enumerate(0);
    QStringList list;
    EXPECT_FALSE(net.GetDomains(QStringLiteral("Microsoft Windows Network"), list));
    EXPECT_THROW(
        {
            TQvyEnumNetRec rec;
            net.FindFirst(rec);
        },
        EErrorMessageException);

    net.Enumerate(1);
    EXPECT_TRUE(net.GetDomains(QStringLiteral("Microsoft Windows Network"), list));
    EXPECT_FALSE(net.GetMachines(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), list));

    // A fresh enumerator has nothing listed, and FindFirst just answers false.
    TQvyEnumNet empty;
    TQvyEnumNetRec rec;
    EXPECT_FALSE(empty.FindFirst(rec)); // nothing listed: false, not an exception
}

TEST_F(Enumerator, OneProviderAndOneDomain) {
    TQvyEnumNet net;
    // Limited to one provider, this gives the six Windows Network machines and leaves LABPC out.
    net.EnumerateProvider(QStringLiteral("Microsoft Windows Network"), 2);
    EXPECT_EQ(net.MachineCount(), 6);
    QStringList machines;
    ASSERT_TRUE(net.GetMachines(QStringLiteral("Microsoft Windows Network"), QStringLiteral("HOME"), machines));
    EXPECT_EQ(machines, QStringList{"HOMEPC"});

    // Each enumerate call replaces what was listed before, so only CORP's five machines remain and
    // HOME is gone.
    net.EnumerateDomain(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"));
    EXPECT_EQ(net.MachineCount(), 5);
    ASSERT_TRUE(net.GetMachines(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), machines));
    EXPECT_EQ(machines.size(), 5);
    EXPECT_FALSE(net.GetMachines(QStringLiteral("Microsoft Windows Network"), QStringLiteral("HOME"), machines));

    // A domain without machines: the provider stays with an empty domain list.
    net.EnumerateDomain(QStringLiteral("Web Client Network"), QStringLiteral("NOWHERE"));
    EXPECT_EQ(net.ProviderList().Names(), QStringList{"Web Client Network"});
    QStringList domains;
    EXPECT_TRUE(net.GetDomains(QStringLiteral("Web Client Network"), domains));
    EXPECT_TRUE(domains.isEmpty());
    EXPECT_FALSE(net.GetMachines(QStringLiteral("Web Client Network"), QStringLiteral("NOWHERE"), machines));
    TQvyEnumNetRec rec;
    EXPECT_FALSE(net.FindFirst(rec));
}

// Each case makes one browse call fail with ERROR_NO_NETWORK for one container, then checks what
// survives and what the log shows.
TEST_F(Enumerator, FailuresEndOnlyTheirContainerAndAreLoggedUnlessQuiet) {
    struct Case {
        const char* Call;
        const char* Container;
        QStringList Providers;
        int Machines;
        const char* Logged; // empty: no line
    };
    // Failing the top-level open leaves nothing. Failing CORP's open keeps both providers and the
    // 2 machines HOMEPC and LABPC. Failing the web client provider loses nothing and logs nothing.
    // Failing HOME's listing keeps the other 6.
    const Case cases[] = {
        {"WNetOpenEnum", "", {}, 0, "\"The network is unavailable.\" for NetResource \"<RESOURCETYPE_ANY>\""},
        {"WNetOpenEnum",
         "CORP",
         {"Microsoft Windows Network", "VmWare"},
         2,
         "\"The network is unavailable.\" for NetResource \"CORP\""},
        {"WNetOpenEnum", "Web Client Network", {"Microsoft Windows Network", "VmWare"}, 7, ""},
        {"WNetEnumResource",
         "HOME",
         {"Microsoft Windows Network", "VmWare"},
         6,
         "Error in TQvyEnumNet.InternalEnumerate = The network is unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Call) + ":" + c.Container);
        LogCapture log;
        // The fault is keyed by the call name and container joined with ':', with no particular
        // machine given.
        Net->SetFault(QString(), QString::fromLatin1(c.Call) + u':' + QString::fromLatin1(c.Container),
                      {ERROR_NO_NETWORK, {}, 1});
        TQvyEnumNet net;
        net.Enumerate(2);
        EXPECT_EQ(net.ProviderList().Names(), c.Providers);
        EXPECT_EQ(net.MachineCount(), c.Machines);
        if (*c.Logged) {
            EXPECT_TRUE(log.Text.contains(QString::fromLatin1(c.Logged))) << log.Text.toStdString();
            EXPECT_TRUE(log.Text.startsWith(QStringLiteral("Error,")));
        } else {
            EXPECT_TRUE(log.Text.isEmpty()) << log.Text.toStdString();
        }
        // Faults are cleared so that each case starts from the full network, and each case has its
        // own log capture.
        Net->ClearFaults();
    }
}

TEST_F(Enumerator, ExtendedErrorNamesTheProvider) {
    // An extended error carries its own text, which LastErrorText combines with the provider's
    // name.
    Net->SetFault(QString(), QStringLiteral("WNetOpenEnum:LAB"),
                  {ERROR_EXTENDED_ERROR, QStringLiteral("Lab offline"), 1});
    LogCapture log;
    TQvyEnumNet net;
    net.EnumerateProvider(QStringLiteral("VmWare"), 2);
    EXPECT_EQ(net.LastErrorText(), QStringLiteral("Extended Error: Lab offline from Provider: VmWare"));
    // VmWare's only domain failed to open, so the provider is dropped and the list is empty.
    EXPECT_TRUE(net.ProviderList().Names().isEmpty());
    EXPECT_TRUE(log.Text.contains(QStringLiteral("Extended Error: Lab offline from Provider: VmWare")));
}
