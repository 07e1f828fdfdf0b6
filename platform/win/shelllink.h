#pragma once
// The shell link object: a shortcut's properties set through the IShellLinkA role and written to (or read
// from) a ".lnk" file in the Shell Link binary format through the IPersistFile role.
//
// What a saved file holds, by the kind of target:
// - "C:\dir\file.exe" (a drive path): an item list (My Computer, the drive, one item per folder and the
//   file) and link info with the drive's volume and the local base path.
// - "\\SERVER\share\dir\file.exe" (a network path): no item list; link info with the share
//   ("\\SERVER\share") as the common network relative link and the rest ("dir\file.exe") as the common
//   path suffix, which is how the format names a target on a share.
// - a target holding "%NAME%" variables additionally gets the environment variable block with the
//   unexpanded text; any other target (a bare or relative name) is kept as the relative path.
// Texts are stored as UTF-16 (the Unicode flag is set); the 8-bit copies in the item list and link info use
// Windows-1252, and link info also carries the UTF-16 base path when 1252 cannot hold it.
#include "platform/win/com.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

constexpr int MAX_PATH = 260;
constexpr int INFOTIPSIZE = 1024;

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// Hot key modifiers, in the high byte of the hot key word.
constexpr BYTE HOTKEYF_SHIFT = 0x01;
constexpr BYTE HOTKEYF_CONTROL = 0x02;
constexpr BYTE HOTKEYF_ALT = 0x04;
constexpr BYTE HOTKEYF_EXT = 0x08;

// Flags of the stored file (the LinkFlags field of the header).
constexpr DWORD SLDF_HAS_ID_LIST = 0x00000001;
constexpr DWORD SLDF_HAS_LINK_INFO = 0x00000002;
constexpr DWORD SLDF_HAS_NAME = 0x00000004;
constexpr DWORD SLDF_HAS_RELPATH = 0x00000008;
constexpr DWORD SLDF_HAS_WORKINGDIR = 0x00000010;
constexpr DWORD SLDF_HAS_ARGS = 0x00000020;
constexpr DWORD SLDF_HAS_ICONLOCATION = 0x00000040;
constexpr DWORD SLDF_UNICODE = 0x00000080;
constexpr DWORD SLDF_FORCE_NO_LINKINFO = 0x00000100;
constexpr DWORD SLDF_HAS_EXP_SZ = 0x00000200;

constexpr DWORD STGM_READ = 0x00000000;

/// The shortcut role. Texts longer than the file format can hold (65535 UTF-16 units; a target of MAX_PATH
/// characters or more) are refused with E_INVALIDARG and leave the property unchanged.
class IShellLinkA {
public:
    virtual HRESULT SetPath(const QString& file) = 0;
    /// S_FALSE and an empty text when the link has no target.
    virtual HRESULT GetPath(QString& file) const = 0;
    virtual HRESULT SetWorkingDirectory(const QString& dir) = 0;
    virtual HRESULT GetWorkingDirectory(QString& dir) const = 0;
    virtual HRESULT SetDescription(const QString& name) = 0;
    virtual HRESULT GetDescription(QString& name) const = 0;
    virtual HRESULT SetArguments(const QString& args) = 0;
    virtual HRESULT GetArguments(QString& args) const = 0;
    virtual HRESULT SetIconLocation(const QString& iconPath, int icon) = 0;
    virtual HRESULT GetIconLocation(QString& iconPath, int& icon) const = 0;
    /// Any SW_ value is kept as given; a new link has SW_SHOWNORMAL.
    virtual HRESULT SetShowCmd(int showCmd) = 0;
    virtual HRESULT GetShowCmd(int& showCmd) const = 0;
    /// Low byte: the virtual key code; high byte: HOTKEYF_ modifiers. 0 means no hot key.
    virtual HRESULT SetHotkey(WORD hotkey) = 0;
    virtual HRESULT GetHotkey(WORD& hotkey) const = 0;
    /// Not a link kept by this program: the relative path stored beside the target.
    virtual HRESULT SetRelativePath(const QString& pathRel) = 0;

protected:
    ~IShellLinkA() = default;
};

/// The file role. Paths are Windows file names handed to the platform's file layer.
class IPersistFile {
public:
    virtual HRESULT GetClassID(CLSID& classId) const = 0;
    /// S_OK while properties were changed since the last load or remembered save, else S_FALSE.
    virtual HRESULT IsDirty() const = 0;
    /// Reads a link file; a missing or unreadable file gives HRESULT_FROM_WIN32 of the last error, a file
    /// that is not a shell link E_FAIL (last error ERROR_INVALID_DATA).
    virtual HRESULT Load(const QString& fileName, DWORD mode = STGM_READ) = 0;
    /// Writes the link to fileName, or to the current file when fileName is empty (E_INVALIDARG without
    /// one). Remember makes fileName the current file. A failed write gives HRESULT_FROM_WIN32 of the last
    /// error (ERROR_PATH_NOT_FOUND when the folder is missing, ERROR_ACCESS_DENIED, ...).
    virtual HRESULT Save(const QString& fileName, bool remember) = 0;
    /// The current file; S_FALSE and an empty text when there is none.
    virtual HRESULT GetCurFile(QString& fileName) const = 0;

protected:
    ~IPersistFile() = default;
};

/// The properties a link holds.
struct TShellLinkProperties {
    QString Path;
    QString RelativePath;
    QString WorkingDirectory;
    QString Description;
    QString Arguments;
    QString IconLocation;
    int IconIndex = 0;
    int ShowCmd = SW_SHOWNORMAL;
    WORD Hotkey = 0;
};

/// The shell link object, owned by its creator; both roles are views of the same object.
class TShellLink final : public IShellLinkA, public IPersistFile {
public:
    TShellLink() = default;

    HRESULT SetPath(const QString& file) override;
    HRESULT GetPath(QString& file) const override;
    HRESULT SetWorkingDirectory(const QString& dir) override;
    HRESULT GetWorkingDirectory(QString& dir) const override;
    HRESULT SetDescription(const QString& name) override;
    HRESULT GetDescription(QString& name) const override;
    HRESULT SetArguments(const QString& args) override;
    HRESULT GetArguments(QString& args) const override;
    HRESULT SetIconLocation(const QString& iconPath, int icon) override;
    HRESULT GetIconLocation(QString& iconPath, int& icon) const override;
    HRESULT SetShowCmd(int showCmd) override;
    HRESULT GetShowCmd(int& showCmd) const override;
    HRESULT SetHotkey(WORD hotkey) override;
    HRESULT GetHotkey(WORD& hotkey) const override;
    HRESULT SetRelativePath(const QString& pathRel) override;

    HRESULT GetClassID(CLSID& classId) const override;
    HRESULT IsDirty() const override;
    HRESULT Load(const QString& fileName, DWORD mode = STGM_READ) override;
    HRESULT Save(const QString& fileName, bool remember) override;
    HRESULT GetCurFile(QString& fileName) const override;

    const TShellLinkProperties& Properties() const { return FProperties; }
    /// The file content Save writes.
    QByteArray ToBytes() const;

private:
    HRESULT SetText(QString& field, const QString& value);

    TShellLinkProperties FProperties;
    QString FCurFile;
    bool FDirty = false;
};

/// Creates the shell link object as CoCreateInstance does: CO_E_NOTINITIALIZED when the calling thread has
/// not initialised COM, REGDB_E_CLASSNOTREG for another class, E_NOINTERFACE for an interface the object
/// does not have (IUnknown, IShellLinkA and IPersistFile it has). Object is empty after a failure.
HRESULT CoCreateInstance(const CLSID& classId, const IID& interfaceId, std::unique_ptr<TShellLink>& object);

/// Writes the properties in the Shell Link binary format.
QByteArray EncodeShellLink(const TShellLinkProperties& properties);

/// One item of a link's target item list, as the reader understood it.
struct TShellItem {
    BYTE ClassType = 0;
    /// The folder's GUID text for a root item, "C:\" for a drive, the (long) name for a file or folder.
    QString Name;
    bool IsDirectory = false;
};

/// Everything a link file holds that this program writes or checks.
struct TShellLinkFile {
    DWORD LinkFlags = 0;
    DWORD FileAttributes = 0;
    DWORD FileSize = 0;
    int IconIndex = 0;
    DWORD ShowCommand = 0;
    WORD HotKey = 0;

    QList<TShellItem> IdList;

    DWORD LinkInfoFlags = 0;
    DWORD DriveType = 0;
    DWORD DriveSerialNumber = 0;
    QString VolumeLabel;
    QString LocalBasePath;
    QString NetName;
    QString DeviceName;
    QString CommonPathSuffix;

    QString Name;
    QString RelativePath;
    QString WorkingDir;
    QString Arguments;
    QString IconLocation;
    QString EnvironmentTarget;

    bool Has(DWORD flag) const { return (LinkFlags & flag) != 0; }
    /// The path the item list leads to ("C:\dir\file.exe"); empty when it does not lead to a drive.
    QString IdListPath() const;
    /// The target as a link resolver finds it: link info first, then the item list, the environment
    /// block and the relative path.
    QString TargetPath() const;
};

/// Reads link files back: bounds-checked, so damaged or foreign data fails with a reason, never reads past
/// the data.
class TShellLinkReader {
public:
    static std::optional<TShellLinkFile> Parse(const QByteArray& data, QString* why = nullptr);
    /// Reads the file through the platform's file layer; the last error tells why a read failed
    /// (ERROR_INVALID_DATA for a file that is not a shell link).
    static std::optional<TShellLinkFile> ReadFile(const QString& fileName, QString* why = nullptr);
};
