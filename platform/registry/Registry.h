// Registry.h - the Windows registry stand-in: Win32-shaped key and value
// calls over one SQLite database file per user, shared by every process that
// uses it.
//
// What it models: the predefined roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_USERS (each its own tree; HKEY_CLASSES_ROOT is
// not a merged view here); keys and sub-keys; values of any type stored with
// exactly the bytes and byte count the writer gives; key and value names that
// compare case-insensitively (ASCII) while keeping their first spelling; the
// Win32 error codes; handle access rights for the calls that check them.
// Text is stored as given (the ANSI code page is UTF-8 in our stand-ins).
//
// Every call is safe from any thread; calls are serialised inside the process
// and every change is one SQLite transaction, so that several processes may
// register at once and a crash mid-change leaves the previous content. A
// whole registration can be made one change as well
// (RegistryBeginTransaction). A call waits up to 10 s for another process's
// change to end (ERROR_BUSY after that).
#ifndef K3_PLATFORM_REGISTRY_REGISTRY_H
#define K3_PLATFORM_REGISTRY_REGISTRY_H

#include "win/WinTypes.h"

#include <string>

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights of a key handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Sub-key paths are relative to hKey, with '\' between the key names; a null
// or empty path names hKey itself. A leading '\' or an empty name inside the
// path is ERROR_BAD_PATHNAME. Handles from Create/Open are closed with
// RegCloseKey; a handle that is not open gives ERROR_INVALID_HANDLE, a key
// deleted behind its handle ERROR_KEY_DELETED.

// Opens sub-key, creating every missing key on the way (one transaction).
// Creating a key needs KEY_CREATE_SUB_KEY on hKey. *disposition, if given,
// tells whether the last key was created or opened. [any thread]
LONG RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM sam,
                     const void* securityAttributes, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyA(HKEY hKey, LPCSTR subKey, PHKEY result);

// Opens an existing key: ERROR_FILE_NOT_FOUND if any key on the path is missing.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegOpenKeyA(HKEY hKey, LPCSTR subKey, PHKEY result);

// Releases a handle. The predefined roots need no closing (ERROR_SUCCESS).
LONG RegCloseKey(HKEY hKey);

// Deletes a key and its values. A key with sub-keys is refused with
// ERROR_ACCESS_DENIED, as Windows does; so is a predefined root. subKey must
// not be null; "" deletes hKey's own key.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR subKey);

// Deletes sub-key with everything below it in one transaction. A null or empty
// subKey deletes hKey's values and sub-keys and keeps hKey itself.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR subKey);

// Sets value name (null or "" = the key's default value) to cbData bytes of
// data, stored exactly as given. Needs KEY_SET_VALUE.
LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);

// Reads a value. type/data/cbData may each be null. With data null and cbData
// given, *cbData receives the size. When *cbData is smaller than the value,
// *cbData receives the size and the result is ERROR_MORE_DATA (data unchanged).
// Needs KEY_QUERY_VALUE.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);

LONG RegDeleteValueA(HKEY hKey, LPCSTR valueName);

// The index-th sub-key in case-insensitive name order. *cchName: buffer size
// in characters on entry, name length without terminator on return;
// ERROR_MORE_DATA when too small, ERROR_NO_MORE_ITEMS past the end. Key
// classes are empty and write times are zero here. Needs KEY_ENUMERATE_SUB_KEYS.
LONG RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD cchClass, FILETIME* lastWriteTime);

// The index-th value in the order values were first set. Name as for
// RegEnumKeyExA, data as for RegQueryValueExA. Needs KEY_QUERY_VALUE.
LONG RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData);

// Counts and longest lengths (characters without terminator, data in bytes)
// of hKey's sub-keys and values. Every output may be null. Needs KEY_QUERY_VALUE.
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWriteTime);

// ---------------------------------------------------------------------------
// The database file (our own calls, not Windows ones)

// The file the registry uses: the path set by RegistrySetDatabasePath, else
// the environment variable K3_REGISTRY, else $XDG_STATE_HOME/k3/registry.sqlite3
// (XDG_STATE_HOME defaulting to ~/.local/state). The environment is read at
// every call, and a change moves the registry to the new file (handles opened
// before become invalid): it is the setting every module of the process
// shares, since each module links its own copy of this library. [any thread]
std::string RegistryDatabasePath();

// Points this module's registry at another file (null: back to the
// environment and the default). Other modules of the process do not see it:
// to move a host and the modules it loads together, set K3_REGISTRY instead.
// Closes the open database; handles opened before become invalid and an
// open transaction is rolled back. The file and its directories are created
// at the next registry call.
void RegistrySetDatabasePath(const char* path);

// Closes the database; the next call opens it again, reading the environment
// afresh. Handles opened before become invalid and an open transaction is
// rolled back. Call before fork() when the child will use the registry. The
// database is also closed when the process exits or the module is unloaded;
// closing twice is harmless.
void RegistryClose();

// Opens the database now, if it is not open, reads every page of it once
// per opening to find damage, and tells how that went without a word on
// stderr, for callers that report trouble themselves: ERROR_SUCCESS,
// ERROR_REGISTRY_CORRUPT (the file is damaged or not a registry),
// ERROR_CANTOPEN (it can neither be opened nor created), ERROR_ACCESS_DENIED
// (a file without registry tables that this process may not set up),
// ERROR_BUSY. *writable, if given, tells whether changes are possible: a
// file or folder this process may not write is opened for reading, and
// every change then answers ERROR_ACCESS_DENIED. [any thread]
LONG RegistryOpen(bool* writable);

// Stops (true) or resumes this module's line on stderr about database
// trouble; the calls' results are the same either way. [any thread]
void RegistrySetQuiet(bool quiet);

// Makes every registry call of the calling thread, until it commits or rolls
// back, one change of the file: other processes see all of it or nothing,
// and a process that dies before committing leaves nothing. Other threads'
// calls in this module wait until it ends. Begin waits, as a change does,
// for another process's change to end. ERROR_ACCESS_DENIED on a read-only
// file; ERROR_TRANSACTION_REQUEST_NOT_VALID when the thread's transaction is
// already open (there is no nesting). End it on the same thread: the
// module's other threads wait until then. [any thread]
LONG RegistryBeginTransaction();

// Commits the calling thread's transaction; when that fails, nothing of it
// is kept and the error is returned. ERROR_TRANSACTION_NOT_ACTIVE without
// one. [the thread that began it]
LONG RegistryCommitTransaction();

// Drops every change of the calling thread's transaction. Handles to keys it
// created answer ERROR_KEY_DELETED from then on. [the thread that began it]
LONG RegistryRollbackTransaction();

#endif // K3_PLATFORM_REGISTRY_REGISTRY_H
