#pragma once
// The network enumerator: the providers of the Windows network, their domains and workgroups and the machines
// in each, kept in nested lists and offered as lists or through a first/next cursor over every machine.
// An enumerator belongs to the thread that made it; it knows nothing of the machine table.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct NETRESOURCE;

/// The cursor of FindFirst and FindNext; valid while its enumerator lives and is not enumerated again.
struct TQvyEnumNetRec {
    QString ProviderName;
    QString DomainName;
    QString MachineName;
    int ProviderIndex = 0;
    int DomainIndex = 0;
    int MachineIndex = 0;
    const struct TQvyNameList* DomainList = nullptr;
    const struct TQvyNameList* MachineList = nullptr;
};

/// A list of names; each entry may own the list of the level below (a provider its domains, a domain its
/// machines).
struct TQvyNameList {
    struct TEntry {
        QString Name;
        TQvyNameList* Children = nullptr; // owned by the enumerator (OwnedLists)
    };
    std::vector<TEntry> Entries;

    int Count() const { return int(Entries.size()); }
    /// Index of a name, ignoring case; -1 when absent.
    int IndexOf(const QString& name) const;
    QStringList Names() const;
};

class TQvyEnumNet {
public:
    /// Entries whose names are listed here are skipped at every level.
    static const QString SkippedNames;
    /// Containers listed here that cannot be opened are not logged.
    static const QString QuietNames;

    TQvyEnumNet();
    ~TQvyEnumNet();
    TQvyEnumNet(const TQvyEnumNet&) = delete;
    TQvyEnumNet& operator=(const TQvyEnumNet&) = delete;

    void Clear();
    /// The whole network down to MaxLevel (0 providers, 1 domains, 2 machines).
    void Enumerate(int maxLevel);
    /// One provider's domains (and machines with MaxLevel 2).
    void EnumerateProvider(const QString& provider, int maxLevel);
    /// One domain's machines.
    void EnumerateDomain(const QString& provider, const QString& domain);

    bool GetDomains(const QString& provider, QStringList& list) const;
    bool GetMachines(const QString& provider, const QString& domain, QStringList& list) const;

    /// False when nothing is listed; raises EErrorMessageException when the enumeration did not reach the
    /// machines.
    bool FindFirst(TQvyEnumNetRec& rec) const;
    bool FindNext(TQvyEnumNetRec& rec) const;
    void FindClose(TQvyEnumNetRec& rec) const;

    const TQvyNameList& ProviderList() const { return FProviderList; }
    int MachineCount() const { return FMachineCount; }
    int MaxLevel() const { return FMaxLevel; }
    const QString& LastErrorText() const { return FLastErrorText; }

    /// The text of a failure code of the network calls.
    static QString WNetErrorText(unsigned code);

private:
    /// 0 nothing found, 1 machines found below, 3 entries past MaxLevel.
    int InternalEnumerate(int level, TQvyNameList& list, const NETRESOURCE* container);
    /// Moves the cursor to the first machine of domain D of provider P (whose domains are Domains) or of
    /// a later domain or provider; false when no machine follows.
    bool SeekMachine(int p, int d, const TQvyNameList* domains, TQvyEnumNetRec& rec) const;
    TQvyNameList* NewList();
    void FreeList(TQvyNameList* list);

    TQvyNameList FProviderList;
    std::vector<std::unique_ptr<TQvyNameList>> FOwnedLists;
    int FMachineCount = 0;
    int FMaxLevel = 2;
    QString FLastErrorText;
};
