/*
 * Sweeps a box of addresses by reverse name lookup and merges the names found into a machine
 * table. Run starts the socket layer and walks the box through ForEachAddress. For each address it
 * checks Stopped, reports the address through OnProcessing, asks the resolver for a name and
 * passes any name found, cut by MachineNameOf, to OnFound. MergeFoundMachines stands apart: it
 * takes hosts already collected and appends only the new ones to the table.
 */
#include "inventory/addresssweep.h"

#include "core/log.h"
#include "inventory/machinetable.h"
#include "platform/win/winsock.h"

#include <QDateTime>
#include <QLocale>

bool TAddressSweep::ForEachAddress(const QString& from, const QString& to,
                                   const std::function<bool(const QString& address)>& visit) {
    const std::uint32_t f = inet_addr(from);
    const std::uint32_t t = inet_addr(to);
    if (f == INADDR_NONE || t == INADDR_NONE)
        return false;
    // inet_addr gives network order; in host order the first dotted number sits in the top byte,
    // so octet index 0 below is the first number.
    const std::uint32_t hf = NetworkToHostLong(f);
    const std::uint32_t ht = NetworkToHostLong(t);
    auto octet = [](std::uint32_t host, int index) { return int((host >> (24 - 8 * index)) & 0xFF); };
    for (int a = octet(hf, 0); a <= octet(ht, 0); ++a)
        for (int b = octet(hf, 1); b <= octet(ht, 1); ++b)
            for (int c = octet(hf, 2); c <= octet(ht, 2); ++c)
                for (int d = octet(hf, 3); d <= octet(ht, 3); ++d)
                    if (!visit(QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d)))
                        return true;
    return true;
}

QString TAddressSweep::MachineNameOf(const QString& hostName) {
    const qsizetype dot = hostName.indexOf(u'.');
    // "pc7.corp" gives "PC7"; a name with no dot is only put in capitals.
    return QLocale().toUpper(dot >= 0 ? hostName.left(dot) : hostName);
}

bool TAddressSweep::Run(const QString& from, const QString& to, const QString& provider, const QString& domain) {
    WSADATA data;
    try {
        if (WSAStartup(MakeWord(1, 1), &data) != 0)
            throw EErrorMessageException(QStringLiteral("Unable to perform WSAStartup"));
    } catch (const EErrorMessageException&) {
        return false; // the exception has written the reason to the log
    }
    const bool valid = ForEachAddress(from, to, [&](const QString& address) {
        if (Stopped && Stopped())
            return false;
        if (OnProcessing)
            OnProcessing(address);
        // gethostbyaddr takes the four address bytes in network order, which is what inet_addr
        // returns.
        const std::uint32_t networkOrder = inet_addr(address);
        if (const hostent* host = gethostbyaddr(&networkOrder, 4, AF_INET); host && OnFound)
            OnFound({provider, domain, MachineNameOf(host->h_name)});
        return true;
    });
    // Reached whether or not the addresses were valid, pairing the WSAStartup that succeeded
    // above.
    WSACleanup();
    return valid;
}

int MergeFoundMachines(const std::vector<TFoundHost>& hosts, TkbmMemTable& table) {
    int appended = 0;
    table.DisableControls();
    struct Enable {
        TkbmMemTable& table;
        ~Enable() { table.EnableControls(); }
    } enable{table};
    for (const TFoundHost& host : hosts) {
        // A host appended earlier in this same call is found here as well, so a host listed twice
        // in Hosts adds one row.
        if (table.FindRow(QStringLiteral("ProviderName;DomainName;MachineName"),
                          QVariantList{host.ProviderName, host.DomainName, host.MachineName}) >= 0)
            continue;
        table.Append();
        try {
            table.Field(mfDataContentFlag)->SetAsLargeInt(qint64(dcBasic | dcDisconnected));
            table.Field(mfProviderName)->SetAsString(host.ProviderName);
            table.Field(mfDomainName)->SetAsString(host.DomainName);
            table.Field(mfMachineName)->SetAsString(host.MachineName);
            table.Field(mfLastUpdateDateTime)->SetValue(QDateTime::currentDateTime());
            table.Post();
        } catch (...) {
            // Cancel drops the half-filled row before the error goes on, so only posted rows stay
            // and only they are counted.
            table.Cancel();
            throw;
        }
        ++appended;
    }
    return appended;
}
