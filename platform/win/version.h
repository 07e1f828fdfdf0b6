#pragma once
// Version resources of Windows executables: GetFileVersionInfoSize, GetFileVersionInfo and VerQueryValue,
// read from the resource section of a PE image (32 and 64 bit).
//
// The version block handed out by GetFileVersionInfo is the resource exactly as the image stores it: a
// VS_VERSIONINFO tree whose texts are UTF-16. VerQueryValue therefore behaves like the wide-character
// call: a string value is returned as a pointer to its UTF-16 characters inside the block, and the length
// counts characters (as stored, usually with the terminating zero). VerQueryValueString is the convenient
// form that gives the text as a QString.
#include "platform/win/winerror.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

using WORD = std::uint16_t;
using UINT = unsigned int;

/// The root value of a version block ("\"); the field layout is the one stored in the image.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "version blocks are handed out in their stored little-endian layout");

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

/// One entry of "\VarFileInfo\Translation".
struct LANGANDCODEPAGE {
    WORD wLanguage;
    WORD wCodePage;
};
static_assert(sizeof(LANGANDCODEPAGE) == 4);

/// Resource type of the version resource, and the one resource name GetFileVersionInfo looks for.
constexpr WORD RT_VERSION = 16;
constexpr WORD VS_VERSION_INFO = 1;

/// Size in bytes of the buffer GetFileVersionInfo needs for FileName's version block; 0 on failure with
/// the last error: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND / ERROR_ACCESS_DENIED for the file itself,
/// ERROR_BAD_EXE_FORMAT when it is not a PE image (or its headers or resource directory are damaged),
/// ERROR_RESOURCE_DATA_NOT_FOUND when the image has no resource section, ERROR_RESOURCE_TYPE_NOT_FOUND
/// when it has no version resource, ERROR_RESOURCE_NAME_NOT_FOUND when the version resource is not
/// VS_VERSION_INFO, ERROR_INVALID_DATA when the version block itself is malformed.
/// *handle (optional) is set to 0: it exists for the call's shape only.
DWORD GetFileVersionInfoSize(const QString& fileName, DWORD* handle);

/// Copies FileName's version block into data (len bytes available). The handle is ignored. Fails with
/// the errors of GetFileVersionInfoSize, and with ERROR_INSUFFICIENT_BUFFER when len is smaller than
/// the size GetFileVersionInfoSize gives (the block is never cut short: VerQueryValue trusts its
/// stored length).
bool GetFileVersionInfo(const QString& fileName, DWORD handle, DWORD len, void* data);

/// Looks up a value in a version block from GetFileVersionInfo. subBlock is a path of keys separated by
/// "\" and matched without regard to case:
///   "\"                                  the VS_FIXEDFILEINFO; *len is its size in bytes
///   "\VarFileInfo\Translation"           an array of LANGANDCODEPAGE; *len is its size in bytes
///   "\StringFileInfo\040904E4\FileVersion"  UTF-16 characters inside the block; *len counts characters
/// *buffer points into block and is valid as long as block is. Every read stays inside the block's
/// stored length. Fails with ERROR_RESOURCE_TYPE_NOT_FOUND when the path does not exist or the block is
/// damaged, ERROR_INVALID_PARAMETER for null arguments.
bool VerQueryValue(const void* block, const QString& subBlock, const void** buffer, UINT* len);

/// VerQueryValue of a string value, given as text (up to its first zero character). Fails as
/// VerQueryValue does, and with ERROR_INVALID_PARAMETER for the root block, which holds no text.
bool VerQueryValueString(const void* block, const QString& subBlock, QString& text);

/// The version block of a PE image held in memory: what GetFileVersionInfo reads from a file. Returns
/// ERROR_SUCCESS or the error code GetFileVersionInfoSize would report; does not touch the last error.
DWORD ExtractVersionResource(const QByteArray& image, QByteArray& versionBlock);
