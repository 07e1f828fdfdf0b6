/*
 * Builds a simulated Windows network on disk from a JSON description. It writes a network.json
 * with providers, domains, accounts and groups, and for each machine a machine.json and an
 * HKLM.reg hive; unless the description is light, it also writes stub files on the machine's C:
 * drive and hives for each profile. TGenerator reads the domains once; Run then writes
 * network.json and hands each machine to WriteMachine in parallel. WriteMachine fills the machine
 * JSON, calls FillHklm, then WriteProfile for each profile. SIDs, GUIDs, MACs, product IDs and
 * install dates are hashed from the seed and names, so one description always yields the same
 * tree.
 */
#include "tools/netgen/netgen.h"

#include "platform/base/readingfile.h"
#include "platform/simnet/regfile.h"
#include "platform/simnet/regtree.h"
#include "platform/simnet/simnet.h"
#include "platform/win/security.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <vector>

using namespace simnet;

namespace netgen {

namespace {

// ---- facts of each system -------------------------------------------------------------------------

struct TOsFacts {
    // Matched case-insensitively by OsFacts; IsVista and IsNT4 compare it exactly against the
    // lowercase keys of the table.
    const char* Key;
    // Written to CurrentVersion in HKLM and to the os object of machine.json, and joined with
    // Build for the WMI operating system version.
    const char* Version;
    // Callers test its first character: when it is empty, HKLM gets no ProductName value and
    // machine.json falls back to a generic system name.
    const char* ProductName; // empty: NT 4 has none
    const char* Build;
    // Default service pack, used when the machine entry has no "servicePack" of its own.
    const char* ServicePack;
    const char* SystemRoot;
    // Parent of every profile folder and of All Users; its drive letter is cut off to build the
    // %SystemDrive% form written to ProfileList.
    const char* ProfilesRoot;
    // Whether machine.json gets a wmi section; false only in the NT 4 row.
    bool Wmi;
};

// Row order matters for the fallback: OsFacts returns the third row, XP, for any key that matches
// no row.
const TOsFacts kOs[] = {
    {"nt4", "4.0", "", "1381", "Service Pack 6", "C:\\WINNT", "C:\\WINNT\\Profiles", false},
    {"2000", "5.0", "Microsoft Windows 2000", "2195", "Service Pack 4", "C:\\WINNT", "C:\\Documents and Settings",
     true},
    {"xp", "5.1", "Microsoft Windows XP", "2600", "Service Pack 2", "C:\\WINDOWS", "C:\\Documents and Settings", true},
    {"2003", "5.2", "Microsoft Windows Server 2003", "3790", "Service Pack 1", "C:\\WINDOWS",
     "C:\\Documents and Settings", true},
    {"vista", "6.0", "Windows Vista (TM) Business", "6001", "Service Pack 1", "C:\\Windows", "C:\\Users", true},
};

// Linear, case-insensitive search: "Vista" and "vista" both select the Vista row, while an empty
// or unknown key such as "win98" falls back to XP.
const TOsFacts& OsFacts(const QString& key) {
    for (const auto& os : kOs) {
        if (key.compare(QLatin1StringView(os.Key), Qt::CaseInsensitive) == 0)
            return os;
    }
    return kOs[2];
}

// An exact comparison suffices because every row passed in comes from kOs through OsFacts, whose
// keys are lowercase.
bool IsVista(const TOsFacts& os) {
    return QLatin1StringView(os.Key) == QLatin1StringView("vista");
}

bool IsNT4(const TOsFacts& os) {
    return QLatin1StringView(os.Key) == QLatin1StringView("nt4");
}

// Shell folders of a profile: value name, path below the profile (XP and 2000 / NT 4 / Vista).
struct TShellFolder {
    // Registry value name written under both Shell Folders and User Shell Folders.
    const char* Name;
    // Path for 2000, XP and 2003, the column FolderFor uses when the system is neither Vista nor
    // NT 4.
    const char* Xp;
    // Empty means the folder does not exist on NT 4, so callers write neither a registry value nor
    // a file for it.
    const char* Nt4;
    // Path below the profile in the user tables; in kCommonFolders it is an absolute path instead.
    const char* Vista;
};

// Each row with a non-empty path for the system becomes an absolute Shell Folders value, a
// %USERPROFILE% User Shell Folders value and, outside light mode, a desktop.ini in the profile.
const TShellFolder kUserFolders[] = {
    {"AppData", "Application Data", "Application Data", "AppData\\Roaming"},
    {"Cookies", "Cookies", "", "AppData\\Roaming\\Microsoft\\Windows\\Cookies"},
    {"Desktop", "Desktop", "Desktop", "Desktop"},
    {"Favorites", "Favorites", "Favorites", "Favorites"},
    {"History", "Local Settings\\History", "", "AppData\\Local\\Microsoft\\Windows\\History"},
    {"Local AppData", "Local Settings\\Application Data", "", "AppData\\Local"},
    {"My Pictures", "My Documents\\My Pictures", "", "Pictures"},
    {"NetHood", "NetHood", "NetHood", "AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
    {"Personal", "My Documents", "Personal", "Documents"},
    {"PrintHood", "PrintHood", "PrintHood", "AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts"},
    {"Programs", "Start Menu\\Programs", "Start Menu\\Programs",
     "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {"Recent", "Recent", "Recent", "AppData\\Roaming\\Microsoft\\Windows\\Recent"},
    {"SendTo", "SendTo", "SendTo", "AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
    {"Start Menu", "Start Menu", "Start Menu", "AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {"Startup", "Start Menu\\Programs\\Startup", "Start Menu\\Programs\\Startup",
     "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {"Templates", "Templates", "", "AppData\\Roaming\\Microsoft\\Windows\\Templates"},
    {"Cache", "Local Settings\\Temporary Internet Files", "",
     "AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files"},
    {"Administrative Tools", "Start Menu\\Programs\\Administrative Tools", "",
     "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
};

// Folders of a profile that no shell folder value names but that deployments write into.
const TShellFolder kProfileFolders[] = {
    {"Temp", "Local Settings\\Temp", "Temp", "AppData\\Local\\Temp"},
    {"Quick Launch", "Application Data\\Microsoft\\Internet Explorer\\Quick Launch", "",
     "AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch"},
};

// Common (All Users) folders: value name, path below All Users (XP, NT 4) or an absolute Vista path.
const TShellFolder kCommonFolders[] = {
    {"Common AppData", "Application Data", "", "C:\\ProgramData"},
    {"Common Desktop", "Desktop", "Desktop", "C:\\Users\\Public\\Desktop"},
    {"Common Documents", "Documents", "", "C:\\Users\\Public\\Documents"},
    {"Common Favorites", "Favorites", "", "C:\\Users\\Public\\Favorites"},
    {"Common Programs", "Start Menu\\Programs", "Start Menu\\Programs",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
    {"Common Start Menu", "Start Menu", "Start Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
    {"Common Startup", "Start Menu\\Programs\\Startup", "Start Menu\\Programs\\Startup",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {"Common Templates", "Templates", "", "C:\\ProgramData\\Microsoft\\Windows\\Templates"},
    {"Common Administrative Tools", "Start Menu\\Programs\\Administrative Tools", "",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
};

// Chooses the column by system: Vista, NT 4, or the XP column for 2000, XP and 2003. Callers treat
// an empty result as a folder absent on that system.
const char* FolderFor(const TShellFolder& f, const TOsFacts& os) {
    if (IsVista(os))
        return f.Vista;
    return IsNT4(os) ? f.Nt4 : f.Xp;
}

// Whether the machine has a local account of that name.
bool IsLocalUser(const QJsonObject& machine, const QString& name) {
    // A machine without a "localUsers" array yields an empty array, so the answer is false.
    for (const QJsonValue& v : machine.value(QLatin1StringView("localUsers")).toArray()) {
        if (v.toObject().value(QLatin1StringView("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct TApp {
    const char* Key;
    // Used as the subkey name under Uninstall and appended to the MsiExec uninstall string.
    const char* UninstallKey;
    const char* DisplayName;
    const char* Version;
    const char* Publisher;
    // Folder below C:\Program Files, used for InstallLocation and for the readme.txt written on
    // the drive.
    const char* Folder;
};

// Apps named in a machine's "apps" are matched by Key case-insensitively. A name absent here is
// still installed, with the name itself as key, display name and folder.
const TApp kApps[] = {
    {"office", "{90110409-6000-11D3-8CFE-0150048383C9}", "Microsoft Office Professional Edition 2003", "11.0.8173.0",
     "Microsoft Corporation", "Microsoft Office"},
    {"acrobat", "{AC76BA86-7AD7-1033-7B44-A81200000003}", "Adobe Reader 8.1.2", "8.1.2", "Adobe Systems Incorporated",
     "Adobe\\Reader 8.0"},
    {"firefox", "Mozilla Firefox (2.0.0.14)", "Mozilla Firefox (2.0.0.14)", "2.0.0.14 (en-US)", "Mozilla",
     "Mozilla Firefox"},
    {"winzip", "WinZip", "WinZip", "11.1", "WinZip Computing", "WinZip"},
    {"java", "{3248F0A8-6813-11D6-A77B-00B0D0160050}", "Java(TM) 6 Update 5", "6.0.50", "Sun Microsystems, Inc.",
     "Java\\jre1.6.0_05"},
    {"7zip", "7-Zip", "7-Zip 4.57", "4.57", "Igor Pavlov", "7-Zip"},
};

// ---- deterministic numbers --------------------------------------------------------------------------

quint64 Hash(quint64 seed, const QString& text) {
    // Digests the decimal text of the seed followed by the UTF-8 text, then packs the first eight
    // digest bytes big-endian into 64 bits. The same seed and text give the same number on every
    // run.
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(QByteArray::number(seed));
    h.addData(text.toUtf8());
    const QByteArray d = h.result();
    quint64 n = 0;
    for (int i = 0; i < 8; ++i)
        n = (n << 8) | uchar(d[i]);
    return n;
}

// Builds three sub-authorities, each reduced modulo 2000000000 and raised by 100000000, so each
// lies in 100000000..2099999999 and still fits 32 bits. The first two come from the high and low
// halves of one hash, the third from the hash made with seed + 1.
QString SidFor(quint64 seed, const QString& what) {
    const quint64 h = Hash(seed, what);
    const quint64 h2 = Hash(seed + 1, what);
    return QStringLiteral("S-1-5-21-%1-%2-%3")
        .arg(quint32(h >> 32) % 2000000000u + 100000000u)
        .arg(quint32(h) % 2000000000u + 100000000u)
        .arg(quint32(h2) % 2000000000u + 100000000u);
}

// Zero-pads to digits uppercase hex digits and keeps only the last digits characters:
// HexDigits(0x1ABCDEF, 6) gives "ABCDEF" and HexDigits(0xAB, 4) gives "00AB".
QString HexDigits(quint64 value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).right(digits).toUpper();
}

// Lays two hashes over the 8-4-4-4-12 layout: the top 32 bits and two 16-bit pieces of the first
// hash, then the top 16 and low 48 bits of a second hash made with seed + 7. The braces are part
// of the result, so the WMI UUID strips them with mid(1, 36).
QString GuidFor(quint64 seed, const QString& what) {
    const quint64 a = Hash(seed, what);
    const quint64 b = Hash(seed + 7, what);
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(HexDigits(a >> 32, 8), HexDigits((a >> 16) & 0xFFFF, 4), HexDigits(a & 0xFFFF, 4), HexDigits(b >> 48, 4),
             HexDigits(b & 0xFFFFFFFFFFFFULL, 12));
}

// ---- registry helpers --------------------------------------------------------------------------------

void SetSz(const TRegKeyPtr& key, const QString& name, const QString& value) {
    // These three wrappers pair each value with its registry type, so the hive records Sz,
    // ExpandSz or Dword alongside the data.
    key->SetValue(name, regtype::Sz, RegStringData(value));
}

void SetExpand(const TRegKeyPtr& key, const QString& name, const QString& value) {
    key->SetValue(name, regtype::ExpandSz, RegStringData(value));
}

void SetDword(const TRegKeyPtr& key, const QString& name, quint32 value) {
    key->SetValue(name, regtype::Dword, RegDwordData(value));
}

// Creates the parent folders, then writes through QSaveFile, so the file replaces any old one only
// when commit succeeds. A failed open or commit sets error, when given, to "path: reason" and
// returns false; a folder mkpath could not make surfaces as the open failure.
bool WriteFileBytes(const QString& path, const QByteArray& data, QString* error) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    f.write(data);
    if (!f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

QString NativeOf(const QString& machineFolder, const QString& machinePath) {
    // "C:\a\b" -> machines/NAME/drives/C/a/b
    QString rest = machinePath.mid(2);
    rest.replace(u'\\', u'/');
    return machineFolder + QStringLiteral("/drives/") + machinePath.left(1).toUpper() + rest;
}

// ---- the generator -----------------------------------------------------------------------------------

struct TUser {
    // The domain name for a domain account; for a local profile user, the machine's name.
    QString Domain;
    QString Name;
    QString Password;
    QString FullName;
    // The domain SID plus "-" plus Rid for domain users, the machine SID plus Rid for local users.
    QString Sid;
    // 500 for the domain Administrator, 1100 upward for listed domain users, 1000 upward for local
    // users.
    quint32 Rid = 0;
    // Puts the user in the domain's Domain Admins group in network.json.
    bool Admin = false;
    bool Disabled = false;
    // Set per machine from the profile entry's "folder", so a profile copy can differ from the
    // domain's own record, whose Folder stays empty.
    QString Folder; // the profile folder's name on a machine; empty: the user's name
};

struct TDomainInfo {
    QString Name;
    // A workgroup keeps an empty SID and no users, and network.json gets only its name and kind.
    bool Workgroup = false;
    QString DnsName;
    QString Sid;
    QStringList Trusts;
    std::vector<TUser> Users;
    // Copied into network.json after the built-in groups, with RIDs from 1500 filled in where an
    // entry has none.
    QJsonArray ExtraGroups;
    // Upper-cased names of the machines whose role is "dc" and whose domain matches, in
    // description order.
    QStringList Controllers;
};

// Holds one description and its output folder. Run is the entry point because it fills Domains,
// which Domain, FindUser, NetworkJson and WriteMachine all read. After ReadDomains the object is
// only read, which is what lets Run call the const WriteMachine for several machines at once.
class TGenerator {
public:
    // "seed" defaults to 1 and "light" to false when the description leaves them out.
    TGenerator(const QJsonObject& d, const QString& folder) : Desc(d), Folder(folder) {
        Seed = quint64(d.value(QLatin1StringView("seed")).toInteger(1));
        Light = d.value(QLatin1StringView("light")).toBool(false);
    }

    bool Run(QString* error);

private:
    void ReadDomains();
    const TDomainInfo* Domain(const QString& name) const;
    const TUser* FindUser(const QString& qualified, const QString& defaultDomain) const;
    QJsonObject NetworkJson() const;
    bool WriteMachine(const QJsonObject& m, QString* error) const;
    void FillHklm(TRegHive& hive, const QJsonObject& m, const TOsFacts& os, const QString& name,
                  const QList<TUser>& profiles, const QString& machineSid) const;
    bool WriteProfile(const QString& machineFolder, const TOsFacts& os, const TUser& user, const QString& profile,
                      bool loggedOn, const QString& machineName, QString* error) const;

    // Kept whole; ReadDomains, NetworkJson and Run each read their parts from it.
    QJsonObject Desc;
    QString Folder;
    // Mixed into every hash, so two descriptions differing only in seed get different SIDs, GUIDs,
    // MACs and product IDs.
    quint64 Seed = 1;
    bool Light = false;
    // Filled once by ReadDomains. Domain and FindUser return pointers into it, which stay valid
    // because nothing adds to it afterwards.
    std::vector<TDomainInfo> Domains;
};

// Two passes: the first turns each domain entry into a TDomainInfo with its accounts, the second
// attaches controllers from the machine list once every domain is in place.
void TGenerator::ReadDomains() {
    for (const QJsonValue& v : Desc.value(QLatin1StringView("domains")).toArray()) {
        const QJsonObject o = v.toObject();
        TDomainInfo d;
        d.Name = o.value(QLatin1StringView("name")).toString();
        d.Workgroup = o.value(QLatin1StringView("kind")).toString() == QLatin1StringView("workgroup");
        d.DnsName = o.value(QLatin1StringView("dnsName")).toString();
        // An explicit "sid" wins; otherwise the SID is hashed from the seed and the domain name,
        // so one name always gets one SID for a given seed.
        d.Sid = d.Workgroup ? QString() : o.value(QLatin1StringView("sid")).toString(SidFor(Seed, d.Name));
        for (const QJsonValue& t : o.value(QLatin1StringView("trusts")).toArray())
            d.Trusts.append(t.toString());
        d.ExtraGroups = o.value(QLatin1StringView("groups")).toArray();
        if (!d.Workgroup) {
            // The built-in Administrator comes first with RID 500 and admin rights; its password
            // falls back to a fixed prefix followed by the domain name.
            TUser admin{d.Name,
                        QStringLiteral("Administrator"),
                        o.value(QLatin1StringView("adminPassword")).toString(QStringLiteral("Admin#") + d.Name),
                        QString(),
                        d.Sid + QStringLiteral("-500"),
                        500,
                        true,
                        false,
                        QString()};
            d.Users.push_back(admin);
            // Listed users get consecutive RIDs in description order. The first gets 1100 and the
            // second 1101, so in a domain with SID S-1-5-21-1-2-3 the second user is
            // S-1-5-21-1-2-3-1101. Reordering the list changes every later SID.
            quint32 rid = 1100;
            for (const QJsonValue& u : o.value(QLatin1StringView("users")).toArray()) {
                const QJsonObject uo = u.toObject();
                TUser user;
                user.Domain = d.Name;
                user.Name = uo.value(QLatin1StringView("name")).toString();
                user.Password = uo.value(QLatin1StringView("password")).toString();
                user.FullName = uo.value(QLatin1StringView("fullName")).toString();
                user.Rid = rid++;
                user.Sid = d.Sid + u'-' + QString::number(user.Rid);
                user.Admin = uo.value(QLatin1StringView("admin")).toBool();
                user.Disabled = uo.value(QLatin1StringView("disabled")).toBool();
                d.Users.push_back(user);
            }
        }
        Domains.push_back(d);
    }
    // Controllers come from the machines whose role is "dc".
    for (const QJsonValue& v : Desc.value(QLatin1StringView("machines")).toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value(QLatin1StringView("role")).toString() != QLatin1StringView("dc"))
            continue;
        // Case-insensitive, so a controller naming domain "corp" joins CORP; a controller whose
        // domain is not listed is attached to nothing.
        for (TDomainInfo& d : Domains) {
            if (d.Name.compare(m.value(QLatin1StringView("domain")).toString(), Qt::CaseInsensitive) == 0)
                d.Controllers.append(m.value(QLatin1StringView("name")).toString().toUpper());
        }
    }
}

// First domain whose name matches case-insensitively, or null; the pointer refers into Domains.
const TDomainInfo* TGenerator::Domain(const QString& name) const {
    for (const TDomainInfo& d : Domains) {
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    }
    return nullptr;
}

// "CORP\jsmith" looks up jsmith in CORP, while a bare "jsmith" uses defaultDomain; section(-1)
// takes the text after the last backslash. Null when the domain is unknown or has no user of that
// name.
const TUser* TGenerator::FindUser(const QString& qualified, const QString& defaultDomain) const {
    const QString domain = qualified.contains(u'\\') ? qualified.section(u'\\', 0, 0) : defaultDomain;
    const QString name = qualified.section(u'\\', -1);
    const TDomainInfo* d = Domain(domain);
    if (!d)
        return nullptr;
    for (const TUser& u : d->Users) {
        if (u.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &u;
    }
    return nullptr;
}

// Serialises Domains into network.json. Providers and logon are copied unchanged, and localMachine
// is upper-cased to match the upper-cased machine folder names.
QJsonObject TGenerator::NetworkJson() const {
    QJsonObject n;
    n.insert(QStringLiteral("providers"), Desc.value(QLatin1StringView("providers")));
    QJsonArray domains;
    for (const TDomainInfo& d : Domains) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), d.Name);
        o.insert(QStringLiteral("kind"), d.Workgroup ? QStringLiteral("workgroup") : QStringLiteral("domain"));
        // Workgroups carry only name and kind; everything below is for domains.
        if (!d.Workgroup) {
            o.insert(QStringLiteral("sid"), d.Sid);
            if (!d.DnsName.isEmpty())
                o.insert(QStringLiteral("dnsName"), d.DnsName);
            o.insert(QStringLiteral("controllers"), QJsonArray::fromStringList(d.Controllers));
            if (!d.Trusts.isEmpty())
                o.insert(QStringLiteral("trusts"), QJsonArray::fromStringList(d.Trusts));
            QJsonArray accounts;
            QStringList admins;
            QStringList everyone;
            // Administrator is listed first because ReadDomains put it first, and every user,
            // disabled ones included, joins Domain Users.
            for (const TUser& u : d.Users) {
                QJsonObject a;
                a.insert(QStringLiteral("name"), u.Name);
                a.insert(QStringLiteral("password"), u.Password);
                a.insert(QStringLiteral("rid"), qint64(u.Rid));
                if (!u.FullName.isEmpty())
                    a.insert(QStringLiteral("fullName"), u.FullName);
                if (u.Disabled)
                    a.insert(QStringLiteral("disabled"), true);
                accounts.append(a);
                if (u.Admin)
                    admins.append(u.Name);
                everyone.append(u.Name);
            }
            o.insert(QStringLiteral("accounts"), accounts);
            QJsonArray groups;
            auto group = [&](const QString& name, int rid, const QStringList& members) {
                QJsonObject g;
                g.insert(QStringLiteral("name"), name);
                g.insert(QStringLiteral("rid"), rid);
                g.insert(QStringLiteral("members"), QJsonArray::fromStringList(members));
                groups.append(g);
            };
            // The three built-in groups always exist with fixed RIDs; Domain Guests has no
            // members.
            group(QStringLiteral("Domain Admins"), 512, admins);
            group(QStringLiteral("Domain Users"), 513, everyone);
            group(QStringLiteral("Domain Guests"), 514, {});
            // Extra groups keep a given rid and the rest are numbered from 1500 in order: [A, B
            // with rid 2000, C] gives A 1500, B 2000, C 1501.
            int rid = 1500;
            for (const QJsonValue& extra : d.ExtraGroups) {
                QJsonObject g = extra.toObject();
                if (!g.contains(QLatin1StringView("rid")))
                    g.insert(QStringLiteral("rid"), rid++);
                groups.append(g);
            }
            o.insert(QStringLiteral("groups"), groups);
        }
        domains.append(o);
    }
    n.insert(QStringLiteral("domains"), domains);
    n.insert(QStringLiteral("localMachine"), Desc.value(QLatin1StringView("localMachine")).toString().toUpper());
    n.insert(QStringLiteral("logon"), Desc.value(QLatin1StringView("logon")));
    // False when the description leaves it out.
    n.insert(QStringLiteral("passthrough"), Desc.value(QLatin1StringView("passthrough")).toBool(false));
    return n;
}

// Writes one user's profile on a machine: the NTUSER.DAT hive with shell folders and environment,
// stub files in the profile's folders and, except on NT 4, a UsrClass.dat classes hive. profile is
// the absolute machine path, such as C:\Documents and Settings\jsmith. It stops at the first
// failure and keeps the files already written.
bool TGenerator::WriteProfile(const QString& machineFolder, const TOsFacts& os, const TUser& user,
                              const QString& profile, bool loggedOn, const QString& machineName, QString* error) const {
    // The hive is named by the user's SID and saved at profile\NTUSER.DAT, mapped onto the host
    // folder.
    TRegHive hive(THiveKind::User, user.Sid, NativeOf(machineFolder, profile + QStringLiteral("\\NTUSER.DAT")));
    // User hives look like regedit exports (UTF-16 with CR LF); HKLM.reg files stay UTF-8 for easy reading.
    hive.SetFormat(TRegFileDialect::Version5, TRegFileEncoding::Utf16Le, true);
    const TRegKeyPtr root = hive.Root();
    const TRegKeyPtr explorer =
        root->CreatePath(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"));
    const TRegKeyPtr shell = explorer->CreateSubKey(QStringLiteral("Shell Folders"));
    const TRegKeyPtr userShell = explorer->CreateSubKey(QStringLiteral("User Shell Folders"));
    // Shell Folders gets the absolute path and User Shell Folders the same path through
    // %USERPROFILE%. On XP, Personal becomes C:\Documents and Settings\jsmith\My Documents and
    // %USERPROFILE%\My Documents.
    for (const TShellFolder& f : kUserFolders) {
        const QString rel = QString::fromLatin1(FolderFor(f, os));
        if (rel.isEmpty())
            continue;
        const QString name = QString::fromLatin1(f.Name);
        SetSz(shell, name, profile + u'\\' + rel);
        SetExpand(userShell, name, QStringLiteral("%USERPROFILE%\\") + rel);
        // With Light set, the registry values are kept but no desktop.ini is written for these
        // folders.
        if (!Light) {
            const QString ini = NativeOf(machineFolder, profile + u'\\' + rel + QStringLiteral("\\desktop.ini"));
            if (!WriteFileBytes(ini, "[.ShellClassInfo]\r\n", error))
                return false;
        }
    }
    // The fonts folder is the system's, named in every user's shell folders.
    SetSz(shell, QStringLiteral("Fonts"), QString::fromLatin1(os.SystemRoot) + QStringLiteral("\\Fonts"));
    SetExpand(userShell, QStringLiteral("Fonts"), QStringLiteral("%windir%\\Fonts"));
    // Temp and Quick Launch exist on disk (the temporary and quick-launch deployments write there); Internet
    // Explorer records the Quick Launch folder among its mapped groups.
    for (const TShellFolder& f : kProfileFolders) {
        const QString rel = QString::fromLatin1(FolderFor(f, os));
        if (rel.isEmpty())
            continue;
        if (QLatin1StringView(f.Name) == QLatin1StringView("Quick Launch")) {
            SetSz(root->CreatePath(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups")),
                  QStringLiteral("Quick Launch"), profile + u'\\' + rel);
        }
        // Temp receives an empty placeholder file and Quick Launch a desktop.ini, so both folders
        // exist on the drive.
        const bool temp = QLatin1StringView(f.Name) == QLatin1StringView("Temp");
        const QString file = temp ? QStringLiteral("\\~DF0A1B.tmp") : QStringLiteral("\\desktop.ini");
        if (!WriteFileBytes(NativeOf(machineFolder, profile + u'\\' + rel + file),
                            temp ? QByteArray() : QByteArray("[.ShellClassInfo]\r\n"), error))
            return false;
    }
    const TRegKeyPtr env = root->CreateSubKey(QStringLiteral("Environment"));
    // TEMP and TMP point inside the profile through %USERPROFILE%: the Vista layout on Vista, the
    // Local Settings layout on every other system.
    const QString temp = IsVista(os) ? QStringLiteral("%USERPROFILE%\\AppData\\Local\\Temp")
                                     : QStringLiteral("%USERPROFILE%\\Local Settings\\Temp");
    SetExpand(env, QStringLiteral("TEMP"), temp);
    SetExpand(env, QStringLiteral("TMP"), temp);
    const TRegKeyPtr desktop = root->CreatePath(QStringLiteral("Control Panel\\Desktop"));
    // The empty wallpaper value also creates the Control Panel\Desktop key.
    SetSz(desktop, QStringLiteral("Wallpaper"), QString());
    // Only the logged-on user gets the volatile keys. HOMEPATH drops the drive, so C:\Documents
    // and Settings\jsmith gives \Documents and Settings\jsmith, and LOGONSERVER names the machine
    // itself.
    if (loggedOn) {
        const TRegKeyPtr vol = root->CreateSubKey(QStringLiteral("Volatile Environment"));
        SetSz(vol, QStringLiteral("HOMEDRIVE"), QStringLiteral("C:"));
        SetSz(vol, QStringLiteral("HOMEPATH"), profile.mid(2));
        SetSz(vol, QStringLiteral("LOGONSERVER"), QStringLiteral("\\\\") + machineName);
        SetSz(vol, QStringLiteral("USERDOMAIN"), user.Domain);
        SetSz(vol, QStringLiteral("USERNAME"), user.Name);
    }
    // The user hive is saved before the classes hive, so a failure here leaves no UsrClass.dat for
    // this user.
    if (!hive.Save(error))
        return false;
    // NT 4 profiles get no classes hive. On other systems it lies in the profile's local
    // application data and is named after the user's SID with a _Classes suffix.
    if (!IsNT4(os)) {
        const QString classes =
            profile + (IsVista(os)
                           ? QStringLiteral("\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat")
                           : QStringLiteral("\\Local Settings\\Application Data\\Microsoft\\Windows\\UsrClass.dat"));
        TRegHive classesHive(THiveKind::Classes, user.Sid + QStringLiteral("_Classes"),
                             NativeOf(machineFolder, classes));
        classesHive.SetFormat(TRegFileDialect::Version5, TRegFileEncoding::Utf16Le, true);
        // The empty value name sets the key's default value, mapping .txt to txtfile.
        SetSz(classesHive.Root()->CreateSubKey(QStringLiteral(".txt")), QString(), QStringLiteral("txtfile"));
        if (!classesHive.Save(error))
            return false;
    }
    return true;
}

// Fills the machine's HKLM hive from the machine entry m, its system row and the resolved
// profiles; name is the upper-cased machine name. Nothing is saved here, because WriteMachine
// saves the hive afterwards.
void TGenerator::FillHklm(TRegHive& hive, const QJsonObject& m, const TOsFacts& os, const QString& name,
                          const QList<TUser>& profiles, const QString& machineSid) const {
    const TRegKeyPtr root = hive.Root();
    const bool dc = m.value(QLatin1StringView("role")).toString() == QLatin1StringView("dc");
    const QString systemRoot = QString::fromLatin1(os.SystemRoot);
    const QString profilesRoot = QString::fromLatin1(os.ProfilesRoot);
    // The same hash WriteMachine computes for this name, so ProductId, InstallDate, ping time and
    // default MAC all follow from one number.
    const quint64 h = Hash(Seed, name);

    const TRegKeyPtr cv = root->CreatePath(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
    // NT 4's empty product name leaves the ProductName value out.
    if (*os.ProductName)
        SetSz(cv, QStringLiteral("ProductName"), QString::fromLatin1(os.ProductName));
    SetSz(cv, QStringLiteral("CurrentVersion"), QString::fromLatin1(os.Version));
    SetSz(cv, QStringLiteral("CurrentBuildNumber"), QString::fromLatin1(os.Build));
    SetSz(cv, QStringLiteral("CSDVersion"),
          m.value(QLatin1StringView("servicePack")).toString(QString::fromLatin1(os.ServicePack)));
    SetSz(cv, QStringLiteral("SystemRoot"), systemRoot);
    // Three zero-padded groups taken from h: 640 plus h mod 9 (640..648), h/9 mod 10^7 as seven
    // digits, and h/90000000 mod 10^5 as five digits.
    SetSz(cv, QStringLiteral("ProductId"),
          QStringLiteral("55274-%1-%2-%3")
              .arg(640 + int(h % 9), 3, 10, QLatin1Char('0'))
              .arg(int(h / 9 % 10000000), 7, 10, QLatin1Char('0'))
              .arg(int(h / 90000000 % 100000), 5, 10, QLatin1Char('0')));
    SetSz(cv, QStringLiteral("RegisteredOwner"), QStringLiteral("IT Department"));
    SetSz(cv, QStringLiteral("RegisteredOrganization"), QStringLiteral("Example Corp"));
    // Installed between 2003 and 2008, the same day for the same machine every time it is generated.
    SetDword(cv, QStringLiteral("InstallDate"), quint32(1041379200u + (h % (5u * 365u)) * 86400u));

    const TRegKeyPtr winlogon = cv->CreateSubKey(QStringLiteral("Winlogon"));
    // The last user is "loggedOn" when present, else "lastUser", else empty. DefaultUserName is
    // its part after any backslash. DefaultDomainName is its domain part, else the machine's
    // domain, else the machine's own name, as on a workgroup machine.
    const QString lastUser =
        m.value(QLatin1StringView("loggedOn")).toString(m.value(QLatin1StringView("lastUser")).toString());
    SetSz(winlogon, QStringLiteral("DefaultUserName"), lastUser.section(u'\\', -1));
    SetSz(winlogon, QStringLiteral("DefaultDomainName"),
          lastUser.contains(u'\\') ? lastUser.section(u'\\', 0, 0)
                                   : m.value(QLatin1StringView("domain")).toString(name));

    const TRegKeyPtr profileList = cv->CreateSubKey(QStringLiteral("ProfileList"));
    // NT 4 keeps profiles under %SystemRoot%\Profiles; other systems swap the drive of
    // ProfilesRoot, so C:\Users becomes %SystemDrive%\Users.
    const QString profilesVar =
        IsNT4(os) ? QStringLiteral("%SystemRoot%\\Profiles") : QStringLiteral("%SystemDrive%") + profilesRoot.mid(2);
    // NT 4 gets neither these values nor the well-known service entries below.
    if (!IsNT4(os)) {
        SetExpand(profileList, QStringLiteral("ProfilesDirectory"), profilesVar);
        SetSz(profileList, QStringLiteral("AllUsersProfile"), QStringLiteral("All Users"));
        SetSz(profileList, QStringLiteral("DefaultUserProfile"), QStringLiteral("Default User"));
    }
    // The three well-known SIDs share the system profile folder; the break makes the loop add
    // nothing on NT 4.
    for (const char* wellKnown : {"S-1-5-18", "S-1-5-19", "S-1-5-20"}) {
        if (IsNT4(os))
            break;
        const TRegKeyPtr k = profileList->CreateSubKey(QString::fromLatin1(wellKnown));
        SetExpand(k, QStringLiteral("ProfileImagePath"),
                  QStringLiteral("%SystemRoot%\\system32\\config\\systemprofile"));
        k->SetValue(QStringLiteral("Sid"), regtype::Binary, SidBytes(QString::fromLatin1(wellKnown)));
        SetDword(k, QStringLiteral("Flags"), 12);
    }
    // Each resolved profile gets an entry keyed by its SID. ProfileImagePath uses Folder when set,
    // so a profile with folder jsmith.CORP gives %SystemDrive%\Documents and Settings\jsmith.CORP
    // on XP.
    for (const TUser& u : profiles) {
        const TRegKeyPtr k = profileList->CreateSubKey(u.Sid);
        SetExpand(k, QStringLiteral("ProfileImagePath"),
                  profilesVar + u'\\' + (u.Folder.isEmpty() ? u.Name : u.Folder));
        k->SetValue(QStringLiteral("Sid"), regtype::Binary, SidBytes(u.Sid));
        SetDword(k, QStringLiteral("Flags"), 0);
        SetDword(k, QStringLiteral("State"), 0);
    }

    const TRegKeyPtr wcv = root->CreatePath(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
    SetSz(wcv, QStringLiteral("ProgramFilesDir"), QStringLiteral("C:\\Program Files"));
    SetSz(wcv, QStringLiteral("CommonFilesDir"), QStringLiteral("C:\\Program Files\\Common Files"));
    // 64-bit machines also get the x86 program folder and, at the end, an empty Wow6432Node key.
    if (m.value(QLatin1StringView("is64Bit")).toBool())
        SetSz(wcv, QStringLiteral("ProgramFilesDir (x86)"), QStringLiteral("C:\\Program Files (x86)"));
    if (!IsNT4(os)) {
        // The task scheduler's folder, written with the variable as the system writes it.
        SetExpand(root->CreatePath(QStringLiteral("SOFTWARE\\Microsoft\\SchedulingAgent")),
                  QStringLiteral("TasksFolder"), QStringLiteral("%SystemRoot%\\Tasks"));
    }
    // Written only on Vista with a known last user. A bare name takes the machine's domain unless
    // the machine has no domain or lists a local user of that name; then the prefix is ".". On a
    // CORP machine with a local Owner, Owner gives .\Owner and jsmith gives CORP\jsmith.
    if (IsVista(os) && !lastUser.isEmpty()) {
        // Vista records the last user as DOMAIN\user, a local account as .\user.
        const QString domainPart = lastUser.contains(u'\\') ? lastUser.section(u'\\', 0, 0)
                                   : m.contains(QLatin1StringView("domain")) && !IsLocalUser(m, lastUser)
                                       ? m.value(QLatin1StringView("domain")).toString()
                                       : QStringLiteral(".");
        SetSz(wcv->CreatePath(QStringLiteral("Authentication\\LogonUI")), QStringLiteral("LastLoggedOnSAMUser"),
              domainPart + u'\\' + lastUser.section(u'\\', -1));
    }
    // Windows Installer keeps per-user data under the SIDs of the users (S-1-5-18: the machine's own installs).
    QJsonArray installerUsers = m.value(QLatin1StringView("installerUserData")).toArray();
    // Without an explicit list, a machine with apps that is not NT 4 gets the S-1-5-18 entry; an
    // explicit empty list writes no UserData key.
    if (!m.contains(QLatin1StringView("installerUserData")) && !IsNT4(os) &&
        !m.value(QLatin1StringView("apps")).toArray().isEmpty())
        installerUsers.append(QStringLiteral("S-1-5-18"));
    if (!installerUsers.isEmpty()) {
        const TRegKeyPtr userData = wcv->CreatePath(QStringLiteral("Installer\\UserData"));
        for (const QJsonValue& v : installerUsers) {
            QString sid = v.toString();
            // An entry naming a profile's user, compared case-insensitively, becomes that user's
            // SID; any other entry is used as a SID verbatim.
            for (const TUser& u : profiles) {
                if (u.Name.compare(sid, Qt::CaseInsensitive) == 0)
                    sid = u.Sid;
            }
            // Only empty Products keys are created.
            userData->CreatePath(sid + QStringLiteral("\\Products"));
        }
    }
    const TRegKeyPtr explorer = wcv->CreateSubKey(QStringLiteral("Explorer"));
    const TRegKeyPtr shell = explorer->CreateSubKey(QStringLiteral("Shell Folders"));
    const TRegKeyPtr userShell = explorer->CreateSubKey(QStringLiteral("User Shell Folders"));
    // Used on systems other than Vista, whose rows are already absolute.
    const QString allUsers = profilesRoot + QStringLiteral("\\All Users");
    for (const TShellFolder& f : kCommonFolders) {
        const QString rel = QString::fromLatin1(FolderFor(f, os));
        if (rel.isEmpty())
            continue;
        const QString path = IsVista(os) ? rel : allUsers + u'\\' + rel;
        SetSz(shell, QString::fromLatin1(f.Name), path);
        SetExpand(userShell, QString::fromLatin1(f.Name),
                  IsVista(os) ? (rel.startsWith(QLatin1StringView("C:\\ProgramData"))
                                     ? QStringLiteral("%ProgramData%") + rel.mid(14)
                                     : QStringLiteral("%PUBLIC%") + rel.mid(15))
                              : QStringLiteral("%ALLUSERSPROFILE%\\") + rel);
    }
    const TRegKeyPtr uninstall = wcv->CreateSubKey(QStringLiteral("Uninstall"));
    for (const QJsonValue& v : m.value(QLatin1StringView("apps")).toArray()) {
        const QString key = v.toString();
        const TApp* app = nullptr;
        // Case-insensitive lookup. An unknown app keeps a null pointer and falls back to its own
        // name, version 1.0 and a generic publisher.
        for (const TApp& a : kApps) {
            if (key.compare(QLatin1StringView(a.Key), Qt::CaseInsensitive) == 0)
                app = &a;
        }
        const TRegKeyPtr k = uninstall->CreateSubKey(app ? QString::fromLatin1(app->UninstallKey) : key);
        const QString folder = QStringLiteral("C:\\Program Files\\") + (app ? QString::fromLatin1(app->Folder) : key);
        SetSz(k, QStringLiteral("DisplayName"), app ? QString::fromLatin1(app->DisplayName) : key);
        SetSz(k, QStringLiteral("DisplayVersion"), app ? QString::fromLatin1(app->Version) : QStringLiteral("1.0"));
        SetSz(k, QStringLiteral("Publisher"),
              app ? QString::fromLatin1(app->Publisher) : QStringLiteral("Example Corp"));
        SetSz(k, QStringLiteral("InstallLocation"), folder + u'\\');
        // Every app, known or not, gets an MsiExec uninstall string ending in its key.
        SetSz(k, QStringLiteral("UninstallString"),
              QStringLiteral("MsiExec.exe /X") + (app ? QString::fromLatin1(app->UninstallKey) : key));
    }

    // The server comment the network browser shows beside the machine's name.
    const QString comment = m.value(QLatin1StringView("description")).toString();
    // An empty or missing description writes no lanmanserver key.
    if (!comment.isEmpty())
        SetSz(root->CreatePath(QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters")),
              QStringLiteral("srvcomment"), comment);

    const TRegKeyPtr cpu = root->CreatePath(QStringLiteral("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"));
    // Defaults are 2400 MHz on Vista, 450 on NT 4 and 1800 elsewhere.
    const int mhz = m.value(QLatin1StringView("cpuMhz")).toInt(IsVista(os) ? 2400 : (IsNT4(os) ? 450 : 1800));
    SetDword(cpu, QStringLiteral("~MHz"), quint32(mhz));
    SetSz(cpu, QStringLiteral("Identifier"), QStringLiteral("x86 Family 6 Model 15 Stepping 6"));
    SetSz(cpu, QStringLiteral("VendorIdentifier"), QStringLiteral("GenuineIntel"));
    // Shows MHz as GHz with one decimal, truncated: 1800 gives 1.8GHz and 2450 gives 2.4GHz.
    if (!IsNT4(os))
        SetSz(cpu, QStringLiteral("ProcessorNameString"),
              QStringLiteral("Intel(R) Pentium(R) 4 CPU %1.%2GHz").arg(mhz / 1000).arg((mhz % 1000) / 100));
    SetSz(root->CreatePath(QStringLiteral("HARDWARE\\DESCRIPTION\\System")), QStringLiteral("Identifier"),
          QStringLiteral("AT/AT COMPATIBLE"));

    // Physical memory as the resource map lists it: one range whose length is the last four bytes.
    const quint32 memoryMb = quint32(m.value(QLatin1StringView("memoryMb")).toInt(512));
    QByteArray resources;
    resources.append(RegDwordData(1));                   // one full descriptor
    resources.append(RegDwordData(1));                   // interface: Isa... kept simple
    resources.append(RegDwordData(0));                   // bus number
    resources.append(QByteArray("\x01\x00\x01\x00", 4)); // version, revision
    resources.append(RegDwordData(1));                   // one partial descriptor
    resources.append(QByteArray("\x03\x01\x00\x00", 4)); // CmResourceTypeMemory, shared, flags
    resources.append(RegQwordData(0x100000));            // start
    // The length covers all memory but the first 16 MB: 512 MB gives 496 * 1048576 = 520093696
    // bytes.
    resources.append(RegDwordData((memoryMb - 16) * 1048576u));
    root->CreatePath(QStringLiteral("HARDWARE\\RESOURCEMAP\\System Resources\\Physical Memory"))
        ->SetValue(QStringLiteral(".Translated"), regtype::ResourceList, resources);

    const TRegKeyPtr control = root->CreatePath(QStringLiteral("SYSTEM\\CurrentControlSet\\Control"));
    // The upper-cased name, the same as the machine folder and machine.json.
    SetSz(control->CreatePath(QStringLiteral("ComputerName\\ComputerName")), QStringLiteral("ComputerName"), name);
    const bool server = QLatin1StringView(os.Key) == QLatin1StringView("2003");
    // LanmanNT for a controller whatever its system, ServerNT for a 2003 machine that is not a
    // controller, WinNT otherwise.
    SetSz(control->CreateSubKey(QStringLiteral("ProductOptions")), QStringLiteral("ProductType"),
          dc ? QStringLiteral("LanmanNT") : (server ? QStringLiteral("ServerNT") : QStringLiteral("WinNT")));
    const TRegKeyPtr env = control->CreatePath(QStringLiteral("Session Manager\\Environment"));
    SetSz(env, QStringLiteral("OS"), QStringLiteral("Windows_NT"));
    SetExpand(env, QStringLiteral("Path"), QStringLiteral("%SystemRoot%\\system32;%SystemRoot%"));
    SetExpand(env, QStringLiteral("TEMP"), QStringLiteral("%SystemRoot%\\TEMP"));
    SetExpand(env, QStringLiteral("TMP"), QStringLiteral("%SystemRoot%\\TEMP"));
    SetExpand(env, QStringLiteral("windir"), QStringLiteral("%SystemRoot%"));
    SetExpand(env, QStringLiteral("ComSpec"), QStringLiteral("%SystemRoot%\\system32\\cmd.exe"));
    SetSz(env, QStringLiteral("PROCESSOR_ARCHITECTURE"),
          m.value(QLatin1StringView("is64Bit")).toBool() ? QStringLiteral("AMD64") : QStringLiteral("x86"));
    SetSz(env, QStringLiteral("NUMBER_OF_PROCESSORS"), QStringLiteral("1"));

    // Laptops have their PC Card service started at boot; "noPcmcia" leaves the key out altogether.
    if (!m.value(QLatin1StringView("noPcmcia")).toBool()) {
        // Start is 0 for a laptop and 4 otherwise.
        SetDword(root->CreatePath(QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Pcmcia")),
                 QStringLiteral("Start"), m.value(QLatin1StringView("laptop")).toBool() ? 0 : 4);
    }
    if (m.value(QLatin1StringView("is64Bit")).toBool())
        root->CreatePath(QStringLiteral("SOFTWARE\\Wow6432Node\\Microsoft"));
    Q_UNUSED(machineSid);
}

// Builds and writes one machine: machine.json, then HKLM.reg through FillHklm, then, outside light
// mode, drive files and each profile through WriteProfile. It reads only state built before Run
// starts and writes below its own machine folder. Returns false with error set at the first failed
// write.
bool TGenerator::WriteMachine(const QJsonObject& m, QString* error) const {
    // Upper-cased so the folder, ComputerName and network.json agree however the description
    // spells the name.
    const QString name = m.value(QLatin1StringView("name")).toString().toUpper();
    const TOsFacts& os = OsFacts(m.value(QLatin1StringView("os")).toString());
    const QString machineFolder = Folder + QStringLiteral("/machines/") + name;
    // A "domain" key makes the machine a domain member; otherwise it belongs to the workgroup
    // named by "workgroup".
    const bool inDomain = m.contains(QLatin1StringView("domain"));
    const QString domainName =
        inDomain ? m.value(QLatin1StringView("domain")).toString() : m.value(QLatin1StringView("workgroup")).toString();
    const bool dc = m.value(QLatin1StringView("role")).toString() == QLatin1StringView("dc");
    const TDomainInfo* domain = Domain(domainName);
    // A controller of a listed domain takes the domain's SID; every other machine hashes its own
    // name.
    const QString machineSid = dc && domain ? domain->Sid : SidFor(Seed, name);
    const quint64 h = Hash(Seed, name);

    QJsonObject j;
    j.insert(QStringLiteral("name"), name);
    j.insert(inDomain ? QStringLiteral("domain") : QStringLiteral("workgroup"), domainName);
    if (dc)
        j.insert(QStringLiteral("domainController"), true);
    if (m.contains(QLatin1StringView("address")))
        j.insert(QStringLiteral("address"), m.value(QLatin1StringView("address")));
    j.insert(QStringLiteral("online"), m.value(QLatin1StringView("online")).toBool(true));
    // The default ping is 1 plus h mod 20, so between 1 and 20 ms.
    j.insert(QStringLiteral("pingMs"), m.value(QLatin1StringView("pingMs")).toInt(int(1 + h % 20)));
    j.insert(QStringLiteral("clockOffsetSeconds"), m.value(QLatin1StringView("clockOffsetSeconds")).toInt(0));
    j.insert(QStringLiteral("timeZoneBias"), m.value(QLatin1StringView("timeZoneBias")).toInt(-60));
    QJsonObject osJson;
    osJson.insert(QStringLiteral("version"), QString::fromLatin1(os.Version));
    osJson.insert(QStringLiteral("name"),
                  *os.ProductName ? QString::fromLatin1(os.ProductName) : QStringLiteral("Microsoft Windows NT"));
    osJson.insert(QStringLiteral("build"), QString::fromLatin1(os.Build));
    osJson.insert(QStringLiteral("servicePack"),
                  m.value(QLatin1StringView("servicePack")).toString(QString::fromLatin1(os.ServicePack)));
    osJson.insert(QStringLiteral("systemRoot"), QString::fromLatin1(os.SystemRoot));
    if (m.value(QLatin1StringView("is64Bit")).toBool())
        osJson.insert(QStringLiteral("is64Bit"), true);
    j.insert(QStringLiteral("os"), osJson);
    j.insert(QStringLiteral("sid"), machineSid);

    // Transports: the NetBIOS-over-SMB one has no "_" in its name; the TCP/IP binding carries the MAC.
    const QString mac =
        m.value(QLatin1StringView("mac")).toString(QStringLiteral("000C29") + HexDigits(h & 0xFFFFFF, 6));
    QJsonArray transports;
    // A "transports" array replaces both defaults. Otherwise the TCP/IP transport is named with a
    // GUID hashed from the name plus "nic" and carries the MAC, which by default is a fixed
    // six-digit prefix followed by the low 24 bits of h.
    if (m.value(QLatin1StringView("transports")).isArray()) {
        transports = m.value(QLatin1StringView("transports")).toArray();
    } else {
        QJsonObject smb;
        smb.insert(QStringLiteral("name"), QStringLiteral("\\Device\\NetbiosSmb"));
        smb.insert(QStringLiteral("address"), QStringLiteral("000000000000"));
        smb.insert(QStringLiteral("qualityOfService"), 300);
        transports.append(smb);
        QJsonObject tcp;
        tcp.insert(QStringLiteral("name"),
                   QStringLiteral("\\Device\\NetBT_Tcpip_") + GuidFor(Seed, name + QStringLiteral("nic")));
        tcp.insert(QStringLiteral("address"), mac);
        tcp.insert(QStringLiteral("qualityOfService"), 65535);
        transports.append(tcp);
    }
    j.insert(QStringLiteral("transports"), transports);

    const QString systemRoot = QString::fromLatin1(os.SystemRoot);
    QJsonArray services;
    // Appends one service entry; dependencies are written only when given.
    auto service = [&](const QString& svcName, const QString& display, const QString& binary, const QString& state,
                       const QString& start, const QStringList& deps = {}) {
        QJsonObject s;
        s.insert(QStringLiteral("name"), svcName);
        s.insert(QStringLiteral("displayName"), display);
        s.insert(QStringLiteral("binaryPath"), binary);
        s.insert(QStringLiteral("state"), state);
        s.insert(QStringLiteral("startType"), start);
        if (!deps.isEmpty())
            s.insert(QStringLiteral("dependencies"), QJsonArray::fromStringList(deps));
        services.append(s);
    };
    const QString sys32 = systemRoot + QStringLiteral("\\system32\\");
    service(QStringLiteral("EventLog"), QStringLiteral("Event Log"), sys32 + QStringLiteral("services.exe"),
            QStringLiteral("running"), QStringLiteral("auto"));
    service(QStringLiteral("LanmanServer"), QStringLiteral("Server"), sys32 + QStringLiteral("svchost.exe -k netsvcs"),
            QStringLiteral("running"), QStringLiteral("auto"));
    service(QStringLiteral("LanmanWorkstation"), QStringLiteral("Workstation"),
            sys32 + QStringLiteral("svchost.exe -k netsvcs"), QStringLiteral("running"), QStringLiteral("auto"));
    service(QStringLiteral("Browser"), QStringLiteral("Computer Browser"),
            sys32 + QStringLiteral("svchost.exe -k netsvcs"), QStringLiteral("running"), QStringLiteral("auto"),
            {QStringLiteral("LanmanServer"), QStringLiteral("LanmanWorkstation")});
    service(QStringLiteral("Spooler"), QStringLiteral("Print Spooler"), sys32 + QStringLiteral("spoolsv.exe"),
            QStringLiteral("running"), QStringLiteral("auto"));
    // NT 4 gets neither the Remote Registry nor the WMI service. "remoteRegistry" defaults to
    // running; "disabled" becomes state stopped with start type disabled, and any other value is
    // used as the state with automatic start.
    if (!IsNT4(os)) {
        const QString rr = m.value(QLatin1StringView("remoteRegistry")).toString(QStringLiteral("running"));
        service(QStringLiteral("RemoteRegistry"), QStringLiteral("Remote Registry"),
                sys32 + QStringLiteral("svchost.exe -k regsvc"),
                rr == QLatin1StringView("disabled") ? QStringLiteral("stopped") : rr,
                rr == QLatin1StringView("disabled") ? QStringLiteral("disabled") : QStringLiteral("auto"));
        service(QStringLiteral("winmgmt"), QStringLiteral("Windows Management Instrumentation"),
                sys32 + QStringLiteral("svchost.exe -k netsvcs"), QStringLiteral("running"), QStringLiteral("auto"));
    }
    // Extra services are appended after the built-in ones, unchanged.
    for (const QJsonValue& extra : m.value(QLatin1StringView("services")).toArray())
        services.append(extra);
    j.insert(QStringLiteral("services"), services);

    // Local accounts and groups (a domain controller has the domain's accounts instead).
    QJsonArray accounts;
    QStringList admins;
    QStringList users;
    // A machine that is not a controller gets Administrator (500), a disabled Guest (501) and
    // local users numbered from 1000 in list order. The profile code below repeats this numbering,
    // so the two must stay in step.
    if (!dc) {
        QJsonObject administrator;
        administrator.insert(QStringLiteral("name"), QStringLiteral("Administrator"));
        administrator.insert(QStringLiteral("password"),
                             m.value(QLatin1StringView("adminPassword")).toString(QStringLiteral("Local#") + name));
        administrator.insert(QStringLiteral("rid"), 500);
        accounts.append(administrator);
        QJsonObject guest;
        guest.insert(QStringLiteral("name"), QStringLiteral("Guest"));
        guest.insert(QStringLiteral("password"), QString());
        guest.insert(QStringLiteral("rid"), 501);
        guest.insert(QStringLiteral("disabled"), true);
        accounts.append(guest);
        admins.append(QStringLiteral("Administrator"));
        int rid = 1000;
        for (const QJsonValue& v : m.value(QLatin1StringView("localUsers")).toArray()) {
            const QJsonObject u = v.toObject();
            QJsonObject a;
            a.insert(QStringLiteral("name"), u.value(QLatin1StringView("name")));
            a.insert(QStringLiteral("password"), u.value(QLatin1StringView("password")));
            a.insert(QStringLiteral("rid"), rid++);
            accounts.append(a);
            (u.value(QLatin1StringView("admin")).toBool() ? admins : users)
                .append(u.value(QLatin1StringView("name")).toString());
        }
    } else {
        // A controller lists no local accounts; only the name Administrator goes into
        // Administrators.
        admins.append(QStringLiteral("Administrator"));
    }
    // Members of a listed domain add DOMAIN\Domain Admins to Administrators and DOMAIN\Domain
    // Users to Users; a machine naming an unknown domain gets neither.
    if (inDomain && domain && !domain->Workgroup) {
        admins.append(domain->Name + QStringLiteral("\\Domain Admins"));
        users.append(domain->Name + QStringLiteral("\\Domain Users"));
    }
    // "admins" entries are appended verbatim, e.g. DOM0\Domain Admins.
    for (const QJsonValue& v : m.value(QLatin1StringView("admins")).toArray())
        admins.append(v.toString());
    j.insert(QStringLiteral("accounts"), accounts);
    QJsonArray groups;
    auto group = [&](const QString& groupName, int rid, const QStringList& members) {
        QJsonObject g;
        g.insert(QStringLiteral("name"), groupName);
        g.insert(QStringLiteral("rid"), rid);
        g.insert(QStringLiteral("members"), QJsonArray::fromStringList(members));
        groups.append(g);
    };
    group(QStringLiteral("Administrators"), 544, admins);
    group(QStringLiteral("Users"), 545, users);
    // Guests always holds Guest, even on a controller that lists no Guest account.
    group(QStringLiteral("Guests"), 546, {QStringLiteral("Guest")});
    QStringList powerUsers;
    for (const QJsonValue& v : m.value(QLatin1StringView("powerUsers")).toArray())
        powerUsers.append(v.toString());
    group(QStringLiteral("Power Users"), 547, powerUsers);
    j.insert(QStringLiteral("groups"), groups);

    // Profiles: domain users ("jsmith" or "DOMAIN\jsmith") and local users.
    const QString defaultDomain = inDomain ? domainName : QString();
    // Resolved profile owners; FillHklm and the profile writing at the end both read this list.
    QList<TUser> profiles;
    for (const QJsonValue& v : m.value(QLatin1StringView("profiles")).toArray()) {
        // "jsmith", or {"name": "jsmith", "folder": "jsmith.CORP"} for a profile folder of another name.
        const QString who = v.isObject() ? v.toObject().value(QLatin1StringView("name")).toString() : v.toString();
        const QString folder = v.toObject().value(QLatin1StringView("folder")).toString();
        // A domain user wins over a local user of the same name. The copy keeps the domain record
        // but takes this machine's folder.
        if (const TUser* u = FindUser(who, defaultDomain)) {
            profiles.append(*u);
            profiles.last().Folder = folder;
            continue;
        }
        // A local user's RID is recounted from 1000 over localUsers, matching the account
        // numbering above: the second local user gets 1001 and the SID machineSid-1001. A name
        // found in neither place adds no profile.
        int rid = 1000;
        for (const QJsonValue& lv : m.value(QLatin1StringView("localUsers")).toArray()) {
            if (lv.toObject().value(QLatin1StringView("name")).toString().compare(who, Qt::CaseInsensitive) == 0) {
                TUser u;
                u.Domain = name;
                u.Name = who;
                u.Rid = quint32(rid);
                u.Sid = machineSid + u'-' + QString::number(rid);
                u.Folder = folder;
                profiles.append(u);
            }
            ++rid;
        }
    }
    const QString loggedOn = m.value(QLatin1StringView("loggedOn")).toString();
    const QString profilesRoot = QString::fromLatin1(os.ProfilesRoot);
    QJsonArray loggedOnJson;
    for (const TUser& u : profiles) {
        // Only the part after any backslash is compared, so CORP\jsmith matches a profile of user
        // jsmith from any domain.
        if (loggedOn.section(u'\\', -1).compare(u.Name, Qt::CaseInsensitive) != 0)
            continue;
        QJsonObject l;
        l.insert(QStringLiteral("sid"), u.Sid);
        // The same folder WriteProfile writes for this user.
        l.insert(QStringLiteral("profile"), profilesRoot + u'\\' + (u.Folder.isEmpty() ? u.Name : u.Folder));
        loggedOnJson.append(l);
    }
    j.insert(QStringLiteral("loggedOn"), loggedOnJson);

    // WMI data is written only where the system row allows it, which excludes NT 4.
    if (os.Wmi) {
        // Ten hex digits hashed from the name plus "serial", shared by the BIOS and product
        // entries.
        const QString serial = HexDigits(Hash(Seed, name + QStringLiteral("serial")), 10);
        const quint32 memoryMb = quint32(m.value(QLatin1StringView("memoryMb")).toInt(512));
        const bool laptop = m.value(QLatin1StringView("laptop")).toBool();
        QJsonObject wmi;
        // Stores a class that has a single instance.
        auto one = [&](const char* cls, const QJsonObject& o) { wmi.insert(QString::fromLatin1(cls), QJsonArray{o}); };
        one("Win32_BIOS",
            QJsonObject{{QStringLiteral("SerialNumber"), serial},
                        {QStringLiteral("Manufacturer"), QStringLiteral("Dell Inc.")},
                        {QStringLiteral("SMBIOSBIOSVersion"), QStringLiteral("A07")},
                        // What the machine list's BIOS query asks for besides the serial.
                        {QStringLiteral("PrimaryBIOS"), true},
                        {QStringLiteral("Name"), QStringLiteral("Phoenix ROM BIOS PLUS Version 1.10 A07")},
                        {QStringLiteral("Version"), QStringLiteral("DELL   - 27d60b0f")},
                        {QStringLiteral("SMBIOSMajorVersion"), 2},
                        {QStringLiteral("SMBIOSMinorVersion"), 3}});
        one("Win32_ComputerSystemProduct",
            QJsonObject{
                {QStringLiteral("IdentifyingNumber"), serial},
                {QStringLiteral("Name"), laptop ? QStringLiteral("Latitude D620") : QStringLiteral("OptiPlex GX620")},
                {QStringLiteral("Vendor"), QStringLiteral("Dell Inc.")},
                {QStringLiteral("UUID"), GuidFor(Seed, name + QStringLiteral("uuid")).mid(1, 36)}});
        // Domain is the DNS name when the member's domain has one, else the domain or workgroup
        // name. UserName prefixes the logged-on name with the machine's domain, or the machine
        // name off-domain, and drops any domain given in loggedOn.
        one("Win32_ComputerSystem",
            QJsonObject{
                {QStringLiteral("Name"), name},
                {QStringLiteral("Domain"),
                 inDomain && domain && !domain->DnsName.isEmpty() ? domain->DnsName : domainName},
                {QStringLiteral("Manufacturer"), QStringLiteral("Dell Inc.")},
                {QStringLiteral("Model"), laptop ? QStringLiteral("Latitude D620") : QStringLiteral("OptiPlex GX620")},
                {QStringLiteral("TotalPhysicalMemory"), QString::number(quint64(memoryMb) * 1048576u)},
                {QStringLiteral("UserName"), loggedOn.isEmpty() ? QString()
                                                                : (defaultDomain.isEmpty() ? name : defaultDomain) +
                                                                      u'\\' + loggedOn.section(u'\\', -1)}});
        one("Win32_DesktopMonitor",
            QJsonObject{{QStringLiteral("Name"),
                         laptop ? QStringLiteral("Default Monitor") : QStringLiteral("Plug and Play Monitor")},
                        {QStringLiteral("MonitorType"),
                         laptop ? QStringLiteral("Default Monitor") : QStringLiteral("Plug and Play Monitor")},
                        {QStringLiteral("MonitorManufacturer"), QStringLiteral("Dell")},
                        {QStringLiteral("ScreenWidth"), laptop ? 1280 : 1024},
                        {QStringLiteral("ScreenHeight"), laptop ? 800 : 768}});
        QJsonArray banks;
        // 1024 MB or more is split over two equal modules, so 1536 MB gives two DIMMs of 768 MB;
        // less stays in one module.
        const int modules = memoryMb >= 1024 ? 2 : 1;
        for (int b = 0; b < modules; ++b) {
            banks.append(
                QJsonObject{{QStringLiteral("BankLabel"), QStringLiteral("DIMM_%1").arg(b + 1)},
                            {QStringLiteral("Capacity"), QString::number(quint64(memoryMb / modules) * 1048576u)},
                            {QStringLiteral("DeviceLocator"), QStringLiteral("DIMM_%1").arg(b + 1)}});
        }
        wmi.insert(QStringLiteral("Win32_PhysicalMemory"), banks);
        // Puts colons between hex pairs, so AABBCCDDEEFF becomes AA:BB:CC:DD:EE:FF; only the first
        // twelve characters are read.
        QString colonMac;
        for (int i = 0; i < 12; i += 2)
            colonMac += (i ? QStringLiteral(":") : QString()) + mac.mid(i, 2);
        QJsonArray adapters;
        adapters.append(QJsonObject{{QStringLiteral("Description"), QStringLiteral("WAN Miniport (IP)")},
                                    {QStringLiteral("IPEnabled"), false}});
        // The IP-enabled adapter reports the machine's address, which is empty when the entry has
        // none.
        adapters.append(
            QJsonObject{{QStringLiteral("Description"), QStringLiteral("Intel(R) PRO/1000 MT Network Connection")},
                        {QStringLiteral("IPEnabled"), true},
                        {QStringLiteral("MACAddress"), colonMac},
                        {QStringLiteral("IPAddress"), QJsonArray{m.value(QLatin1StringView("address")).toString()}}});
        wmi.insert(QStringLiteral("Win32_NetworkAdapterConfiguration"), adapters);
        // The adapters themselves: the machine list takes the MAC address of the Ethernet one.
        wmi.insert(
            QStringLiteral("Win32_NetworkAdapter"),
            QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("WAN Miniport (IP)")},
                                   {QStringLiteral("AdapterType"), QStringLiteral("Wide Area Network (WAN)")},
                                   {QStringLiteral("MACAddress"), QStringLiteral("50:50:54:50:30:30")}},
                       QJsonObject{{QStringLiteral("Name"), QStringLiteral("Intel(R) PRO/1000 MT Network Connection")},
                                   {QStringLiteral("AdapterType"), QStringLiteral("Ethernet 802.3")},
                                   {QStringLiteral("MACAddress"), colonMac}}});
        // Version joins version and build, e.g. 5.1.2600 for XP; CSDVersion takes the table's
        // service pack.
        one("Win32_OperatingSystem",
            QJsonObject{{QStringLiteral("Caption"), QString::fromLatin1(os.ProductName)},
                        {QStringLiteral("Version"),
                         QStringLiteral("%1.%2").arg(QString::fromLatin1(os.Version), QString::fromLatin1(os.Build))},
                        {QStringLiteral("CSDVersion"), QString::fromLatin1(os.ServicePack)}});
        // Defaults to 2400 on Vista and 1800 elsewhere; NT 4 has no WMI, so this matches the
        // registry default.
        one("Win32_Processor", QJsonObject{{QStringLiteral("Name"), QStringLiteral("Intel(R) Pentium(R) 4 CPU")},
                                           {QStringLiteral("MaxClockSpeed"),
                                            m.value(QLatin1StringView("cpuMhz")).toInt(IsVista(os) ? 2400 : 1800)}});
        j.insert(QStringLiteral("wmi"), wmi);
    }
    QJsonArray openFiles = m.value(QLatin1StringView("openFiles")).toArray();
    // Without an "openFiles" key a full machine reports the page file open; an explicit empty
    // array, or light mode, reports none.
    if (!m.contains(QLatin1StringView("openFiles")) && !Light)
        openFiles.append(QStringLiteral("C:\\pagefile.sys"));
    if (!openFiles.isEmpty())
        j.insert(QStringLiteral("openFiles"), openFiles);
    if (m.contains(QLatin1StringView("faults")))
        j.insert(QStringLiteral("faults"), m.value(QLatin1StringView("faults")));

    // Light mode writes compact JSON to keep large networks small.
    if (!WriteFileBytes(machineFolder + QStringLiteral("/machine.json"),
                        QJsonDocument(j).toJson(Light ? QJsonDocument::Compact : QJsonDocument::Indented), error))
        return false;

    TRegHive hklm(THiveKind::Machine, QStringLiteral("HKEY_LOCAL_MACHINE"),
                  machineFolder + QStringLiteral("/HKLM.reg"));
    // NT 4's own regedit wrote REGEDIT4 files; keep one machine of that kind in the old dialect.
    if (IsNT4(os))
        hklm.SetFormat(TRegFileDialect::Regedit4, TRegFileEncoding::Ansi, true);
    else
        hklm.SetFormat(TRegFileDialect::Version5, TRegFileEncoding::Utf8, false);
    // Profiles are resolved before this call because FillHklm writes their ProfileList and
    // installer entries.
    FillHklm(hklm, m, os, name, profiles, machineSid);
    if (!hklm.Save(error))
        return false;

    // Light machines stop here, with no drive files and no profile hives.
    if (Light)
        return true;
    // The drive: system folder, program folders, profiles.
    if (!WriteFileBytes(NativeOf(machineFolder, systemRoot + QStringLiteral("\\system32\\services.exe")), "MZ",
                        error) ||
        !WriteFileBytes(NativeOf(machineFolder, QStringLiteral("C:\\pagefile.sys")), QByteArray(), error))
        return false;
    // Systems other than NT 4 get the Tasks folder that their HKLM names.
    if (!IsNT4(os) && !WriteFileBytes(NativeOf(machineFolder, systemRoot + QStringLiteral("\\Tasks\\desktop.ini")),
                                      "[.ShellClassInfo]\r\n", error))
        return false;
    for (const QJsonValue& v : m.value(QLatin1StringView("apps")).toArray()) {
        const TApp* app = nullptr;
        for (const TApp& a : kApps) {
            if (v.toString().compare(QLatin1StringView(a.Key), Qt::CaseInsensitive) == 0)
                app = &a;
        }
        const QString folder =
            QStringLiteral("C:\\Program Files\\") + (app ? QString::fromLatin1(app->Folder) : v.toString());
        // Each app's folder gets a readme.txt holding its display name, or the unknown app's own
        // name, followed by CR LF.
        if (!WriteFileBytes(NativeOf(machineFolder, folder + QStringLiteral("\\readme.txt")),
                            (app ? QByteArray(app->DisplayName) : v.toString().toUtf8()) + "\r\n", error))
            return false;
    }
    // Empty on Vista, whose common folder paths are already absolute.
    const QString allUsers = IsVista(os) ? QString() : profilesRoot + QStringLiteral("\\All Users");
    for (const TShellFolder& f : kCommonFolders) {
        const QString rel = QString::fromLatin1(FolderFor(f, os));
        if (rel.isEmpty())
            continue;
        const QString path = IsVista(os) ? rel : allUsers + u'\\' + rel;
        if (!WriteFileBytes(NativeOf(machineFolder, path + QStringLiteral("\\desktop.ini")), "[.ShellClassInfo]\r\n",
                            error))
            return false;
    }
    // Each resolved profile is written; only the logged-on one gets the volatile environment.
    for (const TUser& u : profiles) {
        const bool isLoggedOn = loggedOn.section(u'\\', -1).compare(u.Name, Qt::CaseInsensitive) == 0;
        if (!WriteProfile(machineFolder, os, u, profilesRoot + u'\\' + (u.Folder.isEmpty() ? u.Name : u.Folder),
                          isLoggedOn, name, error))
            return false;
    }
    return true;
}

// Reads the domains, prepares the folder, writes network.json, then writes every machine.
// ReadDomains must run first because everything after it reads Domains.
bool TGenerator::Run(QString* error) {
    ReadDomains();
    QDir root(Folder);
    // mkpath(".") creates Folder together with any missing parents.
    if (!root.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(Folder);
        return false;
    }
    // Replace what an earlier run wrote, and nothing else of the folder.
    QDir(Folder + QStringLiteral("/machines")).removeRecursively();
    // network.json is written before any machine folder, from Domains alone.
    if (!WriteFileBytes(Folder + QStringLiteral("/network.json"), QJsonDocument(NetworkJson()).toJson(), error))
        return false;

    const QJsonArray machines = Desc.value(QLatin1StringView("machines")).toArray();
    // Machines are written by index through RunInParallel, with 32 passed along. The callback
    // returns the error text, or a generic message naming the index, and an empty string on
    // success; a non-empty result fails the whole run.
    const QString failure = simnet::RunInParallel(std::size_t(machines.size()), 32, [&](std::size_t i) {
        QString why;
        if (!WriteMachine(machines.at(qsizetype(i)).toObject(), &why))
            return why.isEmpty() ? QStringLiteral("cannot write machine %1").arg(i) : why;
        return QString();
    });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

} // namespace

// Builds one generator for this call and runs it; error receives the failure text.
bool GenerateNetwork(const QJsonObject& description, const QString& folder, QString* error) {
    TGenerator generator(description, folder);
    return generator.Run(error);
}

bool GenerateNetworkFromFile(const QString& descriptionFile, const QString& folder, QString* error) {
    // Read to its end: a read that fails part way is an error, not a shorter description.
    QFile f;
    QByteArray json;
    QString why;
    // Opening and reading fail alike with "file: reason". The read passes its label and a size of
    // 64 << 20 bytes, 64 MiB, to ReadToEnd.
    if (!OpenForReading(f, descriptionFile, &why) ||
        !ReadToEnd(f, descriptionFile, {"network description file", qint64(64) << 20}, json, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(descriptionFile, why);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Anything but a JSON object, including valid JSON that is an array, is rejected with the
    // parser's message.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(descriptionFile, parseError.errorString());
        return false;
    }
    return GenerateNetwork(doc.object(), folder, error);
}

// Builds a description of count machines named WS00000 upward, over eight domains DOM0 to DOM7 and
// one workgroup, with seed 7. Light mode makes a plain network; the full mode adds an
// administrators' workstation, one controller per domain, trusts and injected faults.
QJsonObject LargeNetworkDescription(int count, TLargeNetwork kind) {
    // Machines take their system from i mod 7, so three of every seven are XP; i = 4 is Vista and
    // i = 6 is NT 4.
    static const char* osKeys[] = {"xp", "xp", "xp", "2000", "vista", "2003", "nt4"};
    const int domainCount = 8;
    const bool light = kind == TLargeNetwork::Light;
    QJsonObject d;
    d.insert(QStringLiteral("seed"), 7);
    d.insert(QStringLiteral("light"), light);
    d.insert(QStringLiteral("localMachine"), QStringLiteral("WS00000"));
    d.insert(QStringLiteral("logon"), QJsonObject{{QStringLiteral("domain"), QStringLiteral("DOM0")},
                                                  {QStringLiteral("user"), QStringLiteral("netadmin")},
                                                  {QStringLiteral("password"), QStringLiteral("Adm1n!")}});
    QJsonArray domainNames;
    QJsonArray domains;
    for (int i = 0; i < domainCount; ++i) {
        const QString n = QStringLiteral("DOM%1").arg(i);
        domainNames.append(n);
        // Each domain lists netadmin first, then user0 to user19, so ReadDomains gives netadmin
        // RID 1100 and userN RID 1101 + N.
        QJsonArray users{QJsonObject{{QStringLiteral("name"), QStringLiteral("netadmin")},
                                     {QStringLiteral("password"), QStringLiteral("Adm1n!")},
                                     {QStringLiteral("admin"), true}}};
        for (int u = 0; u < 20; ++u)
            users.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("user%1").arg(u)},
                                     {QStringLiteral("password"), QStringLiteral("pw%1").arg(u)}});
        QJsonObject domain{{QStringLiteral("name"), n},
                           {QStringLiteral("kind"), QStringLiteral("domain")},
                           {QStringLiteral("dnsName"), n.toLower() + QStringLiteral(".example")},
                           {QStringLiteral("users"), users}};
        // The program's domain is trusted by the others, as an administrators' domain is.
        if (!light && i > 0)
            domain.insert(QStringLiteral("trusts"), QJsonArray{QStringLiteral("DOM0")});
        domains.append(domain);
    }
    // WORKGROUP is listed among the provider's domains and in network.json like the others.
    domainNames.append(QStringLiteral("WORKGROUP"));
    domains.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("WORKGROUP")},
                               {QStringLiteral("kind"), QStringLiteral("workgroup")}});
    d.insert(QStringLiteral("providers"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Microsoft Windows Network")},
                                    {QStringLiteral("domains"), domainNames}}});
    d.insert(QStringLiteral("domains"), domains);
    QJsonArray machines;
    for (int i = 0; i < count; ++i) {
        QJsonObject m;
        const QString user = QStringLiteral("user%1").arg(i % 20);
        // Every fiftieth machine (i = 49, 99, ...) is a workgroup machine; the rest go to DOM(i
        // mod 8).
        const bool workgroup = i % 50 == 49;
        m.insert(QStringLiteral("name"), QStringLiteral("WS%1").arg(i, 5, 10, QLatin1Char('0')));
        if (workgroup)
            m.insert(QStringLiteral("workgroup"), QStringLiteral("WORKGROUP"));
        else
            m.insert(QStringLiteral("domain"), QStringLiteral("DOM%1").arg(i % domainCount));
        // Encodes i in the last three octets: i = 300 gives 10.0.1.44.
        m.insert(QStringLiteral("address"),
                 QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256));
        // Every tenth machine (i = 9, 19, ...) is offline.
        m.insert(QStringLiteral("online"), i % 10 != 9);
        m.insert(QStringLiteral("apps"), QJsonArray{QStringLiteral("office"), QStringLiteral("acrobat")});
        // In light mode the first eight machines are controllers that keep their cycled system.
        // Each machine has one profile, user(i mod 20), logged on for every third machine.
        if (light) {
            if (i < domainCount)
                m.insert(QStringLiteral("role"), QStringLiteral("dc"));
            m.insert(QStringLiteral("os"), QString::fromLatin1(osKeys[i % 7]));
            m.insert(QStringLiteral("profiles"), QJsonArray{user});
            if (i % 3 == 0)
                m.insert(QStringLiteral("loggedOn"), user);
            machines.append(m);
            continue;
        }
        if (i == 0) {
            // The administrators' workstation the program runs on, its logon's profile loaded: the program's
            // settings live in that profile.
            m.insert(QStringLiteral("os"), QStringLiteral("xp"));
            m.insert(QStringLiteral("online"), true);
            m.insert(QStringLiteral("description"), QStringLiteral("IT administration workstation"));
            m.insert(QStringLiteral("profiles"), QJsonArray{QStringLiteral("netadmin")});
            m.insert(QStringLiteral("loggedOn"), QStringLiteral("netadmin"));
            machines.append(m);
            continue;
        }
        m.insert(QStringLiteral("os"), QString::fromLatin1(osKeys[i % 7]));
        // Machines 1 to 8 become controllers of DOM(i mod 8), so i = 8 serves DOM0 and 1 to 7
        // serve DOM1 to DOM7; all run 2003 and keep netadmin's profile.
        if (i <= domainCount && !workgroup) {
            // One controller for each domain (WS00008 for the program's own), its administrator's profile kept.
            m.insert(QStringLiteral("role"), QStringLiteral("dc"));
            m.insert(QStringLiteral("os"), QStringLiteral("2003"));
            m.insert(QStringLiteral("online"), true);
            m.insert(QStringLiteral("profiles"), QJsonArray{QStringLiteral("netadmin")});
        } else if (workgroup) {
            // A home machine whose owner made the administrators' account a local administrator.
            m.insert(QStringLiteral("localUsers"),
                     QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Owner")},
                                            {QStringLiteral("password"), QStringLiteral("Home!Pc")},
                                            {QStringLiteral("admin"), true}},
                                QJsonObject{{QStringLiteral("name"), QStringLiteral("netadmin")},
                                            {QStringLiteral("password"), QStringLiteral("Adm1n!")},
                                            {QStringLiteral("admin"), true}}});
            m.insert(QStringLiteral("profiles"), QJsonArray{QStringLiteral("Owner")});
            m.insert(QStringLiteral("loggedOn"), QStringLiteral("Owner"));
        } else {
            // One or two users' profiles; mostly the first is logged on, else it was the last one to be.
            QJsonArray profiles{user};
            // Machines with i mod 4 == 1 get a second profile, user((i + 7) mod 20), so i = 9 has
            // user9 and user16. When i mod 5 == 4 the first user is only the last user, not logged
            // on.
            if (i % 4 == 1)
                profiles.append(QStringLiteral("user%1").arg((i + 7) % 20));
            m.insert(QStringLiteral("profiles"), profiles);
            m.insert(i % 5 == 4 ? QStringLiteral("lastUser") : QStringLiteral("loggedOn"), user);
        }
        // Every domain machine, controllers included, makes DOM0's Domain Admins local
        // administrators; workgroup machines rely on their local netadmin account.
        if (!workgroup)
            m.insert(QStringLiteral("admins"), QJsonArray{QStringLiteral("DOM0\\Domain Admins")});
        // Injected faults, as the demo network has them: a Remote Registry service that is stopped (the program
        // starts it) or disabled (it cannot), and a connection to the registry that is refused once.
        if (i > domainCount && i % 25 == 3)
            m.insert(QStringLiteral("remoteRegistry"), QStringLiteral("stopped"));
        // Faults begin after the controllers. i mod 25 == 3 (28, 53, ...) has Remote Registry
        // stopped, i mod 25 == 13 (13, 38, ...) has it disabled, and i mod 40 == 22 (22, 62, ...)
        // fails RegConnectRegistry once with code 1722.
        if (i > domainCount && i % 25 == 13)
            m.insert(QStringLiteral("remoteRegistry"), QStringLiteral("disabled"));
        if (i > domainCount && i % 40 == 22)
            m.insert(QStringLiteral("faults"),
                     QJsonObject{{QStringLiteral("RegConnectRegistry"),
                                  QJsonObject{{QStringLiteral("code"), 1722}, {QStringLiteral("count"), 1}}}});
        machines.append(m);
    }
    d.insert(QStringLiteral("machines"), machines);
    return d;
}

} // namespace netgen
