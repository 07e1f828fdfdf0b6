/*
 * Serves late-bound automation calls from simulated machines so that scripting-style WMI code runs
 * without real COM. CreateOleObject hands out a TWbemLocator, whose ConnectServer picks a machine
 * from the shared TSimNetwork and returns a TWbemServices bound to it. ExecQuery parses WQL with
 * TQueryParser, filters the machine's instances with Matches and wraps the survivors in a
 * TWbemObjectSet, whose _NewEnum yields TWbemEnum enumerators over TWbemObject instances. Objects
 * report errors by filling EXCEPINFO through Raise and returning DISP_E_EXCEPTION; Call turns that
 * into EOleException and any other failing HRESULT into EOleSysError.
 */
#include "platform/win/wmi.h"

#include "platform/simnet/simnet.h"

#include <QHash>
#include <QSet>
#include <iterator>
#include <optional>
#include <vector>

namespace {

using simnet::TSimMachine;
using simnet::TSimNetwork;

// ---- texts -------------------------------------------------------------------------------------

// The system message of a Win32 code carried in an HRESULT, without its line end; empty for other codes.
QString Win32Message(HRESULT code) {
    // Only facility-Win32 codes carry a system message; for WBEM, DISP and other facilities the
    // empty result lets callers fall back to their own texts.
    if (HRESULT_FACILITY(code) != FACILITY_WIN32)
        return {};
    // The system text ends in CR LF, which is dropped so callers can append their own ending.
    QString text = RawSystemMessage(HRESULT_CODE(code));
    if (text.endsWith(QLatin1StringView("\r\n")))
        text.chop(2);
    return text;
}

// What WMI scripting puts into its error descriptions: the message of the code with its line end turned
// into one blank, as scripts show them ("Access is denied. ").
QString WbemDescription(HRESULT code) {
    // WBEM codes have no system message of their own, so their texts are fixed here; each keeps
    // the trailing blank that scripting descriptions carry.
    switch (code) {
    case WBEM_E_FAILED:
        return QStringLiteral("Generic failure ");
    case WBEM_E_NOT_FOUND:
        return QStringLiteral("Not found ");
    case WBEM_E_INVALID_NAMESPACE:
        return QStringLiteral("Invalid namespace ");
    case WBEM_E_INVALID_CLASS:
        return QStringLiteral("Invalid class ");
    case WBEM_E_INVALID_QUERY:
        return QStringLiteral("Invalid query ");
    case WBEM_E_INVALID_QUERY_TYPE:
        return QStringLiteral("Invalid query language ");
    case WBEM_E_LOCAL_CREDENTIALS:
        return QStringLiteral("User credentials cannot be used for local connections ");
    default:
        break;
    }
    // For a Win32 code such as E_ACCESSDENIED the system message gets the blank after it; anything
    // unknown becomes "Unspecified error ".
    if (const QString text = Win32Message(code); !text.isEmpty())
        return text + u' ';
    return QStringLiteral("Unspecified error ");
}

// The messages of the failures that variant dispatch raises without a description of the object's own.
QString OleErrorText(HRESULT code) {
    // Unlike WbemDescription these texts have no trailing blank, because they become EOleSysError
    // messages rather than object descriptions.
    switch (code) {
    case CO_E_NOTINITIALIZED:
        return QStringLiteral("CoInitialize has not been called.");
    case REGDB_E_CLASSNOTREG:
        return QStringLiteral("Class not registered");
    case CO_E_CLASSSTRING:
        return QStringLiteral("Invalid class string");
    case E_NOINTERFACE:
        return QStringLiteral("No such interface supported");
    case DISP_E_UNKNOWNNAME:
        return QStringLiteral("Unknown name.");
    case DISP_E_MEMBERNOTFOUND:
        return QStringLiteral("Member not found.");
    case DISP_E_BADPARAMCOUNT:
        return QStringLiteral("Invalid number of parameters.");
    case DISP_E_TYPEMISMATCH:
        return QStringLiteral("Type mismatch.");
    default:
        break;
    }
    if (const QString text = Win32Message(code); !text.isEmpty())
        return text;
    return QStringLiteral("Unspecified error");
}

// Fills the object's error report and returns DISP_E_EXCEPTION, which Call turns into
// EOleException; an empty description takes the WBEM text of the code, so a fault without text
// still gets a message.
HRESULT Raise(EXCEPINFO& exception, const QString& source, HRESULT code, const QString& description = {}) {
    exception.wCode = 0;
    exception.scode = code;
    exception.bstrSource = source;
    exception.bstrDescription = description.isEmpty() ? WbemDescription(code) : description;
    return DISP_E_EXCEPTION;
}

// A missing position, VT_EMPTY (invalid QVariant) and VT_NULL all count as an argument left out.
bool ArgGiven(const QVariantList& args, int index) {
    return index < args.size() && args[index].isValid() && !IsOleNull(args[index]);
}

// Left-out arguments read as empty text, which the callers treat as "use the default".
QString ArgText(const QVariantList& args, int index) {
    return ArgGiven(args, index) ? args[index].toString() : QString();
}

// One entry of a fixed member table, mapping a name to the DISPID its Invoke expects.
struct TMemberName {
    const char* Name;
    DISPID Id;
};

// GetIDsOfNames of an object with a fixed set of members.
HRESULT MemberId(const QString& name, std::initializer_list<TMemberName> members, DISPID& id) {
    // Names match without regard to case, as automation names do; the first matching entry wins.
    for (const TMemberName& member : members) {
        if (name.compare(QLatin1StringView(member.Name), Qt::CaseInsensitive) == 0) {
            id = member.Id;
            return S_OK;
        }
    }
    // On failure id is still set, to DISPID_UNKNOWN, so the caller never reads a stale value.
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

// ---- the classes the program asks for ---------------------------------------------------------

// Properties of the WMI classes that a machine's data may leave out: reading them gives Null, and a query may
// name them. Any other class is known only from the data.
const QHash<QString, QStringList>& KnownClasses() {
    // Built once on first use; the keys are upper-cased so lookups must upper-case too, while the
    // property names keep their case for the schema.
    static const QHash<QString, QStringList> classes = [] {
        const QList<QPair<const char*, QStringList>> list = {
            {"Win32_BIOS",
             {"SerialNumber", "Name", "Manufacturer", "Version", "SMBIOSBIOSVersion", "SMBIOSMajorVersion",
              "SMBIOSMinorVersion", "PrimaryBIOS", "ReleaseDate"}},
            {"Win32_DesktopMonitor",
             {"MonitorType", "Name", "MonitorManufacturer", "ScreenWidth", "ScreenHeight", "DeviceID"}},
            {"Win32_ComputerSystem", {"TotalPhysicalMemory", "Name", "Domain", "Manufacturer", "Model", "UserName"}},
            {"Win32_ComputerSystemProduct", {"Vendor", "Name", "IdentifyingNumber", "UUID", "Version"}},
            {"Win32_NetworkAdapter",
             {"AdapterType", "MACAddress", "Name", "Description", "DeviceID", "NetConnectionStatus"}},
            {"Win32_NetworkAdapterConfiguration", {"Description", "IPEnabled", "MACAddress", "IPAddress"}},
            {"Win32_OperatingSystem", {"Caption", "Version", "CSDVersion", "BuildNumber"}},
            {"Win32_Processor", {"Name", "MaxClockSpeed", "Manufacturer", "DeviceID"}},
            {"Win32_PhysicalMemory", {"BankLabel", "Capacity", "DeviceLocator"}},
        };
        QHash<QString, QStringList> result;
        for (const auto& [name, properties] : list)
            result.insert(QString::fromLatin1(name).toUpper(), properties);
        return result;
    }();
    return classes;
}

// ---- the query language -----------------------------------------------------------------------

struct TCondition {
    // Property name as written in the query; matched against instance keys without regard to case.
    QString Property;
    // One of the operator texts that TQueryParser::Operator returns.
    QString Operator;
    QVariant Value; // text, double, bool or OleNull()
};

struct TQuery {
    QString ClassName;
    // Properties listed after SELECT in the order given; duplicates are kept.
    QStringList Properties; // empty: "*"
    std::vector<TCondition> Conditions;
};

// Recursive-descent reader for the WQL subset: it advances FPos through FText and returns nullopt
// on any syntax error, including trailing text.
class TQueryParser {
public:
    explicit TQueryParser(const QString& text) : FText(text) {}

    // Grammar: SELECT (* | name {, name}) FROM class [WHERE prop op value {AND prop op value}],
    // keywords in any case. Only AND joins conditions; OR or parentheses end in the trailing-text
    // check and fail.
    std::optional<TQuery> Parse() {
        TQuery query;
        if (!Keyword("SELECT"))
            return std::nullopt;
        if (Symbol(u"*")) {
            // every property
        } else {
            do {
                const QString name = Identifier();
                if (name.isEmpty())
                    return std::nullopt;
                query.Properties.append(name);
            } while (Symbol(u","));
        }
        if (!Keyword("FROM"))
            return std::nullopt;
        query.ClassName = Identifier();
        if (query.ClassName.isEmpty())
            return std::nullopt;
        if (Keyword("WHERE")) {
            do {
                TCondition condition;
                condition.Property = Identifier();
                if (condition.Property.isEmpty())
                    return std::nullopt;
                condition.Operator = Operator();
                if (condition.Operator.isEmpty())
                    return std::nullopt;
                std::optional<QVariant> value = Value();
                if (!value)
                    return std::nullopt;
                condition.Value = *value;
                query.Conditions.push_back(condition);
            } while (Keyword("AND"));
        }
        // Trailing blanks are allowed, but any other leftover text, such as "ORDER BY x", makes
        // the whole query invalid.
        SkipBlanks();
        if (FPos != FText.size())
            return std::nullopt;
        return query;
    }

private:
    // Every token reader calls this first, so blanks are allowed anywhere between tokens.
    void SkipBlanks() {
        while (FPos < FText.size() && FText[FPos].isSpace())
            ++FPos;
    }

    static bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // A name is a run of letters, digits and underscores that does not start with a digit; on
    // failure FPos is restored so the caller can try another reading.
    QString Identifier() {
        SkipBlanks();
        const qsizetype start = FPos;
        while (FPos < FText.size() && IsNameChar(FText[FPos]))
            ++FPos;
        // "1abc" is rejected as a whole here rather than read as a number; Value reads numbers
        // itself.
        if (FPos == start || FText[start].isDigit()) {
            FPos = start;
            return {};
        }
        return FText.mid(start, FPos - start);
    }

    // Matches a whole identifier only: "SELECTX" is one identifier and is not the keyword SELECT,
    // and a failed try leaves FPos unchanged.
    bool Keyword(const char* word) {
        const qsizetype save = FPos;
        if (Identifier().compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0)
            return true;
        FPos = save;
        return false;
    }

    // Plain prefix match after blanks; no check that a name does not follow, which suits
    // punctuation only.
    bool Symbol(QStringView symbol) {
        SkipBlanks();
        if (QStringView(FText).mid(FPos).startsWith(symbol)) {
            FPos += symbol.size();
            return true;
        }
        return false;
    }

    // Two-character operators are tried first, so "<=" is not read as "<" followed by a stray "=".
    QString Operator() {
        for (const char16_t* op : {u"<>", u"!=", u"<=", u">=", u"=", u"<", u">"}) {
            if (Symbol(QStringView(op)))
                return QString::fromUtf16(op);
        }
        return {};
    }

    // A value is a quoted text, TRUE, FALSE, NULL or a number; the result's type decides how
    // Matches compares.
    std::optional<QVariant> Value() {
        SkipBlanks();
        if (FPos >= FText.size())
            return std::nullopt;
        const QChar quote = FText[FPos];
        if (quote == u'\'' || quote == u'"') {
            QString text;
            for (++FPos; FPos < FText.size(); ++FPos) {
                // A backslash takes the next character literally, so 'O\'Brien' yields O'Brien; a
                // backslash as the last character is kept as text.
                if (FText[FPos] == u'\\' && FPos + 1 < FText.size()) {
                    text += FText[++FPos];
                } else if (FText[FPos] == quote) {
                    ++FPos;
                    return QVariant(text);
                } else {
                    text += FText[FPos];
                }
            }
            // Reaching the end without the closing quote makes the query invalid.
            return std::nullopt;
        }
        if (Keyword("TRUE"))
            return QVariant(true);
        if (Keyword("FALSE"))
            return QVariant(false);
        if (Keyword("NULL"))
            return OleNull();
        const qsizetype start = FPos;
        if (FText[FPos] == u'-' || FText[FPos] == u'+')
            ++FPos;
        while (FPos < FText.size() && (FText[FPos].isDigit() || FText[FPos] == u'.'))
            ++FPos;
        bool ok = false;
        const double number = FText.mid(start, FPos - start).toDouble(&ok);
        if (!ok) {
            FPos = start;
            return std::nullopt;
        }
        return QVariant(number);
    }

    const QString& FText;
    qsizetype FPos = 0;
};

// Instance keys come from machine data in any case, so the lookup walks the map comparing without
// case; an absent property reads as VT_NULL.
QVariant PropertyOf(const QVariantMap& instance, const QString& name) {
    for (auto it = instance.constBegin(); it != instance.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return OleNull();
}

// Only real numeric variant types count; numbers stored as text do not.
bool IsNumber(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Turns a three-way order (negative, zero, positive) into the operator's result; anything not
// matched above is taken as ">=".
bool Compare(int order, const QString& op) {
    if (op == QLatin1StringView("="))
        return order == 0;
    if (op == QLatin1StringView("<>") || op == QLatin1StringView("!="))
        return order != 0;
    if (op == QLatin1StringView("<"))
        return order < 0;
    if (op == QLatin1StringView(">"))
        return order > 0;
    if (op == QLatin1StringView("<="))
        return order <= 0;
    return order >= 0; // ">="
}

// Decides one WHERE condition for one instance; the literal's type chooses the comparison, and
// null or unreadable values never match except for "= NULL" and "<> NULL".
bool Matches(const QVariantMap& instance, const TCondition& condition) {
    const QVariant value = PropertyOf(instance, condition.Property);
    const bool valueNull = IsOleNull(value) || !value.isValid();
    // Against NULL only equality and inequality mean something: "Name = NULL" matches a missing or
    // null property, and "< NULL" matches nothing.
    if (IsOleNull(condition.Value)) {
        const bool equal = valueNull;
        return condition.Operator == QLatin1StringView("=") ? equal
               : (condition.Operator == QLatin1StringView("<>") || condition.Operator == QLatin1StringView("!="))
                   ? !equal
                   : false;
    }
    if (valueNull)
        return false;
    // A Boolean literal accepts Boolean and numeric values and the texts "true"/"false"; for value
    // "TRUE" and "= FALSE" the order is 1 - 0 = 1, so it does not match.
    if (condition.Value.metaType().id() == QMetaType::Bool) {
        bool actual;
        if (value.metaType().id() == QMetaType::Bool || IsNumber(value))
            actual = value.toBool();
        else if (value.toString().compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0)
            actual = true;
        else if (value.toString().compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0)
            actual = false;
        else
            return false;
        return Compare(int(actual) - int(condition.Value.toBool()), condition.Operator);
    }
    // Numbers are compared after reading the value as text, so "8589934592" against 4e9 gives
    // order 1 and matches ">"; text that is not a number never matches.
    if (condition.Value.metaType().id() == QMetaType::Double) {
        bool ok = false;
        const double actual = value.toString().toDouble(&ok); // uint64 properties come as text
        if (!ok)
            return false;
        const double wanted = condition.Value.toDouble();
        return Compare(actual < wanted ? -1 : actual > wanted ? 1 : 0, condition.Operator);
    }
    // Array properties such as IPAddress never match a text condition.
    if (value.metaType().id() == QMetaType::QVariantList)
        return false;
    // Text comparison ignores case, so "Name = 'pc1'" matches "PC1", and "<" orders texts by that
    // same comparison.
    return Compare(value.toString().compare(condition.Value.toString(), Qt::CaseInsensitive), condition.Operator);
}

// ---- the scripting objects --------------------------------------------------------------------

// One instance as the query delivered it.
class TWbemObject final : public IDispatch {
public:
    // The schema decides which names the object answers; the values hold only the properties the
    // query selected.
    TWbemObject(QStringList schema, QVariantMap values) : FSchema(std::move(schema)), FValues(std::move(values)) {}

    // DISPIDs are schema positions plus one, keeping 0 (DISPID_VALUE) and negative ids free.
    HRESULT GetIDsOfNames(const QString& name, DISPID& id) override {
        for (qsizetype i = 0; i < FSchema.size(); ++i) {
            if (FSchema[i].compare(name, Qt::CaseInsensitive) == 0) {
                id = DISPID(i + 1);
                return S_OK;
            }
        }
        id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT Invoke(DISPID id, WORD flags, const QVariantList&, QVariant& result, EXCEPINFO&) override {
        // Every member is a read-only property; a call without DISPATCH_PROPERTYGET or an id
        // outside 1..schema size is refused.
        if (id < 1 || id > FSchema.size() || !(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        // A schema property the instance lacks or the query did not select comes back as VT_NULL.
        result = PropertyOf(FValues, FSchema[id - 1]);
        if (!result.isValid())
            result = OleNull();
        return S_OK;
    }

private:
    QStringList FSchema;
    QVariantMap FValues;
};

using TObjectList = std::shared_ptr<const std::vector<IUnknownPtr>>;

// Walks a shared object list with its own position, so several enumerators of one set run
// independently.
class TWbemEnum final : public IEnumVARIANT {
public:
    explicit TWbemEnum(TObjectList objects) : FObjects(std::move(objects)) {}

    // With three objects, Next(2) returns two items and S_OK, and the next Next(2) returns one
    // item with fetched 1 and S_FALSE.
    HRESULT Next(ULONG count, QVariant* items, ULONG* fetched) override {
        ULONG done = 0;
        while (done < count && FPosition < FObjects->size())
            items[done++] = OleObjectVariant((*FObjects)[FPosition++]);
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // Clamped at the end; S_FALSE is returned whenever the position lands at the end.
        FPosition = std::min(FObjects->size(), FPosition + count);
        return FPosition < FObjects->size() ? S_OK : S_FALSE;
    }
    // Rewinds to the first object.
    HRESULT Reset() override {
        FPosition = 0;
        return S_OK;
    }

private:
    TObjectList FObjects;
    std::size_t FPosition = 0;
};

// The result of ExecQuery: a collection reached through _NewEnum, not an enumerator itself.
class TWbemObjectSet final : public IDispatch {
public:
    explicit TWbemObjectSet(TObjectList objects) : FObjects(std::move(objects)) {}

    // Count has DISPID 1 and _NewEnum the standard DISPID_NEWENUM, which OleInvokeId uses to walk
    // the set.
    HRESULT GetIDsOfNames(const QString& name, DISPID& id) override {
        return MemberId(name, {{"Count", 1}, {"_NewEnum", DISPID_NEWENUM}}, id);
    }

    // Flags are not checked, so Count and _NewEnum answer to either call kind.
    HRESULT Invoke(DISPID id, WORD, const QVariantList&, QVariant& result, EXCEPINFO&) override {
        if (id == 1) {
            result = int(FObjects->size());
            return S_OK;
        }
        if (id == DISPID_NEWENUM) {
            // Each request gets a fresh enumerator at position 0 over the same shared list.
            result = OleObjectVariant(std::make_shared<TWbemEnum>(FObjects));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    TObjectList FObjects;
};

class TWbemServices final : public IDispatch {
public:
    explicit TWbemServices(TSimMachine* machine) : FMachine(machine) {}

    HRESULT GetIDsOfNames(const QString& name, DISPID& id) override { return MemberId(name, {{"ExecQuery", 1}}, id); }

    // The check order sets which error a caller sees: member, argument count, an injected fault,
    // query language, syntax, class, then unknown property names.
    HRESULT Invoke(DISPID id, WORD flags, const QVariantList& args, QVariant& result, EXCEPINFO& exception) override {
        if (id != 1 || !(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (args.isEmpty())
            return DISP_E_BADPARAMCOUNT;
        static const QString source = QStringLiteral("SWbemServicesEx");
        // A fault named "ExecQuery" on the machine wins over any query check; a fault code of 0
        // becomes WBEM_E_FAILED, and empty fault text gets the WBEM text of the code.
        if (auto fault = FMachine->TakeFault(QStringLiteral("ExecQuery")))
            return Raise(exception, source, HRESULT(fault->Code ? fault->Code : DWORD(WBEM_E_FAILED)), fault->Text);
        const QString language = ArgText(args, 1);
        // The language argument may be left out; any value other than "WQL" in any case is
        // refused.
        if (!language.isEmpty() && language.compare(QLatin1StringView("WQL"), Qt::CaseInsensitive) != 0)
            return Raise(exception, source, WBEM_E_INVALID_QUERY_TYPE);
        const QString text = ArgText(args, 0);
        std::optional<TQuery> query = TQueryParser(text).Parse();
        if (!query)
            return Raise(exception, source, WBEM_E_INVALID_QUERY);

        // A class is accepted if the machine's data holds it or it is one of KnownClasses; a known
        // class absent from the data yields an empty set rather than an error.
        const simnet::TWmiClass* cls = FMachine->FindWmiClass(query->ClassName);
        const auto known = KnownClasses().constFind(query->ClassName.toUpper());
        if (!cls && known == KnownClasses().constEnd())
            return Raise(exception, source, WBEM_E_INVALID_CLASS);
        // The class's properties: those WMI defines for it and whatever its instances hold.
        QStringList schema = known != KnownClasses().constEnd() ? *known : QStringList();
        // Instance keys are added after the known properties in first-seen order, without
        // duplicates regardless of case.
        if (cls) {
            for (const QVariantMap& instance : cls->Instances) {
                for (auto it = instance.constBegin(); it != instance.constEnd(); ++it) {
                    if (!schema.contains(it.key(), Qt::CaseInsensitive))
                        schema.append(it.key());
                }
            }
        }
        // A selected or filtered property the schema lacks makes the query invalid, as WMI refuses
        // unknown properties.
        for (const QString& p : query->Properties) {
            if (!schema.contains(p, Qt::CaseInsensitive))
                return Raise(exception, source, WBEM_E_INVALID_QUERY);
        }
        for (const TCondition& c : query->Conditions) {
            if (!schema.contains(c.Property, Qt::CaseInsensitive))
                return Raise(exception, source, WBEM_E_INVALID_QUERY);
        }

        auto objects = std::make_shared<std::vector<IUnknownPtr>>();
        // Without data for the class no instance is produced, so the set's Count is 0.
        if (cls) {
            for (const QVariantMap& instance : cls->Instances) {
                bool match = true;
                // All conditions must hold (AND); once one fails the rest are not evaluated.
                for (const TCondition& c : query->Conditions)
                    match = match && Matches(instance, c);
                if (!match)
                    continue;
                QVariantMap values;
                for (auto it = instance.constBegin(); it != instance.constEnd(); ++it) {
                    // With "*" every held property is copied, otherwise only the selected ones;
                    // each object still gets the whole schema so unselected names read as Null
                    // rather than unknown.
                    if (query->Properties.isEmpty() || query->Properties.contains(it.key(), Qt::CaseInsensitive))
                        values.insert(it.key(), it.value());
                }
                objects->push_back(std::make_shared<TWbemObject>(schema, values));
            }
        }
        result = OleObjectVariant(std::make_shared<TWbemObjectSet>(objects));
        return S_OK;
    }

private:
    // Not owned; the machine comes from the shared TSimNetwork, which must outlive this object.
    TSimMachine* FMachine;
};

bool IsLocalServer(const QString& server, const TSimNetwork& net) {
    return server.isEmpty() || server == QLatin1StringView(".") ||
           server.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0 ||
           server == QLatin1StringView("127.0.0.1") || server.compare(net.LocalMachineName(), Qt::CaseInsensitive) == 0;
}

class TWbemLocator final : public IDispatch {
public:
    HRESULT GetIDsOfNames(const QString& name, DISPID& id) override {
        return MemberId(name, {{"ConnectServer", 1}}, id);
    }

    // ConnectServer(strServer, strNamespace, strUser, strPassword, strLocale, strAuthority, iSecurityFlags,
    // objWbemNamedValueSet): every argument may be left out.
    HRESULT Invoke(DISPID id, WORD flags, const QVariantList& args, QVariant& result, EXCEPINFO& exception) override {
        // Checks run in order: member, argument count, namespace, machine reachable, injected
        // fault, WMI present, credentials.
        if (id != 1 || !(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        // More than the eight ConnectServer parameters is an error; fewer is fine.
        if (args.size() > 8)
            return DISP_E_BADPARAMCOUNT;
        static const QString source = QStringLiteral("SWbemLocator");
        TSimNetwork& net = TSimNetwork::Shared();
        QString server = ArgText(args, 0).trimmed();
        // UNC-style prefixes are dropped, so "\\PC1" connects to "PC1".
        while (server.startsWith(u'\\'))
            server.remove(0, 1);
        const QString nameSpace = ArgText(args, 1);
        // The namespace is checked before the machine, so a wrong namespace fails even for an
        // unknown server.
        if (!nameSpace.isEmpty() && nameSpace.compare(QLatin1StringView("root\\cimv2"), Qt::CaseInsensitive) != 0)
            return Raise(exception, source, WBEM_E_INVALID_NAMESPACE);
        const QString user = ArgText(args, 2);
        const bool local = IsLocalServer(server, net);
        TSimMachine* machine = local ? net.LocalMachine() : net.FindMachine(server);
        // An unknown machine and an offline one give the same RPC-unavailable error.
        if (!machine || !machine->Online)
            return Raise(exception, source, HRESULT_RPC_S_SERVER_UNAVAILABLE);
        if (auto fault = machine->TakeFault(QStringLiteral("ConnectServer")))
            return Raise(exception, source, HRESULT(fault->Code ? fault->Code : DWORD(WBEM_E_FAILED)), fault->Text);
        // Returned directly rather than through Raise, so Call raises EOleSysError with the "Class
        // not registered" text instead of EOleException.
        if (machine->Wmi.isEmpty())
            return REGDB_E_CLASSNOTREG; // no WMI service to activate there: no description of its own
        if (local && !user.isEmpty())
            return Raise(exception, source, WBEM_E_LOCAL_CREDENTIALS);
        // Only remote connections check rights; a local connection without a user always succeeds
        // here.
        if (!local && !MayConnect(net, *machine, user, args))
            return Raise(exception, source, E_ACCESSDENIED);
        result = OleObjectVariant(std::make_shared<TWbemServices>(machine));
        return S_OK;
    }

private:
    // WMI is remote administration: the account must be an administrator of the machine. Without a user the
    // program's own logon connects (DCOM does not use the network sessions of WNetAddConnection2).
    static bool MayConnect(const TSimNetwork& net, const TSimMachine& machine, const QString& user,
                           const QVariantList& args) {
        // Default is the program's logon; a given user replaces it and must resolve, give the
        // right password and be enabled.
        const simnet::TSimAccount* account = &net.Logon();
        if (!user.isEmpty()) {
            account = net.ResolveAccount(machine, user);
            if (!account)
                return false;
            const bool isLogon =
                account->QualifiedName().compare(net.Logon().QualifiedName(), Qt::CaseInsensitive) == 0;
            // No password passed: the logon's own password is tried, as Windows does.
            const bool passwordOk = ArgGiven(args, 3) ? account->Password == ArgText(args, 3)
                                                      : (isLogon || account->Password == net.Logon().Password);
            if (!passwordOk || account->Disabled)
                return false;
        }
        // The account is mapped to the principal the machine knows, and that principal must be one
        // of its administrators.
        const simnet::TSimAccount* principal = net.Principal(machine, *account);
        return principal && net.IsAdministrator(machine, *principal);
    }
};

// keep holds ownership of the IDispatch so the raw pointer returned stays valid for the whole
// call; a variant that holds no object fails with DISP_E_TYPEMISMATCH.
IDispatch* DispatchOf(const QVariant& object, IUnknownPtr& keep) {
    keep = OleObject(object);
    if (!keep)
        throw EOleSysError(DISP_E_TYPEMISMATCH, QStringLiteral("Invalid variant operation"));
    IUnknownPtr dispatch;
    if (FAILED(keep->QueryInterface(IID_IDispatch, dispatch)))
        throw EOleSysError(E_NOINTERFACE, OleErrorText(E_NOINTERFACE));
    keep = dispatch;
    return dynamic_cast<IDispatch*>(dispatch.get());
}

// DISP_E_EXCEPTION means the object filled EXCEPINFO, so its description, scode and source go into
// EOleException; any other failure gets a generic text.
QVariant Call(IDispatch* dispatch, DISPID id, WORD flags, const QVariantList& args) {
    QVariant result;
    EXCEPINFO exception;
    const HRESULT hr = dispatch->Invoke(id, flags, args, result, exception);
    if (hr == DISP_E_EXCEPTION)
        throw EOleException(exception.bstrDescription, exception.scode, exception.bstrSource);
    if (FAILED(hr))
        throw EOleSysError(hr, OleErrorText(hr));
    return result;
}

// Names are resolved on each call; an unknown name raises DISP_E_UNKNOWNNAME with a message naming
// the member.
QVariant CallByName(const QVariant& object, const QString& member, WORD flags, const QVariantList& args) {
    IUnknownPtr keep;
    IDispatch* dispatch = DispatchOf(object, keep);
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(dispatch->GetIDsOfNames(member, id)))
        throw EOleSysError(DISP_E_UNKNOWNNAME,
                           QStringLiteral("Method '%1' not supported by automation object").arg(member));
    return Call(dispatch, id, flags, args);
}

} // namespace

// ---- public -------------------------------------------------------------------------------------

IUnknown::~IUnknown() = default;

// Clears the out pointer first so a refusal leaves it null; every object answers IID_IUnknown, and
// the other interfaces only when the dynamic type implements them.
HRESULT IUnknown::QueryInterface(const IID& interfaceId, IUnknownPtr& object) {
    object.reset();
    // shared_from_this needs the object to be owned by a shared_ptr, which every object here is,
    // being made with make_shared.
    IUnknownPtr self = shared_from_this();
    if (interfaceId == IID_IUnknown || (interfaceId == IID_IDispatch && dynamic_cast<IDispatch*>(this)) ||
        (interfaceId == IID_IEnumVARIANT && dynamic_cast<IEnumVARIANT*>(this))) {
        object = self;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The UTF-8 copy is kept as a member so the pointer that what() returns lives as long as the
// exception.
EOleSysError::EOleSysError(HRESULT code, const QString& message)
    : FCode(code), FMessage(message), FWhat(message.toUtf8()) {}

// The description doubles as the message, so Description() and Message() return the same text.
EOleException::EOleException(const QString& description, HRESULT code, const QString& source)
    : EOleSysError(code, description), FSource(source) {}

// VT_NULL is a variant holding nullptr_t, which stays distinct from an invalid QVariant
// (VT_EMPTY).
QVariant OleNull() {
    return QVariant::fromValue(nullptr);
}

// Tests the type only, so an invalid QVariant is not Null here; callers that want both check
// isValid too.
bool IsOleNull(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

QVariant OleObjectVariant(const IUnknownPtr& object) {
    return QVariant::fromValue(object);
}

// Only a variant holding exactly IUnknownPtr counts; any other content gives null.
IUnknownPtr OleObject(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<IUnknownPtr>())
        return nullptr;
    return value.value<IUnknownPtr>();
}

// Checks run in order: COM initialised, ProgID, a "SWbemLocator" fault on the local machine, then
// its WMI data.
QVariant CreateOleObject(const QString& progId) {
    if (const HRESULT hr = CheckComInitialized(); FAILED(hr))
        throw EOleSysError(hr, OleErrorText(hr));
    if (progId.compare(QLatin1StringView("WbemScripting.SWbemLocator"), Qt::CaseInsensitive) != 0)
        throw EOleSysError(CO_E_CLASSSTRING, OleErrorText(CO_E_CLASSSTRING));
    // WMI scripting is part of the local computer's WMI: without it, the class is not registered.
    if (TSimMachine* local = TSimNetwork::Shared().LocalMachine()) {
        if (auto fault = local->TakeFault(QStringLiteral("SWbemLocator"))) {
            // A fault with code 0 means "class not registered"; its text, if any, replaces the
            // standard message.
            const HRESULT hr = fault->Code ? HRESULT(fault->Code) : REGDB_E_CLASSNOTREG;
            throw EOleSysError(hr, fault->Text.isEmpty() ? OleErrorText(hr) : fault->Text);
        }
        // Without a local machine these checks are skipped and the locator is still created.
        if (local->Wmi.isEmpty())
            throw EOleSysError(REGDB_E_CLASSNOTREG, OleErrorText(REGDB_E_CLASSNOTREG));
    }
    return OleObjectVariant(std::make_shared<TWbemLocator>());
}

QVariant OleInvoke(const QVariant& object, const QString& member, const QVariantList& args) {
    // Both flags are passed so the name works whether the object exposes it as a method or a
    // property.
    return CallByName(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

// Property reads pass no arguments and DISPATCH_PROPERTYGET only, so method-only members such as
// ExecQuery are refused.
QVariant OleGetProperty(const QVariant& object, const QString& name) {
    return CallByName(object, name, DISPATCH_PROPERTYGET, {});
}

// Skips name lookup; used for ids with no name to resolve, such as DISPID_NEWENUM on an object
// set.
QVariant OleInvokeId(const QVariant& object, DISPID id, WORD flags, const QVariantList& args) {
    IUnknownPtr keep;
    return Call(DispatchOf(object, keep), id, flags, args);
}
