#pragma once
// Late-bound OLE automation as the program drives WMI scripting: objects reached through IDispatch by member
// name, collections walked through IEnumVARIANT, and the WMI scripting objects themselves
// ("WbemScripting.SWbemLocator", its ConnectServer, the services' ExecQuery, the object set and its objects).
//
// Variants are QVariant: texts, numbers and Booleans as themselves, an object as an IUnknownPtr, VT_NULL as
// OleNull(), VT_EMPTY as an invalid QVariant.
//
// A late-bound call (OleInvoke, OleGetProperty, CreateOleObject) raises as the original platform's variant
// dispatch does: EOleException when the object reports an error with a description (DISP_E_EXCEPTION),
// EOleSysError for every other failure (no such member, class not registered, COM not initialised).
//
// WMI is answered by the simulated network: each machine's "wmi" object of machine.json holds its classes
// and their instances. On the machine:
//   - ConnectServer(server, namespace, user, password, locale, authority, flags): an empty server, "." or
//     "localhost" is the local computer; the namespace must be "root\cimv2" (empty: that one). Without a user
//     the program's logon connects; a user (DOMAIN\name, name@dns or name) must give the right password.
//     Either must be an administrator of the machine (E_ACCESSDENIED). An offline or unknown machine gives
//     "The RPC server is unavailable."; a user for the local computer WBEM_E_LOCAL_CREDENTIALS. A machine
//     without any WMI data has no WMI at all: the connection fails without a description (as when the
//     remote WMI service cannot be activated).
//   - the local computer without any WMI data has no WMI scripting: CreateOleObject of the locator fails
//     with REGDB_E_CLASSNOTREG.
//   - ExecQuery(query[, "WQL"]) takes "SELECT <* | prop, ...> FROM <class> [WHERE <prop> <op> <value>
//     [AND ...]]" with op = <> != < > <= >= and values 'text', "text", numbers, TRUE, FALSE, NULL; text is
//     compared without regard to case. A class that the machine's data does not hold has no instances,
//     unless it is no class of WMI at all (WBEM_E_INVALID_CLASS).
//   - an object's property is read by name without regard to case; a property of the class that the
//     instance does not hold, or that the query did not select, is Null.
//   - faults (machine.json or TSimNetwork::SetFault) "ConnectServer" and "ExecQuery" make those calls fail
//     with the fault's code (an HRESULT) and its text as the description; "SWbemLocator" on the local
//     computer makes the locator's creation fail.
// COM must be initialised on the calling thread (CoInitialize), as on Windows.
#include "platform/win/com.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <exception>
#include <memory>

using ULONG = std::uint32_t;
using DISPID = LONG;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;

constexpr HRESULT DISP_E_MEMBERNOTFOUND = HResult(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = HResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = HResult(0x80020006);
constexpr HRESULT DISP_E_EXCEPTION = HResult(0x80020009);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HResult(0x8002000E);
constexpr HRESULT CO_E_CLASSSTRING = HResult(0x800401F3);
constexpr HRESULT E_ACCESSDENIED = HResult(0x80070005);
constexpr HRESULT HRESULT_RPC_S_SERVER_UNAVAILABLE = HResult(0x800706BA);

constexpr HRESULT WBEM_E_FAILED = HResult(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = HResult(0x80041002);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = HResult(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = HResult(0x80041010);
constexpr HRESULT WBEM_E_INVALID_QUERY = HResult(0x80041017);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = HResult(0x80041018);
constexpr HRESULT WBEM_E_LOCAL_CREDENTIALS = HResult(0x80041064);

/// ConnectServer's security flag: wait at most two minutes for the connection.
constexpr LONG wbemConnectFlagUseMaxWait = 128;
/// ExecQuery's default flag.
constexpr LONG wbemFlagReturnImmediately = 16;

inline constexpr IID IID_IDispatch = GuidFromText("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_IEnumVARIANT = GuidFromText("{00020404-0000-0000-C000-000000000046}");

/// What an automation object tells about an error it reports with DISP_E_EXCEPTION.
struct EXCEPINFO {
    WORD wCode = 0;
    QString bstrSource;
    QString bstrDescription;
    HRESULT scode = S_OK;
};

class IUnknown;
using IUnknownPtr = std::shared_ptr<IUnknown>;

/// Base of every automation object; shared ownership stands for the reference count.
class IUnknown : public std::enable_shared_from_this<IUnknown> {
public:
    virtual ~IUnknown();
    /// The object as the interface asked for (IID_IUnknown, IID_IDispatch, IID_IEnumVARIANT), or
    /// E_NOINTERFACE with Object null.
    virtual HRESULT QueryInterface(const IID& interfaceId, IUnknownPtr& object);
};

class IDispatch : public virtual IUnknown {
public:
    virtual HRESULT GetIDsOfNames(const QString& name, DISPID& id) = 0;
    /// Calls a member: Flags DISPATCH_METHOD and/or DISPATCH_PROPERTYGET; on DISP_E_EXCEPTION the object
    /// has filled Exception.
    virtual HRESULT Invoke(DISPID id, WORD flags, const QVariantList& args, QVariant& result, EXCEPINFO& exception) = 0;
};

class IEnumVARIANT : public virtual IUnknown {
public:
    /// Fetches up to Count elements into Items; S_OK when all were delivered, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, QVariant* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

Q_DECLARE_METATYPE(IUnknownPtr)

/// Raised by a late-bound call that failed.
class EOleSysError : public std::exception {
public:
    EOleSysError(HRESULT code, const QString& message);
    HRESULT ErrorCode() const { return FCode; }
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    HRESULT FCode;
    QString FMessage;
    QByteArray FWhat;
};

/// Raised when the object itself reported the error, with its source and description.
class EOleException : public EOleSysError {
public:
    EOleException(const QString& description, HRESULT code, const QString& source);
    const QString& Source() const { return FSource; }
    const QString& Description() const { return Message(); }

private:
    QString FSource;
};

/// VT_NULL.
QVariant OleNull();
bool IsOleNull(const QVariant& value);
/// An object variant, and the object a variant holds (null when it holds none).
QVariant OleObjectVariant(const IUnknownPtr& object);
IUnknownPtr OleObject(const QVariant& value);

/// CreateOleObject of the original platform: the object of a ProgID ("WbemScripting.SWbemLocator").
/// Raises EOleSysError (CO_E_NOTINITIALIZED, CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG).
QVariant CreateOleObject(const QString& progId);
/// A late-bound call of a member by name, as a method or property (method-or-get, as variant dispatch does).
QVariant OleInvoke(const QVariant& object, const QString& member, const QVariantList& args = {});
/// Reads a property by name.
QVariant OleGetProperty(const QVariant& object, const QString& name);
/// Reads or calls a member by its DISPID (DISPID_NEWENUM) with the given flags.
QVariant OleInvokeId(const QVariant& object, DISPID id, WORD flags, const QVariantList& args = {});
