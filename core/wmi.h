#pragma once
// Hardware facts for the machine list: five items read through WMI on the target machine (BIOS serial
// number, monitor type, physical memory, the computer's vendor and model, the MAC address of its Ethernet
// adapter) and the processors read from the machine's registry.
//
// A WMI item that cannot be read is, for the texts, the failure text itself: "<WMI not available>",
// "<WMI " + the server's reason + ">" or "<Item not available>". Each failure is also recorded in the
// process-wide last-error slot; the machine-list forms hand out the failure of their own call (kept per
// thread), never what another thread recorded meanwhile.
//
// Every thread that calls these must have initialised COM (CoInitialize).
#include "core/log.h"
#include "platform/win/wmi.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

/// A variant that cannot be converted to the type asked for (Null to a text, a text to a number).
class EVariantTypeCastError : public Exception {
public:
    using Exception::Exception;
};

/// Walks an OLE collection (a WMI object set) through its IEnumVARIANT.
class TEnumVariant {
public:
    /// Attaches the collection unless the variant is empty.
    explicit TEnumVariant(const QVariant& collection = {});
    ~TEnumVariant();
    TEnumVariant(const TEnumVariant&) = delete;
    TEnumVariant& operator=(const TEnumVariant&) = delete;

    /// Releases any earlier enumerator and takes the collection's: the collection itself when it is one,
    /// else its _NewEnum member (read as a property, else called as a method). Raises Exception "Object does
    /// not support enumeration (IEnumVariant)" when there is none. Ends with Reset.
    void Attach(const QVariant& collection);
    /// Clears Item and fetches one element; true when one was delivered.
    bool Next(QVariant& item);
    /// Restarts the enumeration; a failure raises.
    void Reset();
    void Detach();
    bool Attached() const { return FEnum != nullptr; }

private:
    IUnknownPtr FEnum;
};

/// Connects to WMI on Machine (its leading "\\" removed; empty: the local computer) in "root\cimv2". User
/// empty is passed as Null; Password chr(2) as Null, chr(3) as an empty text, anything else unchanged.
/// False with "<WMI " + reason + ">" or "<WMI not available>" recorded.
bool WmiConnect(const QString& machine, const QString& user, const QString& password, QVariant& services);

/// Bytes rounded up to a multiple of 1,048,576.
std::uint64_t RoundUpToMegabyte(std::uint64_t bytes);

// Readers on a connection: false with "<Item not available>" recorded when the query finds no object.
// Errors of the query itself and of reading the found object's properties raise (EOleSysError, Exception).
bool GetBIOSSerialNumber(const QVariant& services, QString& serial);
bool GetMonitorType(const QVariant& services, QString& monitorType);
bool GetPhysicalMemory(const QVariant& services, std::uint64_t& bytes);
bool GetComputerSystemProduct(const QVariant& services, QString& product);
bool GetMACAddressWmi(const QVariant& services, QString& macAddress);

// With credentials: WmiConnect, then the reader.
bool GetBIOSSerialNumberAs(const QString& machine, const QString& user, const QString& password, QString& serial);
bool GetMonitorTypeAs(const QString& machine, const QString& user, const QString& password, QString& monitorType);
bool GetPhysicalMemoryAs(const QString& machine, const QString& user, const QString& password, std::uint64_t& bytes);
bool GetComputerSystemProductAs(const QString& machine, const QString& user, const QString& password, QString& product);
bool GetMACAddressWmiAs(const QString& machine, const QString& user, const QString& password, QString& macAddress);

// With empty credentials.
bool TryGetBIOSSerialNumber(const QString& machine, QString& serial);
bool TryGetMonitorType(const QString& machine, QString& monitorType);
bool TryGetPhysicalMemory(const QString& machine, std::uint64_t& bytes);
bool TryGetComputerSystemProduct(const QString& machine, QString& product);
bool TryGetMACAddressWmi(const QString& machine, QString& macAddress);

// For the machine list: the value, or the failure text of this call; memory 0 on failure.
QString GetBIOSSerialNumber(const QString& machine);
QString GetMonitorType(const QString& machine);
std::uint64_t GetPhysicalMemory(const QString& machine);
QString GetComputerSystemProduct(const QString& machine);
QString GetMACAddressWmi(const QString& machine);

/// The failure text the calling thread recorded since its last WmiConnect (empty when there was none).
QString LastWmiFailureText();
