#!/usr/bin/env python3
"""Writes the fixtures of the deployment's own files into tests/data/deploy, byte by byte from their
layouts and independently of the program's writers:

- the queue (.mdf), result (.sti), failed-computer (.fcl) and credential (.acr) binary table files, with
  the tables' own field definitions;
- the three shortcut-definition CSV files;
- result list files: "LVF", a 16-bit item count, per item a 16-bit sub-item count, a 32-bit image index
  and the caption, then the sub-items, each text as a 16-bit length and its Windows-1252 bytes.

The binary and CSV building blocks come from make_table_fixtures.py beside this script.
"""
import base64
import os
import struct

from make_table_fixtures import (CREDENTIAL_DEFS, QUEUE_DEFS, csv_file, field_def, field_line, integer, record,
                                 row, string, table_file, value)

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "deploy")

NET = "Microsoft Windows Network"

# ---- binary table files --------------------------------------------------------------------------

RESULT_DEFS = [
    field_def("ID", "AutoInc", 0, "ID", 11),
    field_def("MachineName", "String", 80, "Machine Name", 30),
    field_def("Status", "String", 80, "Status", 80),
    field_def("Descriptions", "String", 600, "Descriptions", 600),
]

FAILED_DEFS = [
    field_def("ID", "AutoInc", 0, "ID", 11),
    field_def("ProviderName", "String", 60, "Provider", 60),
    field_def("DomainName", "String", 60, "Domain", 60),
    field_def("MachineName", "String", 60, "Machine", 60),
    field_def("FailReason", "String", 255, "FailReason", 255),
    field_def("Action", "String", 50, "Action", 50),
]


def rows_of(values_per_row):
    return [record(0, [value(None if v is None else (integer(v) if isinstance(v, int) else string(v)))
                       for v in values]) for values in values_per_row]


def queue():
    """The queue numbers its rows from -1."""
    return table_file(QUEUE_DEFS, rows_of([
        [-1, NET, "LAB", "PC-01"],
        [0, NET, "LAB", "PC-02"],
        [1, NET, "OFFICE", "PC-01"],
    ]))


def results():
    return table_file(RESULT_DEFS, rows_of([
        [0, "PC-01", "Ping", "Operation Aborted"],
        [1, "PC-02", "Create ShortCut", "Notepad Link"],
    ]))


def failed_computers():
    """PC-02 failed twice (a check and the action); the first row's action is a create run."""
    return table_file(FAILED_DEFS, rows_of([
        [0, NET, "LAB", "PC-02", "Remote Registry Service not running", "CREATESHORTCUT"],
        [1, NET, "LAB", "PC-03", "Host not found", "REMOVESHORTCUT"],
        [2, NET, "LAB", "PC-02", "Unable to create shortcut Notepad Link", "CREATESHORTCUT"],
    ]))


def b64(password):
    """MIME Base64: CR LF after every 76 characters."""
    text = base64.b64encode(password.encode("cp1252")).decode("ascii")
    return "\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))


LONG_PASSWORD = "Winter2008!" * 5 + "abc"  # 58 characters: 80 Base64 characters and one CR LF
assert len(LONG_PASSWORD) == 58 and len(b64(LONG_PASSWORD)) == 82


def credentials():
    return table_file(CREDENTIAL_DEFS, rows_of([
        ["LAB", "Administrator", b64("Secret1"), "Lab machines"],
        ["OFFICE", "netadmin", b64(LONG_PASSWORD), ""],
    ]))


# ---- shortcut definitions --------------------------------------------------------------------------

NORMAL = [("ShortCutName", 200), ("TargetFileName", 200), ("LinkName", 200), ("ShellSpecialFolder", 100),
          ("WorkingDir", 200), ("Description", 200), ("ShowCmd", 100), ("IconFileName", 200),
          ("IconIndex", 100), ("Arguments", 200)]
FILECOPY = [("ShortCutName", 200), ("SourceLinkFileName", 200), ("ShellSpecialFolder", 100)]
DIRECTORY = [("ShortCutName", 200), ("SourceDirectory", 200), ("ShellSpecialFolder", 100)]


def definitions(fields, rows):
    return csv_file([field_line(n, "String", s, s) for n, s in fields], row(*[n for n, _ in fields]),
                    [row(*r) for r in rows])


def shortcut_normal():
    # "%" in a value is written doubled.
    return definitions(NORMAL, [
        ["Notepad Link", r"%%windir%%\notepad.exe", "Notepad", "rsfDeskTop", "%%windir%%", "Notepad Link Demo",
         "Normal", "", "0", ""],
        ["Calculator", r"%%windir%%\system32\calc.exe", "Calculator", "rsfPrograms", "", "Calc", "Maximized", "",
         "0", "/x"],
    ])


def shortcut_filecopy():
    return definitions(FILECOPY, [["Intranet", r"\\server\links\Intranet.lnk", "rsfCommonDesktopDirectory"]])


def shortcut_directorycopy():
    return definitions(DIRECTORY, [["Tools", r"\\server\links\Tools", "rsfStartMenu"],
                                   ["Reports", r"\\server\links\Reports", "rsfFavorites"]])


# ---- result list files --------------------------------------------------------------------------------

def text16(text):
    raw = text.encode("cp1252")
    return struct.pack("<H", len(raw)) + raw


def result_list(items):
    out = b"LVF" + struct.pack("<H", len(items))
    for caption, image, subs in items:
        out += struct.pack("<Hi", len(subs), image) + text16(caption)
        for sub in subs:
            out += text16(sub)
    return out


def one_line():
    """The 31-byte example: 3-character caption and first sub-item, 8-character second sub-item, image 0."""
    data = result_list([("LAB", 0, ["PC1", "Finished"])])
    assert len(data) == 31
    return data


FIXTURES = {
    "Queue.mdf": queue(),
    "Results.sti": results(),
    "FailedComputers.fcl": failed_computers(),
    "AlternateCredentials.acr": credentials(),
    "TruncatedCredentials.acr": credentials()[:-40],
    "ShortCut_Normal.dat": shortcut_normal(),
    "ShortCut_FileCopy.dat": shortcut_filecopy(),
    "ShortCut_DirectoryCopy.dat": shortcut_directorycopy(),
    "EmptyList.dat": result_list([]),
    "OneLine.dat": one_line(),
    "TwoLines.dat": result_list([("LAB", 0, ["PC1", "Creating ShortCut - Finished"]),
                                 ("B\u00fcro", 1, ["PC-\u00c4", "Host not found", ""])]),
    "NotAList.dat": b"LVX" + one_line()[3:],
    "TruncatedList.dat": result_list([("LAB", 0, ["PC1", "Finished"]), ("LAB", 1, ["PC2", "Failed"])])[:-4],
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
    print("wrote %d fixtures" % len(FIXTURES))
