#!/usr/bin/env python3
"""Writes the table-file fixtures of tests/data byte by byte from the two file layouts.

Binary table file: "TPF0", the version as an integer value, then three lists (field definitions,
index definitions, records). Every value is one tag byte and its payload, little-endian:

    00 end of list       01 start of list     02 int8     03 int16     04 int32
    05 float (10 bytes: 64-bit significand with explicit integer bit, then sign + 15-bit exponent,
       bias 16383)
    06 short string (1-byte length)           08 false    09 true
    0C long string (4-byte length)            12 UTF-16 string (4-byte count of code units)
    14 UTF-8 string (4-byte length)

CSV table file: Windows-1252 text, every line ends with CR LF.

This script is independent of the program's writer on purpose: the tests read these files and write
them back, and compare the bytes. Run it from anywhere; it rewrites the fixtures next to itself.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- binary values -------------------------------------------------------------------------------

LIST = b"\x01"
END = b"\x00"
FALSE = b"\x08"
TRUE = b"\x09"


def integer(v):
    """The smallest integer tag that holds v."""
    if -128 <= v <= 127:
        return b"\x02" + struct.pack("<b", v)
    if -32768 <= v <= 32767:
        return b"\x03" + struct.pack("<h", v)
    return b"\x04" + struct.pack("<i", v)


def boolean(v):
    return TRUE if v else FALSE


def extended(x):
    """Tag 05 and the 80-bit form of a double (exact: a double always fits)."""
    if x == 0:
        return b"\x05" + bytes(10)
    sign = 0x8000 if x < 0 else 0
    m, e = math.frexp(abs(x))  # abs(x) = m * 2**e, 0.5 <= m < 1
    significand = int(m * 2**64)  # the integer bit lands on bit 63
    exponent = e - 1 + 16383
    return b"\x05" + struct.pack("<QH", significand, sign | exponent)


def string(text):
    """ASCII text as a short (06) or long (0C) string, anything else as UTF-8 (14)."""
    if all(ord(c) < 0x80 for c in text):
        raw = text.encode("ascii")
        if len(raw) <= 255:
            return b"\x06" + bytes([len(raw)]) + raw
        return b"\x0c" + struct.pack("<I", len(raw)) + raw
    raw = text.encode("utf-8")
    return b"\x14" + struct.pack("<I", len(raw)) + raw


def field_def(name, type_name, size, label, width, mask="", required=False, read_only=False, kind="Data",
              default="", version=251):
    """One field-definition entry: ten values (eight before version 250, nine before 251)."""
    out = string(name) + string(type_name) + integer(size) + string(label) + string(mask) + integer(width)
    out += boolean(required) + boolean(read_only)
    if version >= 250:
        out += string(kind)
    if version >= 251:
        out += string(default)
    return out


def table_file(field_defs, records, index_defs=b""):
    """A version 251 file: signature, version, definitions, index definitions, records."""
    return (b"TPF0" + integer(251) + LIST + b"".join(field_defs) + END + LIST + index_defs + END + LIST +
            b"".join(records) + END)


def record(status, values, older=()):
    """A record entry: its newest version (status, then per field the null flag and the value),
    older versions after it, inside a list."""
    out = LIST + integer(status) + b"".join(values)
    for old_status, old_values in older:
        out += integer(old_status) + b"".join(old_values)
    return out + END


def value(v):
    """A field value with its null flag: 09 alone for null, else 08 and the value."""
    return TRUE if v is None else FALSE + v


# ---- the program's tables ------------------------------------------------------------------------

QUEUE_DEFS = [
    field_def("ID", "AutoInc", 0, "ID", 11),
    field_def("ProviderName", "String", 60, "Provider", 60),
    field_def("DomainName", "String", 60, "Domain", 60),
    field_def("MachineName", "String", 60, "Machine", 60),
]

CREDENTIAL_DEFS = [
    field_def("Domain", "String", 150, "Domain", 150),
    field_def("UserName", "String", 150, "UserName", 150),
    field_def("Password", "String", 150, "Password", 150),
    field_def("Description", "String", 255, "Description", 255),
]

# The machine table: 25 fields (name, type, size, label, display width).
MACHINE_FIELDS = [
    ("ID", "AutoInc", 0, "ID", 11),
    ("Node", "Integer", 0, "Node", 11),
    ("DataContentFlag", "Integer", 0, "DataContentFlag", 11),
    ("ProviderName", "String", 60, "Provider", 60),
    ("DomainName", "String", 60, "Domain", 60),
    ("MachineName", "String", 60, "Machine", 60),
    ("Description", "String", 80, "Description", 80),
    ("IPAddress", "String", 20, "IP Address", 20),
    ("TimeOfDay", "DateTime", 0, "Time Of Day", 18),
    ("ProductID", "String", 20, "Product ID", 20),
    ("OSVersion", "String", 20, "OS-Version", 20),
    ("ServicePack", "String", 20, "Service Pack", 20),
    ("InstallDate", "DateTime", 0, "Install Date", 18),
    ("BuildNumber", "Integer", 0, "Build Number", 11),
    ("OSType", "String", 20, "Type", 20),
    ("BIOSSerialNumber", "String", 20, "Computer Serial", 20),
    ("MonitorType", "String", 80, "Monitor Type", 80),
    ("PhysicalMemory", "Integer", 0, "Physical Memory", 11),
    ("MACAddress", "String", 60, "MACAddress", 60),
    ("ComputerSystemProductName", "String", 80, "Computer Product Info", 80),
    ("Processor", "String", 40, "Processor", 40),
    ("CurrentUsers", "String", 120, "Current Users", 120),
    ("ScanDate", "Date", 0, "Scan Date", 10),
    ("InstalledApps", "Memo", 0, "Installed Apps", 120),
    ("LastUpdateDateTime", "DateTime", 0, "LastUpdateDateTime", 18),
]
MACHINE_DEFS = [field_def(*f) for f in MACHINE_FIELDS]

APPS = "\r\n".join(["Adobe Reader 9.1", "Microsoft Office Professional Edition 2003",
                    "Mozilla Firefox (3.5.7)", "Security Update for Windows XP (KB923561)",
                    "Windows Installer 3.1 (KB893803)", "WinZip 12.0", "Java(TM) 6 Update 17",
                    "Microsoft .NET Framework 2.0 Service Pack 2", "Visual C++ 2008 Redistributable"])
assert len(APPS) > 255  # a long string (0C)


def machine_list():
    first = [
        integer(0),  # ID 0: int8
        integer(-129),  # Node: int16, 7F FF
        integer(0x3FFFF),  # every information bit: int32
        string("Microsoft Windows Network"),
        string("WORKGROUP"),
        string("PC-01"),
        string("B\u00fcro \u2013 2.OG"),  # not ASCII: the UTF-8 tag
        string("192.168.1.10"),
        extended(45000.5),  # 2023-03-15 12:00
        string("55274-640-1234567-23"),
        string("5.1"),
        string("Service Pack 3"),
        extended(39000.25),
        integer(2600),
        string("Workstation"),
        string("CZC1234XYZ"),
        string("Plug and Play Monitor"),
        integer(127),  # int8 at its top
        string("00-11-22-33-44-55"),
        string("Contoso PC 100"),
        string("x86 Family 6 Model 15"),
        string("alice;bob"),
        extended(45000.0),  # a date
        string(APPS),
        extended(45000.75),
    ]
    second = [integer(40000), integer(128), integer(0x80001), string("Microsoft Windows Network"),
              string("DOM\u00c4NE"), string("PC-02")] + [None] * 18 + [extended(45001.125)]
    return table_file(MACHINE_DEFS, [record(0, [value(v) for v in first]), record(0, [value(v) for v in second])])


def queue_two_machines():
    return table_file(QUEUE_DEFS, [
        record(0, [value(integer(0)), value(string("Microsoft Windows Network")), value(string("WORKGROUP")),
                   value(string("PC-01"))]),
        record(0, [value(integer(200)), value(string("Microsoft Windows Network")), value(None),
                   value(string("CAF\u00c9"))]),
    ])


def queue_empty():
    return table_file(QUEUE_DEFS, [])


def record_versions():
    """A modified record with the version before the change, and an inserted one."""
    return table_file(QUEUE_DEFS, [
        record(1, [value(integer(1)), value(string("Net")), value(string("D")), value(string("NEW-NAME"))],
               older=[(0, [value(integer(1)), value(string("Net")), value(string("D")), value(string("OLD-NAME"))])]),
        record(2, [value(integer(2)), value(string("Net")), value(string("D")), value(string("ADDED"))]),
    ])


def version_100_queue():
    """No version number, definitions of eight values, no index list, records without a list of
    their own, without a status and without null flags."""
    defs = [field_def("ID", "AutoInc", 0, "ID", 11, version=100),
            field_def("ProviderName", "String", 60, "Provider", 60, version=100),
            field_def("DomainName", "String", 60, "Domain", 60, version=100),
            field_def("MachineName", "String", 60, "Machine", 60, version=100)]
    records = [integer(3) + string("Microsoft Windows Network") + string("OLD") + string("NT4-SERVER"),
               integer(4) + string("Microsoft Windows Network") + string("OLD") + string("NT4-WKS")]
    return b"TPF0" + LIST + b"".join(defs) + END + LIST + b"".join(records) + END


def read_only_tags():
    """Tags a reader accepts but the writer does not produce: a 1252 byte in a short string, a long
    string tag for short text, and a UTF-16 string."""
    provider = b"\x06\x05Net \x80"  # 0x80 is the euro sign in 1252
    domain = b"\x0c" + struct.pack("<I", 7) + b"LONGTAG"
    machine = b"\x12" + struct.pack("<I", 4) + "PC-\u03a9".encode("utf-16-le")
    return table_file(QUEUE_DEFS, [record(0, [value(integer(7)), value(provider), value(domain), value(machine)])])


def float_tag_values():
    """A table of the float-written types: a date-time of 0.0 reads as null, an integer tag where a
    float is expected, currency, a 64-bit integer, a plain float, a Boolean."""
    defs = [field_def("ID", "AutoInc", 0, "ID", 11),
            field_def("When", "DateTime", 0, "When", 18),
            field_def("Day", "Date", 0, "Day", 10),
            field_def("Clock", "Time", 0, "Clock", 10),
            field_def("Amount", "Currency", 0, "Amount", 10),
            field_def("Big", "LargeInt", 0, "Big", 15),
            field_def("Ratio", "Float", 0, "Ratio", 10),
            field_def("Flag", "Boolean", 0, "Flag", 5)]
    values = [integer(1), extended(0.0), integer(5), extended(0.5), extended(12.5), extended(2.0**53),
              extended(0.1), TRUE]
    return table_file(defs, [record(0, [value(v) for v in values])])


def float_values_with(field, v):
    """The float-written table with one value replaced (fields as in float_tag_values)."""
    names = ["ID", "When", "Day", "Clock", "Amount", "Big", "Ratio", "Flag"]
    defs = [field_def("ID", "AutoInc", 0, "ID", 11), field_def("When", "DateTime", 0, "When", 18),
            field_def("Day", "Date", 0, "Day", 10), field_def("Clock", "Time", 0, "Clock", 10),
            field_def("Amount", "Currency", 0, "Amount", 10), field_def("Big", "LargeInt", 0, "Big", 15),
            field_def("Ratio", "Float", 0, "Ratio", 10), field_def("Flag", "Boolean", 0, "Flag", 5)]
    values = [integer(1), extended(45000.5), integer(5), extended(0.5), extended(12.5), extended(7.0),
              extended(0.1), TRUE]
    values[names.index(field)] = v
    good = record(0, [value(x) for x in [integer(0)] + values[1:]])
    return table_file(defs, [good, record(0, [value(x) for x in values])])


# Days from 1899-12-30 to 1 January of the year 999999999, far beyond any calendar the table holds.
YEAR_999999999 = float((999999999 - 1900) * 365 + (999999999 - 1900) // 4 - (999999999 - 1900) // 100 +
                       (999999999 - 1600) // 400 + 2)


def sql_types():
    """SQL time stamps and FMTBcd values are written as strings of their text, not as floats."""
    defs = [field_def("ID", "AutoInc", 0, "ID", 11),
            field_def("Stamp", "SQLTimeStamp", 0, "Stamp", 18),
            field_def("Amount", "FMTBcdField", 0, "Amount", 10)]
    return table_file(defs, [
        record(0, [value(integer(0)), value(string("15/03/2023 12:30:45.250")), value(string("12345678901234.5678"))]),
        record(0, [value(integer(1)), value(string("01/01/1900")), value(string("-0.0001"))]),
        record(0, [value(integer(2)), value(None), value(string("0"))]),
    ])


def credentials():
    return table_file(CREDENTIAL_DEFS, [
        record(0, [value(string("WORKGROUP")), value(string("Administrator")), value(string("cGFzc3dvcmQ=")),
                   value(string("Lab machines"))]),
    ])


def with_type(type_name):
    """The queue's definitions with the machine name's type replaced."""
    defs = list(QUEUE_DEFS[:3]) + [field_def("MachineName", type_name, 60, "Machine", 60)]
    return table_file(defs, [])


# ---- CSV -----------------------------------------------------------------------------------------

def q(text):
    """Quoted with the double quote, inner ones doubled."""
    return '"' + text.replace('"', '""') + '"'


def field_line(name, type_name, size, width, label=None, required=False, kind="Data", default=""):
    text = "%s=%s,%d,%s,%s,%d" % (name, type_name, size, q(label or name), q(""), width)
    if required:
        text += ",REQ"
    text += ",%s,%s" % (kind, q(default))
    return q(text)


def csv_file(field_lines, header, rows, index_lines=()):
    lines = [q("@@FILE VERSION@@") + "," + q("251"), q("@@TABLEDEF START@@")] + list(field_lines)
    lines += [q("@@INDEXDEF START@@")] + list(index_lines) + [q("@@INDEXDEF END@@"), q("@@TABLEDEF END@@")]
    if header is not None:
        lines.append(header)
    lines += rows
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def row(*slots):
    """Slots joined by commas, a comma at the end (the record delimiter); None leaves a slot empty."""
    return ",".join("" if s is None else q(s) for s in slots) + ","


FILECOPY_FIELDS = [field_line("ShortCutName", "String", 200, 200),
                   field_line("SourceLinkFileName", "String", 200, 200),
                   field_line("ShellSpecialFolder", "String", 100, 100)]
FILECOPY_HEADER = row("ShortCutName", "SourceLinkFileName", "ShellSpecialFolder")


def shortcut_filecopy():
    return csv_file(FILECOPY_FIELDS, FILECOPY_HEADER, [
        row("Desktop link", r"\\server\share\%%username%%\App.lnk", "rsfDesktop"),  # "%" doubled
        row('Caf\u00e9 "menu"', r"C:\Links\Line1%c%nLine2.lnk", "rsfPrograms"),  # CR LF as %c%n
    ])


def shortcut_normal():
    names = [("ShortCutName", 200), ("TargetFileName", 200), ("LinkName", 200), ("ShellSpecialFolder", 100),
             ("WorkingDir", 200), ("Description", 200), ("ShowCmd", 100), ("IconFileName", 200),
             ("IconIndex", 100), ("Arguments", 200)]
    fields = [field_line(n, "String", s, s) for n, s in names]
    header = row(*[n for n, _ in names])
    # WorkingDir and Arguments hold empty texts (two quotes); Description and IconFileName are null
    # (nothing between the commas).
    return csv_file(fields, header, [
        row("Notepad", r"%%SystemRoot%%\notepad.exe", "Notepad.lnk", "rsfDesktop", "", None, "Normal", None, "0", ""),
    ])


def all_types():
    fields = [field_line("ID", "AutoInc", 0, 11),
              field_line("Name", "String", 20, 20, required=True),
              field_line("Small", "SmallInt", 0, 6),
              field_line("Flag", "Boolean", 0, 5),
              field_line("Ratio", "Float", 0, 10),
              field_line("Amount", "Currency", 0, 10),
              field_line("Day", "Date", 0, 10),
              field_line("Clock", "Time", 0, 10),
              field_line("Stamp", "DateTime", 0, 18),
              field_line("Notes", "Memo", 0, 10),
              field_line("Data", "Blob", 0, 10),
              field_line("Big", "LargeInt", 0, 15)]
    index = [q("byName=" + q("Name") + "," + q("byName") + ",CASE,UNIQ")]
    header = row("ID", "Name", "Small", "Flag", "Ratio", "Amount", "Day", "Clock", "Stamp", "Notes", "Data", "Big")
    rows = [
        row("0", "first", "-5", "True", "12.5", "1.5", "15/03/2023", "13:14:15", "15/03/2023 12:00:00",
            "line1%c%nline2 %u4E2D", "!( ", "9007199254740993"),
        row("1", "second", "300", "False", "1E20", "-0.0001", "01/01/1900", "00:00:00", "16/03/2023",
            "", "A)V8", "-1"),
        row("2", "third", None, None, "1E-5", None, None, None, None, None, None, None),
        row("3", "fourth", "0", "True", "0.0001", "1234567.8901", "31/12/2099", "23:59:59", "01/01/2000 00:00:01",
            "100%%", "", "0"),
    ]
    return csv_file(fields, header, rows, index)


def unknown_header_column():
    """No definition block: the header names the columns; one matches no field."""
    lines = [row("NAME", "Extra", "Enabled"),
             row("a", "x", "true", "past the last column"),  # "true" is not the true text
             row("b", "y", "True"),
             '"c",']  # columns past the end of the line stay unset
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def csv_with_bad_definition(line):
    return csv_file(FILECOPY_FIELDS[:1] + [line], None, [])


def bad_csv_value():
    fields = [field_line("Name", "String", 20, 20), field_line("Count", "Integer", 0, 11)]
    return csv_file(fields, row("Name", "Count"), [row("ok", "1"), row("bad", "12x")])


def far_date_csv(type_name, text):
    """A date or date-time value with a year of nine digits."""
    fields = [field_line("Name", "String", 20, 20), field_line("When", type_name, 0, 18)]
    return csv_file(fields, row("Name", "When"), [row("ok", "01/01/2000"), row("far", text)])


def no_field_definitions():
    """A definition block that defines no field, then a header and a record line."""
    return csv_file([], row("Name"), [row("x")])


def label_with_ro():
    return csv_file([field_line("Icon", "String", 20, 20, label="Icon,ROW")], row("Icon,ROW"), [row("x")])


FIXTURES = {
    "MachineList.nml": machine_list(),
    "TruncatedRecord.nml": machine_list()[:-60],
    "BadSignature.nml": b"TPFX" + machine_list()[4:],
    "QueueTwoMachines.mdf": queue_two_machines(),
    "QueueEmpty.mdf": queue_empty(),
    "InvalidTag.mdf": queue_two_machines().replace(b"\x06\x05PC-01", b"\x07\x05PC-01"),
    "RecordVersions.mdf": record_versions(),
    "Version100Queue.mdf": version_100_queue(),
    "ReadOnlyTags.mdf": read_only_tags(),
    "UnsupportedFieldType.mdf": with_type("WideString"),
    "LowerCaseFieldType.mdf": with_type("string"),
    "FloatTagValues.sti": float_tag_values(),
    "AlternateCredentials.acr": credentials(),
    "DateTimeOf1E300.sti": float_values_with("When", extended(1e300)),
    "DateOfYear999999999.sti": float_values_with("Day", extended(YEAR_999999999)),
    "TimeOfMinus1E300.sti": float_values_with("Clock", extended(-1e300)),
    "CurrencyOf1E300.sti": float_values_with("Amount", extended(1e300)),
    "SqlTypes.sti": sql_types(),
    "EmptyFile.dat": b"",
    "ShortCut_FileCopy.dat": shortcut_filecopy(),
    "ShortCut_Normal.dat": shortcut_normal(),
    "AllFieldTypes.csv": all_types(),
    "UnknownHeaderColumn.csv": unknown_header_column(),
    "UnknownCsvFieldType.dat": csv_with_bad_definition(field_line("Size", "WideString", 20, 20)),
    "BadCsvSize.dat": csv_with_bad_definition(q("Size=String,abc," + q("Size") + "," + q("") + ",20,Data," + q(""))),
    "BadCsvValue.csv": bad_csv_value(),
    "LabelWithRO.dat": label_with_ro(),
    "DateOfYear999999999.csv": far_date_csv("Date", "01/01/999999999"),
    "DateTimeOfYear999999999.csv": far_date_csv("DateTime", "31/12/999999999 23:59:59"),
    "NoFieldDefinitions.dat": no_field_definitions(),
}

if __name__ == "__main__":
    for name, data in FIXTURES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
    print("wrote %d fixtures" % len(FIXTURES))
