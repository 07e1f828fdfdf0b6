/*
 * Simulates a network of Windows machines from a folder: network.json describes name providers,
 * domains and the logon account, and each subfolder of machines holds one machine's machine.json,
 * registry hive files and a drives folder. TSimNetwork::Load reads network.json, then every
 * machine.json (in parallel for large networks), then indexes the machines by name and address and
 * swaps the logon for the account record the network knows. Calls decide outcomes the way Windows
 * would through CheckReachable, CheckAccess, Principal and IsMemberOf. Each TSimMachine keeps its
 * own state behind its mutex: lazily loaded hives, held-open files, injected faults and a cache
 * that maps machine paths such as "C:\Dir" onto real files below its folder. Shared creates the
 * process-wide network on first use, and OpenShared replaces it; every network created is kept
 * alive for the life of the program.
 */
#include "platform/simnet/simnet.h"

#include "platform/base/errorcodes.h"
#include "platform/simnet/networkfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSysInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace simnet {

namespace {

// Case folding for the keys of the maps here (Wmi, FFaults, FHeldOpen, FNativeNames), so that a
// lookup matches however the caller spells the name.
QString Upper(const QString& s) {
    return s.toUpper();
}

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first number of the file being read that its field cannot hold (empty: none). Each thread reads its
// own file, so the files read in parallel do not mix their findings.
thread_local QString tOutOfRange;

// Only the first offending value is kept. LoadJson and LoadNetworkJson clear it before parsing and
// turn it into an error after the whole file has been read.
void NoteOutOfRange(const QJsonValue& v) {
    if (tOutOfRange.isEmpty())
        tOutOfRange = v.isDouble() ? QString::number(v.toDouble()) : v.toString();
}

// Digits only, or "0x" and hexadecimal digits: a number in a text.
bool LooksNumeric(const QString& s) {
    // "0x" alone leaves no digits and is not numeric. "0x1G" fails on the G, and "12a" fails
    // because letters count only after "0x".
    const bool hex = s.startsWith(QLatin1StringView("0x"), Qt::CaseInsensitive);
    const QStringView digits = QStringView(s).mid(hex ? 2 : 0);
    if (digits.isEmpty())
        return false;
    for (QChar c : digits) {
        if (!(c.isDigit() || (hex && QStringView(u"abcdefABCDEF").contains(c))))
            return false;
    }
    return true;
}

std::uint32_t ParseNumber(const QJsonValue& v, std::uint32_t fallback, bool* ok = nullptr) {
    if (ok)
        *ok = true;
    if (v.isDouble()) {
        // A 32-bit field; negative numbers (HRESULTs written in decimal) as their two's complement.
        const double d = v.toDouble();
        // Accepts exactly the range from -2147483648 up to 4294967295. Going through int64 makes
        // negative values wrap to their two's complement: -2147483648 becomes 0x80000000.
        if (std::isfinite(d) && d > -2147483649.0 && d < 4294967296.0)
            return std::uint32_t(std::int64_t(d));
        NoteOutOfRange(v);
    }
    if (v.isString()) {
        bool good = false;
        const QString s = v.toString().trimmed();
        // toUInt fails on overflow and on a sign, so "-5" falls through to Fallback. Because
        // LooksNumeric rejects the '-', "-5" is not noted either.
        const std::uint32_t n = s.startsWith(QLatin1StringView("0x"), Qt::CaseInsensitive) ? s.mid(2).toUInt(&good, 16)
                                                                                           : s.toUInt(&good, 10);
        if (good)
            return n;
        // Only text made of digits gets noted, so names that reach this point after a failed name
        // match (such as an unknown state word) fall back silently.
        if (LooksNumeric(s))
            NoteOutOfRange(v);
    }
    if (ok)
        *ok = false;
    return fallback;
}

// A whole number of an int field: Fallback when absent; a value the field cannot hold is noted.
int IntValue(const QJsonValue& v, int fallback) {
    // Absent and null both mean "not given". Any other non-number (text, bool) becomes NaN below
    // and is reported as out of range. A fraction truncates: 2.9 gives 2.
    if (v.isUndefined() || v.isNull())
        return fallback;
    const double d = v.toDouble(std::nan(""));
    if (std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0)
        return int(d);
    NoteOutOfRange(v);
    return fallback;
}

// The position in the table is the numeric state, so "running" gives 4 and "paused" gives 7. Index
// 0 is skipped, so an empty text never matches. Unmatched text or a number goes through
// ParseNumber, which falls back to 1 ("stopped").
std::uint32_t ServiceState(const QJsonValue& v) {
    static const char* names[] = {"",        "stopped",          "start_pending", "stop_pending",
                                  "running", "continue_pending", "pause_pending", "paused"};
    if (v.isString()) {
        const QString s = v.toString();
        for (std::uint32_t i = 1; i < std::size(names); ++i) {
            if (SameText(s, QLatin1StringView(names[i])))
                return i;
        }
    }
    return ParseNumber(v, 1);
}

// The position is the start type ("auto" gives 2). "manual" is another name for 3 ("demand"), and
// 3 is also the fallback for an absent or unreadable value.
std::uint32_t StartType(const QJsonValue& v) {
    static const char* names[] = {"boot", "system", "auto", "demand", "disabled"};
    if (v.isString()) {
        const QString s = v.toString();
        if (SameText(s, QLatin1StringView("manual")))
            return 3;
        for (std::uint32_t i = 0; i < std::size(names); ++i) {
            if (SameText(s, QLatin1StringView(names[i])))
                return i;
        }
    }
    return ParseNumber(v, 3);
}

// A fault is either an object {code, text, count, raise} or a bare value. A bare number or numeric
// text is the code, and any other text becomes Text with code 0.
TSimFault ParseFault(const QJsonValue& v) {
    TSimFault fault;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        fault.Code = ParseNumber(o.value(QLatin1StringView("code")), 0);
        fault.Text = o.value(QLatin1StringView("text")).toString();
        // An absent count gives -1. TakeFault counts down only positive values, so -1 (or 0) makes
        // the fault fire on every call until ClearFaults.
        fault.Remaining = IntValue(o.value(QLatin1StringView("count")), -1);
        fault.Raise = o.value(QLatin1StringView("raise")).toBool(false);
        return fault;
    }
    bool ok = false;
    fault.Code = ParseNumber(v, 0, &ok);
    if (!ok)
        fault.Text = v.toString();
    return fault;
}

// Numbers, bools and other non-text values give Fallback rather than a converted text.
QString Str(const QJsonObject& o, const char* key, const QString& fallback = QString()) {
    const QJsonValue v = o.value(QLatin1StringView(key));
    return v.isString() ? v.toString() : fallback;
}

// A value that is not an array gives an empty list, and items that are not text become empty
// strings.
QStringList StrList(const QJsonValue& v) {
    QStringList list;
    for (const QJsonValue& item : v.toArray())
        list.append(item.toString());
    return list;
}

// When no sid is given, it is derived from the authority's SID and the RID. For example, authority
// "S-1-5-21-1-2-3" with rid 1001 gives "S-1-5-21-1-2-3-1001". Nothing is derived when the
// authority has no SID or the RID is 0.
TSimAccount ParseAccount(const QJsonObject& o, const QString& authority, const QString& authoritySid) {
    TSimAccount a;
    a.Authority = authority;
    a.Name = Str(o, "name");
    a.Password = Str(o, "password");
    a.Rid = ParseNumber(o.value(QLatin1StringView("rid")), 0);
    a.Sid = Str(o, "sid");
    if (a.Sid.isEmpty() && !authoritySid.isEmpty() && a.Rid != 0)
        a.Sid = authoritySid + u'-' + QString::number(a.Rid);
    a.FullName = Str(o, "fullName");
    a.Disabled = o.value(QLatin1StringView("disabled")).toBool();
    return a;
}

TSimGroup ParseGroup(const QJsonObject& o, const QString& authority, const QString& authoritySid) {
    TSimGroup g;
    g.Authority = authority;
    g.Name = Str(o, "name");
    g.Rid = ParseNumber(o.value(QLatin1StringView("rid")), 0);
    g.Sid = Str(o, "sid");
    // For example, rid 544 gives "S-1-5-32-544" whatever the authority, while rid 1005 is appended
    // to the authority's SID.
    if (g.Sid.isEmpty() && g.Rid != 0) {
        // Built-in aliases (Administrators, Users, ...) live in S-1-5-32 on every machine.
        g.Sid = (g.Rid >= 544 && g.Rid < 600) ? QStringLiteral("S-1-5-32-%1").arg(g.Rid)
                                              : authoritySid + u'-' + QString::number(g.Rid);
    }
    g.Comment = Str(o, "comment");
    g.Members = StrList(o.value(QLatin1StringView("members")));
    return g;
}

// Splits "AUTH\name"; an unqualified name gets DefaultAuthority.
void SplitQualified(const QString& text, const QString& defaultAuthority, QString& authority, QString& name) {
    // Only the first backslash splits: "CORP\bob" gives CORP and bob, "A\B\C" gives A and "B\C",
    // and "\bob" gives an empty authority.
    const qsizetype slash = text.indexOf(u'\\');
    if (slash < 0) {
        authority = defaultAuthority;
        name = text;
    } else {
        authority = text.left(slash);
        name = text.mid(slash + 1);
    }
}

// The names of a path below a root, as Windows reads them: "." goes, ".." takes back one name but never
// leaves the root (the share's or the drive's).
QStringList CollapseNames(const QStringList& parts) {
    // For example, ["..", "a", ".", "b", ".."] gives ["a"]: the leading ".." has nothing to
    // remove, and empty names from doubled separators are dropped as well.
    QStringList names;
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1StringView("."))
            continue;
        if (part == QLatin1StringView("..")) {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        names.append(part);
    }
    return names;
}

// "C:\a\..\b" as "C:\b"; a path without a drive stays as it is.
QString CollapseMachinePath(const QString& machinePath) {
    // Forward slashes become backslashes first. Only the colon at index 1 is checked here, and a
    // bare "C:" becomes "C:\". A UNC path or a relative path comes back with only its slashes
    // converted.
    QString p = machinePath;
    p.replace(u'/', u'\\');
    if (p.size() < 2 || p[1] != u':')
        return p;
    return p.left(2) + u'\\' + CollapseNames(p.mid(2).split(u'\\', Qt::SkipEmptyParts)).join(u'\\');
}

// Whether Path, followed through symbolic links as far as it exists, stays inside Root.
bool StaysWithin(const QString& root, const QString& path) {
    // canonicalFilePath is empty for a path that does not exist, so the walk climbs to the nearest
    // existing ancestor and judges that one. Comparing with root + "/" keeps "/n/rootx" from
    // counting as inside "/n/root".
    QString existing = path;
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        // The top of the file system was reached with nothing existing on the way.
        if (up == existing)
            return false;
        existing = up;
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return !canonicalRoot.isEmpty() && (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + u'/'));
}

// gSharedMutex serialises creating the network in Shared and publishing one in OpenShared. The
// atomic lets Shared return the current network without taking the lock.
QMutex gSharedMutex;
std::atomic<TSimNetwork*> gShared{nullptr};

// Networks are never destroyed once published, so a reference returned by Shared stays valid after
// OpenShared installs a newer one.
std::vector<std::unique_ptr<TSimNetwork>>& SharedNetworks() {
    static std::vector<std::unique_ptr<TSimNetwork>> networks;
    return networks;
}

} // namespace

// Runs Work once for each index 0..count-1 and returns the error of the lowest index that failed
// (not the first to fail in time), or empty. Below minimumForThreads everything runs on the
// calling thread. Otherwise the thread count is hardware_concurrency capped at 16, and at least 1
// because hardware_concurrency may report 0. For example, count 100 with minimum 64 on 8 cores
// uses the caller plus 7 threads.
QString RunInParallel(std::size_t count, std::size_t minimumForThreads,
                      const std::function<QString(std::size_t)>& work) {
    std::vector<QString> errors(count);
    std::atomic<std::size_t> next{0};
    // next++ is an atomic fetch-and-increment, so no two threads take the same index, and each
    // thread stops once the counter passes Count. Each index writes only its own slot of Errors.
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            errors[i] = work(i);
    };
    const unsigned threads =
        count < minimumForThreads ? 1u : std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    // The caller is one of the workers, which is why the pool above starts counting at 1.
    worker();
    for (auto& t : pool)
        t.join();
    for (const QString& e : errors) {
        if (!e.isEmpty())
            return e;
    }
    return {};
}

bool ParseIPv4(QStringView text, std::uint32_t& address) {
    std::uint32_t result = 0;
    int parts = 0;
    int value = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            if (value < 0 || value > 255)
                return false;
            result = (result << 8) | std::uint32_t(value);
            ++parts;
            value = -1;
            continue;
        }
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = (value < 0 ? 0 : value * 10) + (c - u'0');
        // Rejecting as soon as the value passes 255 keeps a long run of digits from overflowing
        // Value.
        if (value > 255)
            return false;
    }
    if (parts != 4)
        return false;
    address = result;
    return true;
}

// ---------------------------------------------------------------------------------------------------------

const TSimAccount* TSimDomain::FindAccount(const QString& name) const {
    // A linear search in which the first case-insensitive match wins.
    for (const TSimAccount& a : Accounts) {
        if (SameText(a.Name, name))
            return &a;
    }
    return nullptr;
}

const TSimGroup* TSimDomain::FindGroup(const QString& name) const {
    for (const TSimGroup& g : Groups) {
        if (SameText(g.Name, name))
            return &g;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------

TSimMachine::TSimMachine(TSimNetwork* network, const QString& folder)
    : Folder(folder), FNetwork(network), FUsers(std::make_shared<TRegKey>(QString(), nullptr, nullptr)) {}

TSimMachine::~TSimMachine() = default;

// "6.1" gives 6. A version that does not start with a number gives 0.
int TSimMachine::OsMajor() const {
    return OsVersion.section(u'.', 0, 0).toInt();
}

const TSimAccount* TSimMachine::FindLocalAccount(const QString& name) const {
    for (const TSimAccount& a : LocalAccounts) {
        if (SameText(a.Name, name))
            return &a;
    }
    return nullptr;
}

const TSimGroup* TSimMachine::FindLocalGroup(const QString& name) const {
    for (const TSimGroup& g : LocalGroups) {
        if (SameText(g.Name, name))
            return &g;
    }
    return nullptr;
}

const TWmiClass* TSimMachine::FindWmiClass(const QString& name) const {
    // LoadJson stores WMI classes under the same upper-case name.
    auto it = Wmi.constFind(Upper(name));
    return it == Wmi.constEnd() ? nullptr : &*it;
}

// The offset comes from clockOffsetSeconds and is bounded by LoadJson to about a century, so the
// sum cannot overflow.
qint64 TSimMachine::ClockNowUtcMs() const {
    return QDateTime::currentMSecsSinceEpoch() + ClockOffsetMs;
}

TSimService* TSimMachine::FindService(const QString& name) {
    for (TSimService& s : Services) {
        if (SameText(s.Name, name))
            return &s;
    }
    return nullptr;
}

// Fills the machine from its machine.json. Absent fields keep their current value (Name,
// SystemRoot) or take a fallback. Lists are appended to what is already there. A bad address or
// clock offset stops the load at once, while numbers out of range are collected and reported only
// after the whole file has been read.
bool TSimMachine::LoadJson(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = parseError.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    // The record is per thread, which matters because LoadMachines parses many machine.json files
    // at once.
    tOutOfRange.clear();
    // Name defaults to the upper-cased folder name that LoadMachines has already set.
    Name = Upper(Str(o, "name", Name));
    // The presence of the "domain" key, even with an empty value, makes the machine a domain
    // member; otherwise "workgroup" names its workgroup.
    if (o.contains(QLatin1StringView("domain"))) {
        Domain = Str(o, "domain");
        InDomain = true;
    } else {
        Domain = Str(o, "workgroup");
        InDomain = false;
    }
    IsDomainController = o.value(QLatin1StringView("domainController")).toBool();
    const QJsonValue address = o.value(QLatin1StringView("address"));
    AddressText = Str(o, "address");
    // The address must be text when it is given. A number such as 10 fails with "bad address 10",
    // as does unparseable text. An empty text is accepted and leaves Address unchanged.
    if ((!address.isUndefined() && !address.isString()) ||
        (!AddressText.isEmpty() && !ParseIPv4(AddressText, Address))) {
        if (error)
            *error = QStringLiteral("bad address %1")
                         .arg(address.isString() ? AddressText : QString::number(address.toDouble()));
        return false;
    }
    Online = o.value(QLatin1StringView("online")).toBool(true);
    PingMs = IntValue(o.value(QLatin1StringView("pingMs")), 1);
    // The machine's clock stays within a century of this computer's, so that its time can be computed.
    constexpr double kMaxClockOffsetSeconds = 100.0 * 366 * 86400;
    const QJsonValue offset = o.value(QLatin1StringView("clockOffsetSeconds"));
    if (!offset.isUndefined() && !offset.isNull()) {
        const double seconds = offset.toDouble(std::nan(""));
        if (!(std::fabs(seconds) <= kMaxClockOffsetSeconds)) {
            if (error)
                *error = QStringLiteral("clockOffsetSeconds out of range (at most 100 years either way)");
            return false;
        }
        ClockOffsetMs = std::llround(seconds * 1000.0);
    }
    TimeZoneBias = IntValue(o.value(QLatin1StringView("timeZoneBias")), -1);
    const QJsonObject os = o.value(QLatin1StringView("os")).toObject();
    // A machine without an os version is taken to be version 5.1, which also sets OsMajor to 5 for
    // the UsrClass.dat path below.
    OsVersion = Str(os, "version", QStringLiteral("5.1"));
    OsName = Str(os, "name");
    OsBuild = Str(os, "build");
    ServicePack = Str(os, "servicePack");
    Is64Bit = os.value(QLatin1StringView("is64Bit")).toBool();
    SystemRoot = Str(os, "systemRoot", SystemRoot);
    Sid = Str(o, "sid");

    for (const QJsonValue& v : o.value(QLatin1StringView("transports")).toArray()) {
        const QJsonObject t = v.toObject();
        TSimTransport tr;
        tr.Name = Str(t, "name");
        tr.Address = Str(t, "address");
        tr.QualityOfService = ParseNumber(t.value(QLatin1StringView("qualityOfService")), 0);
        tr.VcCount = ParseNumber(t.value(QLatin1StringView("vcs")), 0);
        tr.WanIsh = t.value(QLatin1StringView("wanish")).toBool();
        Transports.push_back(tr);
    }
    for (const QJsonValue& v : o.value(QLatin1StringView("services")).toArray()) {
        const QJsonObject s = v.toObject();
        TSimService svc;
        svc.Name = Str(s, "name");
        svc.DisplayName = Str(s, "displayName", svc.Name);
        svc.BinaryPath = Str(s, "binaryPath");
        // Account, type and error control keep the defaults of TSimService when absent, and the
        // state defaults to 1 (stopped).
        svc.Account = Str(s, "account", svc.Account);
        svc.ServiceType = ParseNumber(s.value(QLatin1StringView("type")), svc.ServiceType);
        svc.StartType = StartType(s.value(QLatin1StringView("startType")));
        svc.ErrorControl = ParseNumber(s.value(QLatin1StringView("errorControl")), svc.ErrorControl);
        svc.State = ServiceState(s.value(QLatin1StringView("state")));
        svc.Dependencies = StrList(s.value(QLatin1StringView("dependencies")));
        svc.HangsOnStop = s.value(QLatin1StringView("hangsOnStop")).toBool();
        svc.StartError = ParseNumber(s.value(QLatin1StringView("startError")), 0);
        svc.WaitHint = ParseNumber(s.value(QLatin1StringView("waitHint")), 0);
        Services.push_back(svc);
    }
    for (const QJsonValue& v : o.value(QLatin1StringView("accounts")).toArray())
        LocalAccounts.push_back(ParseAccount(v.toObject(), Name, Sid));
    for (const QJsonValue& v : o.value(QLatin1StringView("groups")).toArray())
        LocalGroups.push_back(ParseGroup(v.toObject(), Name, Sid));
    for (const QJsonValue& v : o.value(QLatin1StringView("loggedOn")).toArray()) {
        const QJsonObject u = v.toObject();
        TSimLoggedOnUser user{Str(u, "sid"), Str(u, "profile"), Str(u, "classes")};
        // The default classes hive follows the OS layout: profile "C:\Users\bob" on version 6.1
        // gives "C:\Users\bob\AppData\Local\Microsoft\Windows\UsrClass.dat". OsVersion must
        // already be parsed at this point.
        if (user.ClassesPath.isEmpty() && !user.ProfilePath.isEmpty()) {
            user.ClassesPath = user.ProfilePath +
                               (OsMajor() >= 6 ? QStringLiteral("\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat")
                                               : QStringLiteral("\\Local Settings\\Application Data\\Microsoft\\"
                                                                "Windows\\UsrClass.dat"));
        }
        // A logged-on user's hive files are held open from the start, whether or not they are read.
        if (!user.ProfilePath.isEmpty()) {
            // Paths are stored collapsed and upper-cased, the form IsHeldOpen compares. They get
            // no count in FHeldCount, so ReleaseHeld never frees them.
            FHeldOpen.insert(Upper(CollapseMachinePath(user.ProfilePath + QStringLiteral("\\NTUSER.DAT"))));
            FHeldOpen.insert(Upper(CollapseMachinePath(user.ClassesPath)));
        }
        LoggedOnAtStart.push_back(user);
    }
    const QJsonObject wmi = o.value(QLatin1StringView("wmi")).toObject();
    for (auto it = wmi.begin(); it != wmi.end(); ++it) {
        TWmiClass cls;
        cls.Name = it.key();
        for (const QJsonValue& inst : it.value().toArray())
            cls.Instances.append(inst.toObject().toVariantMap());
        Wmi.insert(Upper(cls.Name), cls);
    }
    // Files listed as open are likewise held for the machine's whole life.
    for (const QJsonValue& v : o.value(QLatin1StringView("openFiles")).toArray())
        FHeldOpen.insert(Upper(CollapseMachinePath(v.toString())));
    const QJsonObject faults = o.value(QLatin1StringView("faults")).toObject();
    // Faults are keyed by the upper-cased call name, the form TakeFault looks up.
    for (auto it = faults.begin(); it != faults.end(); ++it)
        FFaults.insert(Upper(it.key()), ParseFault(it.value()));
    if (!tOutOfRange.isEmpty()) {
        if (error)
            *error = QStringLiteral("number out of range: %1").arg(tOutOfRange);
        return false;
    }
    return true;
}

// The HKLM hive is created on first use from HKLM.reg in the machine's folder, and a missing file
// gives an empty hive. FHklm is set even when loading fails, so the load is tried only once and
// later calls get the root of the unusable hive. Only the first registry failure is kept in
// FRegistryError.
TRegKeyPtr TSimMachine::LocalMachineKey() {
    QMutexLocker lock(&FMutex);
    if (!FHklm) {
        FHklm = std::make_unique<TRegHive>(THiveKind::Machine, QStringLiteral("HKEY_LOCAL_MACHINE"),
                                           Folder + QStringLiteral("/HKLM.reg"));
        QString error;
        if (FHklm->Load(true, &error) != ERROR_SUCCESS) {
            qWarning("The registry of %s is unusable: %s", qPrintable(Name), qPrintable(error));
            if (FRegistryError.isEmpty())
                FRegistryError = error;
        }
    }
    return FHklm->Root();
}

// Loads HKLM first if needed, so the answer reflects the real state of the file.
QString TSimMachine::LocalMachineLoadError() {
    QMutexLocker lock(&FMutex);
    LocalMachineKey();
    return FHklm->LoadError();
}

// Runs once per machine, with FMutex already held by the caller. For every user logged on at start
// that has both a SID and a profile, it loads NTUSER.DAT as <sid> and the classes file as
// <sid>_Classes. Missing files give empty hives, and files that fail stay attached but unusable.
void TSimMachine::EnsureUsersLoaded() {
    if (FUsersLoaded)
        return;
    FUsersLoaded = true;
    // .DEFAULT is a plain key of the Users root with no hive behind it, so SaveKeyHive treats it
    // as having nothing to write.
    FUsers->CreateSubKey(QStringLiteral(".DEFAULT"));
    for (const TSimLoggedOnUser& user : LoggedOnAtStart) {
        if (user.Sid.isEmpty() || user.ProfilePath.isEmpty())
            continue;
        LoadHiveLocked(user.Sid, user.ProfilePath + QStringLiteral("\\NTUSER.DAT"), THiveKind::User, false);
        LoadHiveLocked(user.Sid + QStringLiteral("_Classes"), user.ClassesPath, THiveKind::Classes, false);
    }
}

TRegKeyPtr TSimMachine::UsersKey() {
    QMutexLocker lock(&FMutex);
    EnsureUsersLoaded();
    return FUsers;
}

QString TSimMachine::LogonUserLoadError() {
    QMutexLocker lock(&FMutex);
    EnsureUsersLoaded();
    const QString sid = Network().LogonSid();
    QStringList errors;
    // Reports both of the logon user's hives, the profile one and the _Classes one, one error per
    // line. An empty SID gives no errors.
    for (const TLoadedHive& loaded : FUserHives) {
        const QString& name = loaded.Hive->Root()->Name();
        if (!sid.isEmpty() && (SameText(name, sid) || SameText(name, sid + QStringLiteral("_Classes"))) &&
            !loaded.Hive->Usable())
            errors.append(loaded.Hive->LoadError());
    }
    return errors.join(u'\n');
}

// Saves only the logon user's profile hive (<sid>, not <sid>_Classes) and skips it when it is
// unusable. It returns the first write error, or empty when there was nothing to save or the save
// worked.
QString TSimMachine::LogonUserWriteError() {
    QMutexLocker lock(&FMutex);
    EnsureUsersLoaded();
    const QString sid = Network().LogonSid();
    for (const TLoadedHive& loaded : FUserHives) {
        if (sid.isEmpty() || !SameText(loaded.Hive->Root()->Name(), sid) || !loaded.Hive->Usable())
            continue;
        QString error;
        if (!loaded.Hive->Save(&error)) {
            qWarning("The registry of %s was not written: %s", qPrintable(Name), qPrintable(error));
            return error;
        }
    }
    return {};
}

// FMutex must be held. An existing subkey of the same name fails before any file is read. With
// mustExist, any load failure is returned and the hive is discarded. Otherwise the hive is
// attached unusable and the call still returns success.
std::uint32_t TSimMachine::LoadHiveLocked(const QString& subKey, const QString& machinePath, THiveKind kind,
                                          bool mustExist) {
    if (FUsers->FindSubKey(subKey))
        return ERROR_ALREADY_EXISTS;
    auto hive = std::make_unique<TRegHive>(kind, subKey, NativePath(machinePath));
    QString error;
    const std::uint32_t rc = hive->Load(!mustExist, &error);
    if (rc != ERROR_SUCCESS) {
        if (mustExist)
            return rc;
        // A user's hive that fails at logon stays attached but unusable: its keys refuse every call and its
        // file is kept as it is.
        qWarning("The registry of %s is unusable: %s", qPrintable(Name), qPrintable(error));
        if (FRegistryError.isEmpty())
            FRegistryError = error;
    }
    // The hive's root hangs below the Users root, while the hive itself is owned by its FUserHives
    // entry. HeldPath stays empty here, and LoadHive fills it in.
    FUsers->AttachSubKey(hive->Root());
    FUserHives.push_back(TLoadedHive{std::move(hive), QString()});
    return ERROR_SUCCESS;
}

// Checks run in this order: the subkey name, the file being held open (sharing violation), and the
// file existing. A loaded file is then held open with a count, so that UnloadHive can release it.
std::uint32_t TSimMachine::LoadHive(const QString& subKey, const QString& machinePath) {
    QMutexLocker lock(&FMutex);
    EnsureUsersLoaded();
    if (subKey.isEmpty() || subKey.contains(u'\\'))
        return ERROR_INVALID_PARAMETER;
    if (IsHeldOpen(machinePath))
        return ERROR_SHARING_VIOLATION;
    if (!QFileInfo::exists(NativePath(machinePath)))
        return ERROR_FILE_NOT_FOUND;
    // For example, "S-1-5-21-7-1001_Classes" loads as a classes hive and "S-1-5-21-7-1001" as a
    // user hive, whatever the case of the suffix.
    const THiveKind kind =
        subKey.endsWith(QLatin1StringView("_Classes"), Qt::CaseInsensitive) ? THiveKind::Classes : THiveKind::User;
    const std::uint32_t rc = LoadHiveLocked(subKey, machinePath, kind, true);
    if (rc == ERROR_SUCCESS) {
        HoldOpen(machinePath);
        // back() is the entry LoadHiveLocked has just pushed.
        FUserHives.back().HeldPath = machinePath;
    }
    return rc;
}

// Hives of users logged on at start are refused whether or not they loaded. Any other hive is
// matched by its root's name without regard to case. Unload marks every key deleted, so open
// handles then fail with ERROR_KEY_DELETED, and only after that is the owning entry erased.
std::uint32_t TSimMachine::UnloadHive(const QString& subKey) {
    QMutexLocker lock(&FMutex);
    EnsureUsersLoaded();
    for (const TSimLoggedOnUser& user : LoggedOnAtStart) {
        if (SameText(user.Sid, subKey) || SameText(user.Sid + QStringLiteral("_Classes"), subKey))
            return ERROR_ACCESS_DENIED; // in use by the user's logon session
    }
    for (auto it = FUserHives.begin(); it != FUserHives.end(); ++it) {
        if (SameText(it->Hive->Root()->Name(), subKey)) {
            it->Hive->Unload();
            if (!it->HeldPath.isEmpty())
                ReleaseHeld(it->HeldPath);
            FUserHives.erase(it);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

// A key that belongs to no hive (the Users root or .DEFAULT) reports success without writing
// anything. A deleted key, an unusable hive and a failed write each map to their own Windows
// error.
std::uint32_t TSimMachine::SaveKeyHive(const TRegKey& key) {
    QMutexLocker lock(&FMutex);
    if (key.IsDeleted())
        return ERROR_KEY_DELETED;
    TRegHive* hive = key.Hive();
    if (!hive)
        return ERROR_SUCCESS;
    if (!hive->Usable())
        return ERROR_REGISTRY_CORRUPT;
    QString error;
    if (!hive->Save(&error)) {
        qWarning("The registry of %s was not written: %s", qPrintable(Name), qPrintable(error));
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

bool TSimMachine::IsHeldOpen(const QString& machinePath) const {
    QMutexLocker lock(&FMutex);
    return FHeldOpen.contains(Upper(CollapseMachinePath(machinePath)));
}

// The count lets one file be held by several loads; FHeldOpen alone answers IsHeldOpen.
void TSimMachine::HoldOpen(const QString& machinePath) {
    QMutexLocker lock(&FMutex);
    const QString key = Upper(CollapseMachinePath(machinePath));
    FHeldOpen.insert(key);
    FHeldCount[key] += 1;
}

// For example, holding a file twice and releasing it once leaves it held. Paths held by LoadJson
// have no count, so they are never released here.
void TSimMachine::ReleaseHeld(const QString& machinePath) {
    QMutexLocker lock(&FMutex);
    const QString key = Upper(CollapseMachinePath(machinePath));
    auto it = FHeldCount.find(key);
    if (it == FHeldCount.end())
        return;
    if (--*it <= 0) {
        FHeldCount.erase(it);
        FHeldOpen.remove(key);
    }
}

namespace {

// Link means the name itself is a symbolic link, because lstat does not follow links.
enum class TEntry { Missing, Real, Link };

// Any lstat failure, including a permission error, counts as Missing.
TEntry EntryAt(const QString& native) {
    struct stat st {};
    if (::lstat(QFile::encodeName(native).constData(), &st) != 0)
        return TEntry::Missing;
    return S_ISLNK(st.st_mode) ? TEntry::Link : TEntry::Real;
}

// Whether every file or folder on the way from the first '/' at or after From to the end of Native is real (no
// symbolic link, nothing missing): a kept name is used only while no link has been put in its way.
bool AllReal(const QString& native, qsizetype from) {
    // Checks each prefix that ends just before a '/' found at or after From, then the whole path.
    // For "<Folder>/drives/C/Dir/F" with From at the '/' after "drives", the prefixes checked are
    // ".../drives/C" and ".../drives/C/Dir".
    for (qsizetype slash = native.indexOf(u'/', from); slash > 0; slash = native.indexOf(u'/', slash + 1)) {
        if (EntryAt(native.left(slash)) != TEntry::Real)
            return false;
    }
    return EntryAt(native) == TEntry::Real;
}

// The name in Folder that matches Name without regard to case (the exact name first); empty when none.
QString MatchName(const QString& folder, const QString& name, TEntry* entry) {
    *entry = EntryAt(folder + u'/' + name);
    // An exact name that exists, even as a link, saves scanning the folder.
    if (*entry != TEntry::Missing)
        return name;
    // Hidden and system entries are included. When several names differ only in case, the one
    // returned is the first in the iteration order.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (SameText(it.fileName(), name)) {
            *entry = EntryAt(it.filePath());
            return it.fileName();
        }
    }
    return {};
}

} // namespace

// Maps a machine path such as "C:\Windows\notepad.exe" to <Folder>/drives/<letter>/..., using each
// name's real case on disk. Names that do not exist are appended as given. It returns empty for a
// path without a drive letter, or for one that a symbolic link leads outside the machine's folder.
// Folded prefixes are cached in FNativeNames only while every name on the way is a real entry.
QString TSimMachine::NativePath(const QString& machinePath) const {
    const QString p = CollapseMachinePath(machinePath);
    if (p.size() < 2 || p[1] != u':' || !p[0].isLetter())
        return {};
    const QStringList names = p.mid(2).split(u'\\', Qt::SkipEmptyParts);
    // The key of the first i names: "C:", "C:\DIR", "C:\DIR\FILE".
    QStringList keys;
    // Keys[i] covers the first i names: "c:\Windows\System32" gives "C:", "C:\WINDOWS" and
    // "C:\WINDOWS\SYSTEM32".
    keys.reserve(names.size() + 1);
    keys.append(p.left(2).toUpper());
    for (const QString& name : names)
        keys.append(keys.last() + u'\\' + Upper(name));

    // The longest path already found that still leads to a real file or folder.
    qsizetype known = -1;
    QString path;
    {
        QMutexLocker lock(&FNativeMutex);
        // Tries the longest cached prefix first. An entry whose path is now missing or holds a
        // link is erased, and the next shorter one is tried.
        for (qsizetype i = keys.size() - 1; i >= 0 && known < 0; --i) {
            auto it = FNativeNames.constFind(keys[i]);
            if (it == FNativeNames.constEnd())
                continue;
            // Folder.size() + 7 skips Folder + "/drives", so the check starts at the drive's own
            // folder. A cached "<Folder>/drives/C/Windows" is checked as ".../drives/C" and then
            // as the whole path.
            if (AllReal(*it, Folder.size() + 7)) {
                known = i;
                path = *it;
            } else {
                FNativeNames.erase(it);
            }
        }
    }
    bool linked = false; // a symbolic link on the way: the result is checked and not kept
    // Nothing is cached: the drive folder is matched without regard to case, so "c" serves "C:".
    // keys[0].left(1) is the upper-case letter.
    if (known < 0) {
        TEntry entry = TEntry::Missing;
        const QString drives = Folder + QStringLiteral("/drives");
        const QString drive = MatchName(drives, keys[0].left(1), &entry);
        path = drives + u'/' + (drive.isEmpty() ? keys[0].left(1) : drive);
        known = 0;
        // A drive folder that is a link, or that leads outside Folder, is neither cached nor
        // trusted, and the final check below decides.
        linked = entry == TEntry::Link || (entry == TEntry::Real && !StaysWithin(Folder, path));
        if (entry == TEntry::Real && !linked) {
            QMutexLocker lock(&FNativeMutex);
            FNativeNames.insert(keys[0], path);
        } else if (entry == TEntry::Missing) {
            // Without the drive's folder nothing below it exists.
            for (qsizetype i = 0; i < names.size(); ++i)
                path += u'/' + names[i];
            return StaysWithin(Folder, path) ? path : QString();
        }
    }
    bool exists = true;
    // Known is how many names the starting path covers, so names[known] is the first one still to
    // match. Once a name is missing, nothing below it can exist and the rest are appended without
    // lookups.
    for (qsizetype i = known; i < names.size(); ++i) {
        const QString& name = names[i];
        if (!exists) {
            path += u'/' + name;
            continue;
        }
        TEntry entry = TEntry::Missing;
        const QString found = MatchName(path, name, &entry);
        if (found.isEmpty()) {
            path += u'/' + name;
            exists = false;
            continue;
        }
        path += u'/' + found;
        if (entry == TEntry::Link)
            linked = true;
        if (!linked) {
            QMutexLocker lock(&FNativeMutex);
            // keys[i + 1] covers names[0..i], the path just extended.
            FNativeNames.insert(keys[i + 1], path);
        }
    }
    // A symbolic link below the drive may lead anywhere: the file must stay among the machine's own. Without
    // one, every name found is a real file or folder below the drive's folder.
    if (linked && !StaysWithin(Folder, path))
        return {};
    return path;
}

// Drops the cached mapping of a path and of everything below it, for example after a rename or
// delete. "C:\Dir" removes "C:\DIR" and "C:\DIR\..." but not "C:\DIRX", because of the backslash
// in Below.
void TSimMachine::ForgetNativePath(const QString& machinePath) const {
    const QString p = CollapseMachinePath(machinePath);
    if (p.size() < 2 || p[1] != u':' || !p[0].isLetter())
        return;
    QString key = p.left(2).toUpper();
    for (const QString& name : p.mid(2).split(u'\\', Qt::SkipEmptyParts))
        key += u'\\' + Upper(name);
    const QString below = key + u'\\';
    QMutexLocker lock(&FNativeMutex);
    for (auto it = FNativeNames.begin(); it != FNativeNames.end();) {
        if (it.key() == key || it.key().startsWith(below))
            it = FNativeNames.erase(it);
        else
            ++it;
    }
}

// The message reads "<call> raised (<text>)", with the numeric code in place of the text when the
// fault has none.
ESimFault::ESimFault(const QString& call, const TSimFault& fault)
    : std::runtime_error(QStringLiteral("%1 raised (%2)")
                             .arg(call, fault.Text.isEmpty() ? QString::number(fault.Code) : fault.Text)
                             .toStdString()),
      Call(call), Code(fault.Code) {}

// Looks the call up by its upper-cased name. A positive Remaining counts down, and the fault is
// removed when it reaches zero; -1 or 0 never counts down. The returned copy is taken before the
// countdown, and a raising fault throws only after being counted, so "raise" with count 1 fires
// exactly once.
std::optional<TSimFault> TSimMachine::TakeFault(const QString& call) {
    QMutexLocker lock(&FMutex);
    // Spares the upper-casing when no faults are set, the common case.
    if (FFaults.isEmpty())
        return std::nullopt;
    auto it = FFaults.find(Upper(call));
    if (it == FFaults.end())
        return std::nullopt;
    TSimFault fault = *it;
    if (it->Remaining > 0 && --it->Remaining == 0)
        FFaults.erase(it);
    if (fault.Raise)
        throw ESimFault(call, fault);
    return fault;
}

void TSimMachine::SetFault(const QString& call, const TSimFault& fault) {
    QMutexLocker lock(&FMutex);
    // Stored under the folded call name that TakeFault looks up.
    FFaults.insert(Upper(call), fault);
}

void TSimMachine::ClearFaults() {
    QMutexLocker lock(&FMutex);
    FFaults.clear();
}

// ---------------------------------------------------------------------------------------------------------

TSimNetwork::~TSimNetwork() = default;

// Strips leading slashes and backslashes and trailing whitespace, then upper-cases: "\\\\pc1 "
// gives "PC1". Leading spaces are kept.
QString TSimNetwork::NormalizeName(QStringView name) {
    qsizetype start = 0;
    while (start < name.size() && (name[start] == u'\\' || name[start] == u'/'))
        ++start;
    qsizetype end = name.size();
    while (end > start && name[end - 1].isSpace())
        --end;
    return name.mid(start, end - start).toString().toUpper();
}

// An exact name match comes first, then the first DNS label: "pc1.corp.example" finds PC1. A
// leading dot (dot == 0) does not count.
TSimMachine* TSimNetwork::FindMachineByName(QStringView name) const {
    const QString key = NormalizeName(name);
    if (TSimMachine* m = FByName.value(key))
        return m;
    // A DNS name: its first label is the machine name.
    const qsizetype dot = key.indexOf(u'.');
    if (dot > 0)
        return FByName.value(key.left(dot));
    return nullptr;
}

TSimMachine* TSimNetwork::FindMachineByAddress(std::uint32_t address) const {
    return FByAddress.value(address);
}

// Text that starts with a digit after the slashes is tried as an IPv4 address, trimmed. If it does
// not parse, it is looked up as a name, since machine names may start with digits.
TSimMachine* TSimNetwork::FindMachine(QStringView nameOrAddress) const {
    qsizetype start = 0;
    while (start < nameOrAddress.size() && (nameOrAddress[start] == u'\\' || nameOrAddress[start] == u'/'))
        ++start;
    const QStringView rest = nameOrAddress.mid(start);
    if (!rest.isEmpty() && rest[0].isDigit()) {
        std::uint32_t address = 0;
        if (ParseIPv4(rest.trimmed(), address))
            return FindMachineByAddress(address);
    }
    return FindMachineByName(rest);
}

// An empty name, or one of only slashes and spaces, means the local machine (null when
// network.json named no known local machine).
TSimMachine* TSimNetwork::MachineOrLocal(QStringView nameOrAddress) const {
    qsizetype start = 0;
    while (start < nameOrAddress.size() && (nameOrAddress[start] == u'\\' || nameOrAddress[start] == u'/'))
        ++start;
    if (nameOrAddress.mid(start).trimmed().isEmpty())
        return FLocal;
    return FindMachine(nameOrAddress);
}

// A domain matches by its short name or, when it has one, by its DNS name, so "corp.example" and
// "CORP" find the same domain.
const TSimDomain* TSimNetwork::FindDomain(const QString& name) const {
    for (const TSimDomain& d : FDomains) {
        if (SameText(d.Name, name) || (!d.DnsName.isEmpty() && SameText(d.DnsName, name)))
            return &d;
    }
    return nullptr;
}

// Accepts "AUTH\name", "name@auth" or a bare name. A qualified name looks in exactly one place:
// "." or the machine's own name means its local accounts, then comes a domain of that name, then
// another machine's local accounts. A bare name tries the local accounts, then the machine's own
// domain, then the logon's domain.
const TSimAccount* TSimNetwork::ResolveAccount(const TSimMachine& machine, const QString& text) const {
    QString authority;
    QString name;
    if (text.contains(u'\\')) {
        // "\bob" yields an empty authority and is therefore resolved like the bare name "bob".
        SplitQualified(text, QString(), authority, name);
    } else if (text.contains(u'@')) {
        name = text.section(u'@', 0, 0);
        authority = text.section(u'@', 1);
    } else {
        name = text;
    }
    if (name.isEmpty())
        return nullptr;
    if (!authority.isEmpty()) {
        if (authority == QLatin1StringView(".") || SameText(authority, machine.Name))
            return machine.FindLocalAccount(name);
        if (const TSimDomain* d = FindDomain(authority))
            return d->FindAccount(name);
        if (const TSimMachine* other = FindMachineByName(authority))
            return other->FindLocalAccount(name);
        return nullptr;
    }
    if (const TSimAccount* a = machine.FindLocalAccount(name))
        return a;
    if (machine.InDomain) {
        if (const TSimDomain* d = FindDomain(machine.Domain)) {
            if (const TSimAccount* a = d->FindAccount(name))
                return a;
        }
    }
    if (const TSimDomain* d = FindDomain(FLogon.Authority))
        return d->FindAccount(name);
    return nullptr;
}

// Domains are searched before machines, and machines in folder-name order, so the first account
// holding the SID wins.
const TSimAccount* TSimNetwork::FindAccountBySid(const QString& sid) const {
    if (sid.isEmpty())
        return nullptr;
    for (const TSimDomain& d : FDomains) {
        for (const TSimAccount& a : d.Accounts) {
            if (SameText(a.Sid, sid))
                return &a;
        }
    }
    for (const auto& m : FMachines) {
        for (const TSimAccount& a : m->LocalAccounts) {
            if (SameText(a.Sid, sid))
                return &a;
        }
    }
    return nullptr;
}

// Finds the account a machine treats the caller as, or null when it accepts none. The checks come
// in order: a disabled account is refused; an account of this machine is looked up again there;
// the program's own logon on the local machine is accepted; a domain account is accepted when the
// machine's domain is the account's or trusts it; otherwise a local account with the same name and
// password is used.
const TSimAccount* TSimNetwork::Principal(const TSimMachine& machine, const TSimAccount& account) const {
    if (account.Disabled)
        return nullptr;
    if (SameText(account.Authority, machine.Name))
        return machine.FindLocalAccount(account.Name);
    if (&machine == FLocal && SameText(account.QualifiedName(), FLogon.QualifiedName()))
        return &FLogon; // the program runs there under this logon
    if (machine.InDomain) {
        const TSimDomain* own = FindDomain(machine.Domain);
        if (own &&
            (SameText(own->Name, account.Authority) || own->Trusts.contains(account.Authority, Qt::CaseInsensitive))) {
            // The account is looked up again in its home domain, so the result is the domain's own
            // record and not the caller's copy.
            if (const TSimDomain* home = FindDomain(account.Authority))
                return home->FindAccount(account.Name);
        }
    }
    // Without a common domain Windows falls back to a local account of the same name and password.
    const TSimAccount* local = machine.FindLocalAccount(account.Name);
    if (local && !local->Disabled && local->Password == account.Password)
        return local;
    return nullptr;
}

// A bare name defaults to the machine. The machine's name and BUILTIN both search the local
// groups, and on a domain controller the domain's groups next. Any other authority must name a
// domain; groups of other machines are not resolved.
const TSimGroup* TSimNetwork::ResolveGroup(const TSimMachine& machine, const QString& text) const {
    QString authority;
    QString name;
    SplitQualified(text, machine.Name, authority, name);
    if (SameText(authority, machine.Name) || SameText(authority, QLatin1StringView("BUILTIN"))) {
        if (const TSimGroup* g = machine.FindLocalGroup(name))
            return g;
        // On a domain controller the machine's names are the domain's.
        if (machine.IsDomainController) {
            if (const TSimDomain* d = FindDomain(machine.Domain))
                return d->FindGroup(name);
        }
        return nullptr;
    }
    if (const TSimDomain* d = FindDomain(authority))
        return d->FindGroup(name);
    return nullptr;
}

// Walks nested groups depth-first, and the Visited set makes cyclic nesting terminate. A member
// beginning with "S-1-" matches only by SID. Any other member is a qualified or bare name that
// either is the principal or names a group, which is queued. Names that resolve to neither are
// ignored.
bool TSimNetwork::IsMemberOf(const TSimMachine& machine, const TSimGroup& group, const TSimAccount& principal) const {
    QSet<const TSimGroup*> visited;
    std::vector<const TSimGroup*> pending{&group};
    while (!pending.empty()) {
        const TSimGroup* g = pending.back();
        pending.pop_back();
        if (visited.contains(g))
            continue;
        visited.insert(g);
        const bool local = SameText(g->Authority, machine.Name);
        // For example, in a local group of domain controller DC1 of CORP, the member "bob" means
        // CORP\bob, while on member server SRV it means SRV\bob.
        const QString defaultAuthority = local && machine.IsDomainController ? machine.Domain : g->Authority;
        for (const QString& member : g->Members) {
            if (member.startsWith(QLatin1StringView("S-1-"), Qt::CaseInsensitive)) {
                if (SameText(member, principal.Sid))
                    return true;
                continue;
            }
            QString authority;
            QString name;
            SplitQualified(member, defaultAuthority, authority, name);
            if (SameText(authority, principal.Authority) && SameText(name, principal.Name))
                return true;
            const TSimGroup* sub = nullptr;
            if (SameText(authority, machine.Name) || SameText(authority, QLatin1StringView("BUILTIN")))
                sub = ResolveGroup(machine, name);
            else if (const TSimDomain* d = FindDomain(authority))
                sub = d->FindGroup(name);
            if (sub)
                pending.push_back(sub);
        }
    }
    return false;
}

bool TSimNetwork::IsAdministrator(const TSimMachine& machine, const TSimAccount& principal) const {
    // Only the first local group with RID 544 or the name Administrators is checked, even if
    // several match.
    for (const TSimGroup& g : machine.LocalGroups) {
        if (g.Rid == 544 || SameText(g.Name, QLatin1StringView("Administrators")))
            return IsMemberOf(machine, g, principal);
    }
    return false;
}

TSimAccount TSimNetwork::EffectiveAccount(TSimMachine& machine) const {
    QMutexLocker lock(&machine.Mutex());
    // The account of an explicit connection wins over the logon. The copy is taken under the
    // machine's lock because AddConnection and CancelConnection change Session.
    return machine.Session ? *machine.Session : FLogon;
}

// Works like making a network connection with credentials. The checks run in this order:
// reachability, the account (an empty user means the logon), conflict with an existing connection,
// password, disabled flag, and acceptance by the machine. Only then is the session stored. A null
// password and an empty one differ: an empty one must match an empty password.
std::uint32_t TSimNetwork::AddConnection(TSimMachine& machine, const QString* user, const QString* password) {
    if (CheckReachable(&machine) != ERROR_SUCCESS)
        return ERROR_BAD_NETPATH;
    const TSimAccount* account = nullptr;
    if (!user || user->isEmpty())
        account = &FLogon;
    else
        account = ResolveAccount(machine, *user);
    if (!account)
        return ERROR_LOGON_FAILURE;
    QMutexLocker lock(&machine.Mutex());
    // This computer refuses other credentials for a machine it is connected to before it asks the machine.
    const QString connected = machine.Session          ? machine.Session->QualifiedName()
                              : machine.LogonConnected ? FLogon.QualifiedName()
                                                       : QString();
    if (!connected.isEmpty() && !SameText(connected, account->QualifiedName()))
        return ERROR_SESSION_CREDENTIAL_CONFLICT;
    const bool isLogon = SameText(account->QualifiedName(), FLogon.QualifiedName());
    // No password passed: the default password of the user named, which is the logon's own.
    const bool passwordOk =
        password ? account->Password == *password : (isLogon || account->Password == FLogon.Password);
    if (!passwordOk)
        return ERROR_LOGON_FAILURE;
    if (account->Disabled)
        return ERROR_ACCOUNT_DISABLED;
    if (!Principal(machine, *account))
        return ERROR_LOGON_FAILURE;
    // Connecting again as the same account passes the conflict check and replaces the session.
    machine.Session = *account;
    return ERROR_SUCCESS;
}

std::uint32_t TSimNetwork::CancelConnection(TSimMachine& machine) {
    QMutexLocker lock(&machine.Mutex());
    // Clears the explicit session and the implicit logon connection alike; only when neither
    // exists does it report ERROR_NOT_CONNECTED.
    if (!machine.Session && !machine.LogonConnected)
        return ERROR_NOT_CONNECTED;
    machine.Session.reset();
    machine.LogonConnected = false;
    return ERROR_SUCCESS;
}

void TSimNetwork::NoteLogonAccess(TSimMachine& machine) const {
    QMutexLocker lock(&machine.Mutex());
    // The connection is made once the machine accepts the account, whether or not the access is then granted.
    if (!machine.Session && !machine.LogonConnected && Principal(machine, FLogon))
        machine.LogonConnected = true;
}

// Only calls to another machine count as round trips and wait out the configured latency. The
// count is taken even when the machine is offline. A null machine (an unknown name) and an offline
// one both give ERROR_BAD_NETPATH.
std::uint32_t TSimNetwork::CheckReachable(const TSimMachine* machine) const {
    if (machine && machine != FLocal) {
        // A relaxed increment suffices because the counter is only a tally read by RoundTrips.
        machine->FRoundTrips.fetch_add(1, std::memory_order_relaxed);
        if (const int latency = FLatencyMs.load(); latency > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    }
    return machine && machine->Online ? ERROR_SUCCESS : ERROR_BAD_NETPATH;
}

std::uint64_t TSimNetwork::RoundTrips() const {
    std::uint64_t total = 0;
    for (const auto& m : FMachines)
        total += m->RoundTrips();
    return total;
}

void TSimNetwork::ResetRoundTrips() {
    for (const auto& m : FMachines)
        m->ResetRoundTrips();
}

// The local machine without an explicit session grants everything. Otherwise the effective account
// must be accepted by the machine, and for Admin it must also be in its Administrators group. An
// unreachable or unknown machine fails in CheckReachable before it is dereferenced.
std::uint32_t TSimNetwork::CheckAccess(TSimMachine* machine, TSimAccess access) const {
    if (const std::uint32_t rc = CheckReachable(machine))
        return rc;
    if (machine == FLocal) {
        // The lock is released at the end of this block because EffectiveAccount takes the same
        // lock itself.
        QMutexLocker lock(&machine->Mutex());
        if (!machine->Session)
            return ERROR_SUCCESS;
    }
    const TSimAccount account = EffectiveAccount(*machine);
    const TSimAccount* principal = Principal(*machine, account);
    if (!principal)
        return ERROR_ACCESS_DENIED;
    if (access == TSimAccess::Admin && !IsAdministrator(*machine, *principal))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

std::uint32_t TSimNetwork::CheckRemoteRegistry(TSimMachine* machine) const {
    if (const std::uint32_t rc = CheckReachable(machine))
        return rc;
    return ConnectionAnswers(machine) ? ERROR_SUCCESS : ERROR_BAD_NETPATH;
}

// Version 4 machines answer without a service. Newer ones need the RemoteRegistry service in state
// 4, "running" in the ServiceState table.
bool TSimNetwork::ConnectionAnswers(TSimMachine* machine) const {
    if (!machine || !machine->Online)
        return false;
    if (machine->IsNT4())
        return true;
    QMutexLocker lock(&machine->Mutex());
    const TSimService* svc = machine->FindService(QStringLiteral("RemoteRegistry"));
    return svc && svc->State == 4;
}

// Maps "\\machine\C$\..." or "\\machine\ADMIN$\..." to a machine path on that machine, and
// "C:\..." to the local machine. Anything else passes through unchanged as a native path with no
// machine. The errors come in order: empty name, unreachable machine, missing share, unsupported
// share, access, and a path that leaves the machine's folder.
std::uint32_t TSimNetwork::ResolvePath(const QString& path, TSimPath& out, bool checkAccess) const {
    out = TSimPath();
    QString p = path;
    if (p.startsWith(QLatin1StringView("\\\\")) || p.startsWith(QLatin1StringView("//"))) {
        p.replace(u'/', u'\\');
        const QStringList parts = p.mid(2).split(u'\\', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return ERROR_BAD_PATHNAME;
        TSimMachine* m = FindMachineByName(parts[0]);
        if (const std::uint32_t rc = CheckReachable(m))
            return rc;
        if (parts.size() < 2)
            return ERROR_BAD_PATHNAME;
        const QString share = parts[1];
        QString root;
        // "c$" becomes "C:", and ADMIN$ becomes the machine's SystemRoot; every other share name
        // is unknown.
        if (share.size() == 2 && share[1] == u'$' && share[0].isLetter())
            root = share.left(1).toUpper() + u':';
        else if (SameText(share, QLatin1StringView("ADMIN$")))
            root = m->SystemRoot;
        else
            return ERROR_BAD_NET_NAME;
        if (checkAccess) {
            // Noted before the check, because the connection exists once the machine accepts the
            // account, even if admin access is then refused.
            NoteLogonAccess(*m);
            if (const std::uint32_t rc = CheckAccess(m, TSimAccess::Admin))
                return rc;
        }
        // ".." stops at the root of the share, as on Windows.
        QString machinePath = root;
        for (const QString& name : CollapseNames(parts.mid(2)))
            machinePath += u'\\' + name;
        // A bare share root such as "C:" becomes "C:\", so the drive's root and not the current
        // folder is meant.
        if (machinePath.size() == 2)
            machinePath += u'\\';
        out.Machine = m;
        out.MachinePath = machinePath;
        out.NativePath = m->NativePath(machinePath);
        // An empty native path means the path led outside the machine's folder, which is reported
        // as access denied.
        if (out.NativePath.isEmpty())
            return ERROR_ACCESS_DENIED;
        out.AdminShare = true;
        return ERROR_SUCCESS;
    }
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) {
        // A drive path with no local machine known has nowhere to lead.
        if (!FLocal)
            return ERROR_PATH_NOT_FOUND;
        out.Machine = FLocal;
        out.MachinePath = CollapseMachinePath(p);
        out.NativePath = FLocal->NativePath(out.MachinePath);
        if (out.NativePath.isEmpty())
            return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    }
    // Machine stays null, so IsHeldOpen reports such a path as not held.
    out.NativePath = path;
    return ERROR_SUCCESS;
}

bool TSimNetwork::IsHeldOpen(const TSimPath& path) const {
    return path.Machine && path.Machine->IsHeldOpen(path.MachinePath);
}

bool TSimNetwork::SetFault(const QString& machine, const QString& call, const TSimFault& fault) {
    // An empty machine name means the local machine; an unknown name reports false and sets
    // nothing.
    TSimMachine* m = machine.isEmpty() ? FLocal : FindMachineByName(machine);
    if (!m)
        return false;
    m->SetFault(call, fault);
    return true;
}

void TSimNetwork::ClearFaults() {
    for (const auto& m : FMachines)
        m->ClearFaults();
}

// ---------------------------------------------------------------------------------------------------------

bool TSimNetwork::LoadNetworkJson(QString* error) {
    // Reads network.json under the size limit. Parsing is guarded against running out of memory.
    // The file then fills providers, domains, the local machine's name, passthrough, the latency
    // and the logon. Numbers out of range fail the load only after the whole file has been read.
    const QString fileName = FFolder + QStringLiteral("/network.json");
    QByteArray json;
    QString why;
    if (ReadNetworkFile(fileName, kNetworkFileLimit, json, why) != ERROR_SUCCESS) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, why);
        return false;
    }
    QJsonParseError parseError;
    QJsonDocument doc;
    try {
        doc = QJsonDocument::fromJson(json, &parseError);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, SystemReason(ENOMEM));
        return false;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, parseError.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    tOutOfRange.clear();
    for (const QJsonValue& v : o.value(QLatin1StringView("providers")).toArray()) {
        const QJsonObject p = v.toObject();
        TSimProvider provider;
        provider.Name = Str(p, "name");
        provider.NetType = ParseNumber(p.value(QLatin1StringView("netType")), provider.NetType);
        provider.Domains = StrList(p.value(QLatin1StringView("domains")));
        FProviders.push_back(provider);
    }
    for (const QJsonValue& v : o.value(QLatin1StringView("domains")).toArray()) {
        const QJsonObject d = v.toObject();
        TSimDomain domain;
        domain.Name = Str(d, "name");
        domain.IsWorkgroup = SameText(Str(d, "kind"), QLatin1StringView("workgroup"));
        domain.DnsName = Str(d, "dnsName");
        domain.Sid = Str(d, "sid");
        domain.Provider = Str(d, "provider");
        domain.Controllers = StrList(d.value(QLatin1StringView("controllers")));
        domain.Trusts = StrList(d.value(QLatin1StringView("trusts")));
        for (const QJsonValue& a : d.value(QLatin1StringView("accounts")).toArray())
            domain.Accounts.push_back(ParseAccount(a.toObject(), domain.Name, domain.Sid));
        for (const QJsonValue& g : d.value(QLatin1StringView("groups")).toArray())
            domain.Groups.push_back(ParseGroup(g.toObject(), domain.Name, domain.Sid));
        FDomains.push_back(std::move(domain));
    }
    // Providers list their domains; a domain without a provider gets the first one.
    for (TSimDomain& d : FDomains) {
        if (!d.Provider.isEmpty())
            continue;
        for (const TSimProvider& p : FProviders) {
            if (p.Domains.contains(d.Name, Qt::CaseInsensitive)) {
                d.Provider = p.Name;
                break;
            }
        }
    }
    FLocalName = Str(o, "localMachine").toUpper();
    FPassthrough = o.value(QLatin1StringView("passthrough")).toBool(false);
    // A missing or non-integer latency gives 0, and the value is clamped to 0..60000 ms before
    // CheckReachable sleeps on it.
    FLatencyMs.store(std::clamp(o.value(QLatin1StringView("latencyMs")).toInt(0), 0, 60000));
    const QJsonObject logon = o.value(QLatin1StringView("logon")).toObject();
    // The logon's domain defaults to the local machine's name, which is why FLocalName is read
    // first.
    FLogon.Authority = Str(logon, "domain", FLocalName);
    FLogon.Name = Str(logon, "user");
    FLogon.Password = Str(logon, "password");
    if (!tOutOfRange.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: number out of range: %2").arg(fileName, tOutOfRange);
        return false;
    }
    return true;
}

// Every subfolder of machines is one machine, named after its upper-cased folder unless
// machine.json gives a name. Files are read in parallel from 64 machines upward, and the first
// failure in folder order fails the whole load. Only machines with a non-zero address are indexed
// by address. FSorted holds the machines ordered by name.
bool TSimNetwork::LoadMachines(QString* error) {
    const QString machinesFolder = FFolder + QStringLiteral("/machines");
    const QStringList names = QDir(machinesFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // FMachines is sized before the workers start, so each worker touches only its own slot and
    // the vector never reallocates under them.
    FMachines.resize(std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        FMachines[std::size_t(i)] = std::make_unique<TSimMachine>(this, machinesFolder + u'/' + names[i]);
        FMachines[std::size_t(i)]->Name = names[i].toUpper();
    }

    // machine.json files are independent: read and parse them on every core.
    const QString failure = RunInParallel(FMachines.size(), 64, [&](std::size_t i) {
        TSimMachine& m = *FMachines[i];
        const QString fileName = m.Folder + QStringLiteral("/machine.json");
        QByteArray json;
        QString why;
        try {
            if (ReadNetworkFile(fileName, kNetworkFileLimit, json, why) != ERROR_SUCCESS || !m.LoadJson(json, &why))
                return QStringLiteral("%1: %2").arg(fileName, why);
        } catch (const std::bad_alloc&) {
            return QStringLiteral("%1: %2").arg(fileName, SystemReason(ENOMEM));
        }
        return QString();
    });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    FByName.reserve(qsizetype(FMachines.size()));
    FByAddress.reserve(qsizetype(FMachines.size()));
    for (const auto& m : FMachines) {
        FByName.insert(m->Name, m.get());
        if (m->Address != 0)
            FByAddress.insert(m->Address, m.get());
        FSorted.push_back(m.get());
    }
    std::sort(FSorted.begin(), FSorted.end(),
              [](const TSimMachine* a, const TSimMachine* b) { return a->Name < b->Name; });
    return true;
}

// The order matters: network.json gives the local name and the logon, the machines come next, and
// only then can the local machine and the logon's account be found. On failure it returns null
// with Error set by whichever step failed.
std::unique_ptr<TSimNetwork> TSimNetwork::Load(const QString& folder, QString* error) {
    std::unique_ptr<TSimNetwork> net(new TSimNetwork());
    net->FFolder = QDir(folder).absolutePath();
    if (!net->LoadNetworkJson(error) || !net->LoadMachines(error))
        return nullptr;
    net->FLocal = net->FindMachineByName(net->FLocalName);
    // The logon as the network knows it (its SID and groups); an unknown logon keeps what network.json says.
    if (const TSimDomain* d = net->FindDomain(net->FLogon.Authority)) {
        if (const TSimAccount* a = d->FindAccount(net->FLogon.Name))
            net->FLogon = *a;
    } else if (net->FLocal) {
        if (const TSimAccount* a = net->FLocal->FindLocalAccount(net->FLogon.Name))
            net->FLogon = *a;
    }
    return net;
}

QString TSimNetwork::DefaultFolder() {
    // An environment variable names the folder when set; otherwise it is "network" beside the
    // executable, or in the current folder when no application object exists.
    const QString env = qEnvironmentVariable("KARVELO_NETWORK");
    if (!env.isEmpty())
        return env;
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return base + QStringLiteral("/network");
}

// A demo beside the executable is used only when it holds a network.json. Otherwise the folder
// fixed at build time is used, if there is one, or empty.
QString TSimNetwork::DemoNetworkFolder() {
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/demo-network");
        if (QFileInfo::exists(beside + QStringLiteral("/network.json")))
            return beside;
    }
#ifdef KARVELO_DEMO_NETWORK
    return QStringLiteral(KARVELO_DEMO_NETWORK);
#else
    return {};
#endif
}

// Copies a folder tree, replacing files already in the target and making each copy writable by its
// owner. It stops at the first failure, and what has been copied by then stays in place.
bool TSimNetwork::CopyFolder(const QString& from, const QString& to, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QDir source(from);
    if (!source.exists())
        return fail(QStringLiteral("\"%1\" does not exist").arg(from));
    if (!QDir().mkpath(to))
        return fail(QStringLiteral("cannot make the folder \"%1\"").arg(to));
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString target = to + u'/' + source.relativeFilePath(it.filePath());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return fail(QStringLiteral("cannot make the folder \"%1\"").arg(target));
        } else {
            // A failure to make the folder here surfaces as the copy's error just below.
            QDir().mkpath(QFileInfo(target).path());
            QFile::remove(target);
            QFile file(it.filePath());
            if (!file.copy(target))
                return fail(
                    QStringLiteral("cannot copy \"%1\" to \"%2\": %3").arg(it.filePath(), target, file.errorString()));
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
    }
    return true;
}

// A folder that already holds network.json is used as it is. Otherwise the demo network is copied
// into a staging folder beside the target and renamed into place, and only a missing or empty
// target is ever filled.
bool TSimNetwork::PrepareFolder(const QString& folder, QString* error) {
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    const QString marker = target + QStringLiteral("/network.json");
    if (QFileInfo::exists(marker))
        return true;
    const QString demo = DemoNetworkFolder();
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Cannot copy the demo network from \"%1\" to \"%2\": %3").arg(demo, target, why);
        return false;
    };
    if (demo.isEmpty())
        return fail(QStringLiteral("no demo network ships with the program"));
    const QFileInfo info(target);
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("a file of that name is in the way"));
    // A folder of the user's own is never filled up: only a missing or an empty folder becomes a network. (A
    // folder that filled meanwhile holds the network another process renamed into place.)
    if (info.isDir() && !QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return QFileInfo::exists(marker) || fail(QStringLiteral("the folder holds files but no network.json"));
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return fail(QStringLiteral("cannot make the folder \"%1\"").arg(parent));

    // The copy is made beside the target and renamed into place in one step, so that a folder with a
    // network.json is always complete: several processes may prepare the same folder at once, and the one
    // whose rename comes second uses the network of the first.
    QTemporaryDir staging(parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".preparing-XXXXXX"));
    if (!staging.isValid())
        return fail(QStringLiteral("cannot make a folder beside it: %1").arg(staging.errorString()));
    QString why;
    if (!CopyFolder(demo, staging.path(), &why))
        return fail(why);
    // The POSIX rename replaces an empty target folder in one step and fails when the target holds
    // files, which is how the second of two racing processes learns it lost.
    if (::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(target).constData()) == 0) {
        staging.setAutoRemove(false);
        return true;
    }
    const int renameError = errno;
    // The copy lost the race to another process, and that process's complete network is used; the
    // staging folder is removed when Staging goes out of scope.
    if (QFileInfo::exists(marker))
        return true; // another process prepared it meanwhile; the staging copy goes away
    return fail(qt_error_string(renameError));
}

TSimNetwork* TSimNetwork::PrepareAndOpenShared(const QString& folder, QString* error) {
    // Preparation must succeed before loading; a load failure then leaves the current shared
    // network in place.
    if (!PrepareFolder(folder, error))
        return nullptr;
    return OpenShared(folder, error);
}

// Double-checked creation: the lock-free load serves every call after the first, and the second
// check under the lock stops two threads from both loading. If loading fails, the failure is only
// warned about and an empty network named after this host's first label is used, so the call
// always returns a network.
TSimNetwork& TSimNetwork::Shared() {
    if (TSimNetwork* net = gShared.load(std::memory_order_acquire))
        return *net;
    QMutexLocker lock(&gSharedMutex);
    if (TSimNetwork* net = gShared.load(std::memory_order_acquire))
        return *net;
    const QString folder = DefaultFolder();
    QString error;
    if (!PrepareFolder(folder, &error))
        qWarning("%s", qPrintable(error));
    std::unique_ptr<TSimNetwork> net = Load(folder, &error);
    if (!net) {
        qWarning("Cannot open the network in %s: %s", qPrintable(folder), qPrintable(error));
        net.reset(new TSimNetwork());
        net->FFolder = folder;
        net->FLocalName = QSysInfo::machineHostName().section(u'.', 0, 0).toUpper();
    }
    TSimNetwork* raw = net.get();
    SharedNetworks().push_back(std::move(net));
    // The release store pairs with the acquire loads above, so another thread that sees the
    // pointer also sees the fully built network.
    gShared.store(raw, std::memory_order_release);
    return *raw;
}

// Loads outside the lock, since loading may be slow, then publishes the new network in place of
// the current one. Earlier networks stay alive in SharedNetworks.
TSimNetwork* TSimNetwork::OpenShared(const QString& folder, QString* error) {
    std::unique_ptr<TSimNetwork> net = Load(folder, error);
    if (!net)
        return nullptr;
    QMutexLocker lock(&gSharedMutex);
    TSimNetwork* raw = net.get();
    SharedNetworks().push_back(std::move(net));
    gShared.store(raw, std::memory_order_release);
    return raw;
}

} // namespace simnet
