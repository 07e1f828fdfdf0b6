/*
 * Reads hardware facts through WMI. WmiConnect creates a locator and calls ConnectServer with an
 * argument list shaped by the local Windows kind, and each reader then runs one query through
 * FirstObject, which walks the result set with TEnumVariant and keeps the first object.
 * VariantText and VariantInt64 convert the object's properties and raise EVariantTypeCastError for
 * types they cannot take. The readers are wrapped in layers: "As" forms connect with credentials
 * first, Try forms pass empty credentials, and the machine-list forms return either the value or
 * the failure text. Every failure passes through RecordWmiFailure into a thread_local text that
 * WmiConnect clears at its start.
 */
#include "core/wmi.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "platform/win/sysinfo.h"

#include <cmath>

namespace {

// Both texts double as values: the machine-list forms return them in place of the item they could
// not read.
const QString kWmiNotAvailable = QStringLiteral("<WMI not available>");
const QString kItemNotAvailable = QStringLiteral("<Item not available>");

// The failure of the calling thread's last WMI call. The process-wide slot gets it too, but another thread
// may overwrite that before the machine-list form reads it back.
thread_local QString tWmiFailure;

// Stores the text in the thread's slot and also reports it through ReportErrorText.
// LastWmiFailureText and TextForMachineList read only the thread's slot.
void RecordWmiFailure(const QString& text) {
    tWmiFailure = text;
    ReportErrorText(text);
}

// How ConnectServer is called depends on the local computer's Windows: older ones know only four arguments,
// newer ones take the locale, authority and security flags too, and any other takes no credentials at all.
enum class TConnectForm { ServerOnly, WithCredentials, WithSecurityFlags };

// Picks the shape of the ConnectServer argument list that WmiConnect builds. Any kind not listed
// here falls to ServerOnly, which passes only the server and the namespace.
TConnectForm LocalConnectForm() {
    switch (GetOSKind()) {
    case osNT4:
    case os2000:
        return TConnectForm::WithCredentials;
    case osXP:
    case os2003:
    case osVista: // every NT 6 system
        return TConnectForm::WithSecurityFlags;
    default:
        return TConnectForm::ServerOnly;
    }
}

// Names a variant's type for cast error messages. The order of the checks matters: an invalid
// variant is "Empty" before anything else, and Null and objects are caught before the generic
// metatype name is used.
QString VariantTypeName(const QVariant& value) {
    if (!value.isValid())
        return QStringLiteral("Empty");
    if (IsOleNull(value))
        return QStringLiteral("Null");
    if (OleObject(value))
        return QStringLiteral("Dispatch");
    if (value.metaType().id() == QMetaType::QVariantList)
        return QStringLiteral("Array Variant");
    return QString::fromLatin1(value.metaType().name());
}

[[noreturn]] void CastError(const QVariant& value, const char* type) {
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(VariantTypeName(value), QLatin1StringView(type)));
}

// A property as text, the way a variant is assigned to a string: Empty is "", Null or an object raises.
QString VariantText(const QVariant& value) {
    if (!value.isValid())
        return {};
    // Null, objects and arrays cannot become text and raise. An invalid (Empty) variant has
    // already returned "" above.
    if (IsOleNull(value) || OleObject(value) || value.metaType().id() == QMetaType::QVariantList)
        CastError(value, "String");
    // Booleans become "True" or "False" rather than QVariant's own "true" or "false".
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

// A property as a whole number: numbers as themselves (rounded), texts when they hold one (WMI hands out
// 64-bit properties as texts); anything else raises.
qint64 VariantInt64(const QVariant& value, const char* type) {
    if (!value.isValid())
        return 0;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // True becomes -1, the OLE convention for a true boolean, and false becomes 0.
        return value.toBool() ? -1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        // Only what a 64-bit integer holds; anything larger cannot be converted.
        const double number = std::nearbyint(value.toDouble());
        // The bounds are those of qint64; the upper one is exclusive. Rounding uses the current
        // rounding mode, so under the default mode 2.5 gives 2 and 3.5 gives 4.
        if (number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return qint64(number);
        break;
    }
    case QMetaType::QString: {
        bool ok = false;
        // Surrounding blanks are ignored: " 4294967296 " gives 4294967296. Text that is not a
        // whole number falls through to CastError.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
        break;
    }
    default:
        break;
    }
    // Reached only by unconvertible values. CastError never returns, so no return statement
    // follows.
    CastError(value, type);
}

QVariant Property(const QVariant& object, const char* name) {
    return OleGetProperty(object, QString::fromLatin1(name));
}

// Runs the query and takes its first object; none: "<Item not available>".
bool FirstObject(const QVariant& services, const QString& query, QVariant& object) {
    // Only the first object of the result set is read; any further objects are ignored.
    const QVariant set = OleInvoke(services, QStringLiteral("ExecQuery"), {query});
    TEnumVariant objects(set);
    if (objects.Next(object))
        return true;
    RecordWmiFailure(kItemNotAvailable);
    return false;
}

template <typename TValue, typename TReader>
bool ConnectAndRead(const QString& machine, const QString& user, const QString& password, TValue& value,
                    TReader reader) {
    QVariant services;
    // The reader runs only when the connection succeeded. An exception raised by the reader passes
    // on to the caller.
    return WmiConnect(machine, user, password, services) && reader(services, value);
}

// The machine-list form: the value, or this very call's failure text.
template <typename TReader> QString TextForMachineList(const QString& machine, TReader reader) {
    // Clears any failure left by an earlier call on this thread, so an empty result here can only
    // come from this call.
    tWmiFailure.clear();
    QString value;
    if (ConnectAndRead(machine, QString(), QString(), value, reader))
        return value;
    // On failure this holds what WmiConnect or FirstObject recorded during this call.
    return tWmiFailure;
}

} // namespace

// ---- TEnumVariant -------------------------------------------------------------------------------

TEnumVariant::TEnumVariant(const QVariant& collection) {
    // An empty variant leaves the object detached, and Next then returns false without touching
    // COM.
    if (collection.isValid())
        Attach(collection);
}

TEnumVariant::~TEnumVariant() = default;

void TEnumVariant::Attach(const QVariant& collection) {
    // Detaching first means that a failed Attach, which raises below, leaves the object detached
    // rather than holding the previous enumerator.
    Detach();
    IUnknownPtr found;
    // First tries to use the object itself as an enumerator. Only when that fails does it ask for
    // IDispatch and the _NewEnum member.
    if (IUnknownPtr object = OleObject(collection)) {
        if (FAILED(object->QueryInterface(IID_IEnumVARIANT, found))) {
            IUnknownPtr dispatch;
            if (SUCCEEDED(object->QueryInterface(IID_IDispatch, dispatch))) {
                QVariant enumerator;
                try {
                    enumerator = OleInvokeId(collection, DISPID_NEWENUM, DISPATCH_PROPERTYGET);
                } catch (...) {
                    // Some collections give their enumerator as a method only.
                    LogTrace(ExceptionText(), QStringLiteral("TEnumVariant.Attach"),
                             QStringLiteral("DISPATCH_PROPERTYGET"));
                    try {
                        enumerator = OleInvokeId(collection, DISPID_NEWENUM, DISPATCH_METHOD);
                    } catch (...) {
                        // The collection cannot be enumerated, which is raised below.
                        LogTrace(ExceptionText(), QStringLiteral("TEnumVariant.Attach"),
                                 QStringLiteral("DISPATCH_METHOD"));
                    }
                }
                // If the returned object does not give IEnumVARIANT, found stays empty and the
                // exception below is raised.
                if (IUnknownPtr result = OleObject(enumerator))
                    result->QueryInterface(IID_IEnumVARIANT, found);
            }
        }
    }
    if (!found)
        throw Exception(QStringLiteral("Object does not support enumeration (IEnumVariant)"));
    FEnum = found;
    Reset();
}

bool TEnumVariant::Next(QVariant& item) {
    // The item is cleared first, so on any false return it is an empty variant.
    item = QVariant();
    if (!FEnum)
        return false;
    ULONG fetched = 0;
    const HRESULT hr = dynamic_cast<IEnumVARIANT&>(*FEnum).Next(1, &item, &fetched);
    // Only S_OK with exactly one fetched element counts as delivered; any other result, such as
    // the end of the set, gives false.
    return hr == S_OK && fetched == 1;
}

void TEnumVariant::Reset() {
    // Resetting a detached object does nothing.
    if (!FEnum)
        return;
    const HRESULT hr = dynamic_cast<IEnumVARIANT&>(*FEnum).Reset();
    if (FAILED(hr))
        throw EOleSysError(hr, QStringLiteral("Unable to reset the enumeration"));
}

void TEnumVariant::Detach() {
    FEnum.reset();
}

// ---- connection ---------------------------------------------------------------------------------

bool WmiConnect(const QString& machine, const QString& user, const QString& password, QVariant& services) {
    services = QVariant();
    tWmiFailure.clear();
    try {
        const TConnectForm form = LocalConnectForm();
        const QVariant locator = CreateOleObject(QStringLiteral("WbemScripting.SWbemLocator"));
        const QString server = ExcludeUncPrefix(machine);
        const QString nameSpace = QStringLiteral("root\\cimv2");
        // An empty user is passed as Null, not as an empty text.
        const QVariant userArg = user.isEmpty() ? OleNull() : QVariant(user);
        QVariant passwordArg = password;
        // These two one-character passwords select the argument the server receives: chr(2) sends
        // Null, chr(3) sends an empty text, and any other password is sent unchanged.
        if (password == QString(QChar(2)))
            passwordArg = OleNull();
        else if (password == QString(QChar(3)))
            passwordArg = QString();
        // Server and namespace are always sent; the two longer forms add the credentials, and the
        // security form also adds two Nulls and the wait flag.
        QVariantList args{server, nameSpace};
        if (form == TConnectForm::WithCredentials)
            args << userArg << passwordArg;
        else if (form == TConnectForm::WithSecurityFlags)
            args << userArg << passwordArg << OleNull() << OleNull() << wbemConnectFlagUseMaxWait;
        services = OleInvoke(locator, QStringLiteral("ConnectServer"), args);
        return true;
    } catch (const EOleException& e) {
        // The server's own description is wrapped, for example "<WMI Access denied>".
        RecordWmiFailure(QStringLiteral("<WMI ") + e.Description() + u'>');
    } catch (...) {
        RecordWmiFailure(kWmiNotAvailable);
    }
    return false;
}

std::uint64_t RoundUpToMegabyte(std::uint64_t bytes) {
    constexpr std::uint64_t megabyte = 1048576;
    // 1048577 bytes gives 2097152, an exact multiple is returned unchanged, and 0 stays 0.
    return bytes % megabyte == 0 ? bytes : (bytes / megabyte + 1) * megabyte;
}

// ---- readers on a connection --------------------------------------------------------------------

bool GetBIOSSerialNumber(const QVariant& services, QString& serial) {
    QVariant bios;
    if (!FirstObject(services, QStringLiteral("Select * from Win32_BIOS where PrimaryBIOS = true"), bios))
        return false;
    // The serial is kept to at most 80 characters. Null here still raises, because it is read
    // before the try block below.
    serial = VariantText(Property(bios, "SerialNumber")).left(80);
    // The BIOS's other facts go to the trace only: a BIOS that leaves them out (Null) must not cost the
    // serial number that was read.
    try {
        // Only cast and OLE system errors are swallowed here; any other exception still leaves the
        // function.
        LogTrace(QStringLiteral("BIOS"),
                 QStringLiteral("%1, %2, %3, %4")
                     .arg(VariantText(Property(bios, "Name")), VariantText(Property(bios, "Manufacturer")),
                          VariantText(Property(bios, "Version")), VariantText(Property(bios, "SMBIOSBIOSVersion"))),
                 QStringLiteral("SMBIOS %1.%2")
                     .arg(VariantInt64(Property(bios, "SMBIOSMajorVersion"), "Integer"))
                     .arg(VariantInt64(Property(bios, "SMBIOSMinorVersion"), "Integer")));
    } catch (const EVariantTypeCastError&) {
    } catch (const EOleSysError&) {
    }
    return true;
}

bool GetMonitorType(const QVariant& services, QString& monitorType) {
    QVariant monitor;
    if (!FirstObject(services, QStringLiteral("Select * from Win32_DesktopMonitor"), monitor))
        return false;
    monitorType = VariantText(Property(monitor, "MonitorType"));
    return true;
}

bool GetPhysicalMemory(const QVariant& services, std::uint64_t& bytes) {
    QVariant system;
    if (!FirstObject(services, QStringLiteral("Select * from Win32_ComputerSystem"), system))
        return false;
    // The signed value read from the property is reinterpreted as unsigned before it is rounded
    // up.
    bytes = RoundUpToMegabyte(std::uint64_t(VariantInt64(Property(system, "TotalPhysicalMemory"), "Int64")));
    return true;
}

bool GetComputerSystemProduct(const QVariant& services, QString& product) {
    QVariant object;
    if (!FirstObject(services, QStringLiteral("Select * from Win32_ComputerSystemProduct"), object))
        return false;
    const QString vendor = VariantText(Property(object, "Vendor"));
    const QString name = VariantText(Property(object, "Name"));
    // A vendor that is not blank is trimmed and joined with a space: " Acme " and "X1" give "Acme
    // X1". A blank vendor is put in front of the name as it stands.
    product = (vendor.trimmed().isEmpty() ? vendor : vendor.trimmed() + u' ') + name;
    return true;
}

bool GetMACAddressWmi(const QVariant& services, QString& macAddress) {
    QVariant adapter;
    if (!FirstObject(services,
                     QStringLiteral("SELECT * FROM Win32_NetworkAdapter WHERE AdapterType = 'Ethernet 802.3' "),
                     adapter))
        return false;
    macAddress = VariantText(Property(adapter, "MACAddress"));
    return true;
}

// ---- with credentials ---------------------------------------------------------------------------

bool GetBIOSSerialNumberAs(const QString& machine, const QString& user, const QString& password, QString& serial) {
    // Each lambda picks the connection overload of the reader by its signature, which the bare
    // overloaded name cannot do as a template argument.
    return ConnectAndRead(machine, user, password, serial,
                          [](const QVariant& s, QString& v) { return GetBIOSSerialNumber(s, v); });
}

bool GetMonitorTypeAs(const QString& machine, const QString& user, const QString& password, QString& monitorType) {
    return ConnectAndRead(machine, user, password, monitorType,
                          [](const QVariant& s, QString& v) { return GetMonitorType(s, v); });
}

bool GetPhysicalMemoryAs(const QString& machine, const QString& user, const QString& password, std::uint64_t& bytes) {
    return ConnectAndRead(machine, user, password, bytes,
                          [](const QVariant& s, std::uint64_t& v) { return GetPhysicalMemory(s, v); });
}

bool GetComputerSystemProductAs(const QString& machine, const QString& user, const QString& password,
                                QString& product) {
    return ConnectAndRead(machine, user, password, product,
                          [](const QVariant& s, QString& v) { return GetComputerSystemProduct(s, v); });
}

bool GetMACAddressWmiAs(const QString& machine, const QString& user, const QString& password, QString& macAddress) {
    return ConnectAndRead(machine, user, password, macAddress,
                          [](const QVariant& s, QString& v) { return GetMACAddressWmi(s, v); });
}

// ---- with empty credentials ---------------------------------------------------------------------

bool TryGetBIOSSerialNumber(const QString& machine, QString& serial) {
    // Passes an empty user, which becomes Null, and an empty password, which is sent unchanged.
    return GetBIOSSerialNumberAs(machine, QString(), QString(), serial);
}

bool TryGetMonitorType(const QString& machine, QString& monitorType) {
    return GetMonitorTypeAs(machine, QString(), QString(), monitorType);
}

bool TryGetPhysicalMemory(const QString& machine, std::uint64_t& bytes) {
    return GetPhysicalMemoryAs(machine, QString(), QString(), bytes);
}

bool TryGetComputerSystemProduct(const QString& machine, QString& product) {
    return GetComputerSystemProductAs(machine, QString(), QString(), product);
}

bool TryGetMACAddressWmi(const QString& machine, QString& macAddress) {
    return GetMACAddressWmiAs(machine, QString(), QString(), macAddress);
}

// ---- for the machine list -----------------------------------------------------------------------

QString GetBIOSSerialNumber(const QString& machine) {
    return TextForMachineList(machine, [](const QVariant& s, QString& v) { return GetBIOSSerialNumber(s, v); });
}

QString GetMonitorType(const QString& machine) {
    return TextForMachineList(machine, [](const QVariant& s, QString& v) { return GetMonitorType(s, v); });
}

// Unlike the text forms, failure gives 0, and the failure text is left for LastWmiFailureText to
// read.
std::uint64_t GetPhysicalMemory(const QString& machine) {
    std::uint64_t bytes = 0;
    return TryGetPhysicalMemory(machine, bytes) ? bytes : 0;
}

QString GetComputerSystemProduct(const QString& machine) {
    return TextForMachineList(machine, [](const QVariant& s, QString& v) { return GetComputerSystemProduct(s, v); });
}

QString GetMACAddressWmi(const QString& machine) {
    return TextForMachineList(machine, [](const QVariant& s, QString& v) { return GetMACAddressWmi(s, v); });
}

// Reads only the calling thread's slot, so failures recorded by other threads never appear here.
QString LastWmiFailureText() {
    return tWmiFailure;
}
