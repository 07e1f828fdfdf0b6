#pragma once
// The sweep behind "Add Machine(s) via IP-Range": every address of the box between a From and a To address is
// asked for its name by reverse lookup, and the names found are merged into the machine table as unconfirmed
// machines. Kept apart from the window so that a thread, or a test, can run it on its own.
#include <QString>

#include <functional>
#include <vector>

class TkbmMemTable;

/// A host found by the sweep: the provider and domain it is filed under, and its name.
struct TFoundHost {
    QString ProviderName;
    QString DomainName;
    QString MachineName;
};

class TAddressSweep {
public:
    /// Before each lookup: the dotted address.
    std::function<void(const QString& address)> OnProcessing;
    /// Each name found, in the order found.
    std::function<void(const TFoundHost& host)> OnFound;
    /// Asked before each address; true ends the sweep at once.
    std::function<bool()> Stopped;

    /// Looks up the box From..To for Provider and Domain. False (nothing looked up) when either address is not
    /// a valid address (255.255.255.255 included) or the socket layer cannot start; the reason of the latter
    /// goes to the log.
    bool Run(const QString& from, const QString& to, const QString& provider, const QString& domain);

    /// The addresses of the box, each octet on its own: the first from From's first to To's first, inside it
    /// the second, then the third and innermost the fourth, each rising and inclusive. A level whose To octet
    /// lies below its From octet holds nothing. Visit returns false to stop. False when either text is not an
    /// address.
    static bool ForEachAddress(const QString& from, const QString& to,
                               const std::function<bool(const QString& address)>& visit);
    /// The machine name of a reverse name: cut before its first ".", in capitals.
    static QString MachineNameOf(const QString& hostName);
};

/// Appends to Table, in the order found, every host that Table does not hold yet under exactly the same
/// provider, domain and name (letter case counts): an unconfirmed machine (DataContentFlag 0x80001) stamped
/// with the time of the merge. Stops at the first error (raised again); the rows appended before it stay.
/// Returns the rows appended.
int MergeFoundMachines(const std::vector<TFoundHost>& hosts, TkbmMemTable& table);
