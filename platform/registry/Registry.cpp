// Registry.cpp - the registry on SQLite.
//
// Schema: reg_keys is the key tree (roots have fixed ids and no parent; ids
// are never reused, so a stale handle cannot reach a newer key; the
// upper-cased name makes look-up case-insensitive while name keeps the first
// spelling). reg_values hangs off a key. Both cascade on delete, so that
// deleting a key is one statement and a tree goes in one transaction.
#include "Registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pwd.h>
#include <unistd.h>

struct HKEY__ {
    sqlite3_int64 id;
    REGSAM sam;
    uint64_t generation;
};

namespace {

constexpr DWORD kMaxKeyNameChars = 255;
constexpr DWORD kMaxValueNameChars = 16383;

// The tables and the version that marks a file as set up (kSchema ends by
// writing it).
constexpr int kSchemaVersion = 1;
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " UNIQUE(parent, folded))",
    "CREATE TABLE IF NOT EXISTS reg_values("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, folded))",
    "INSERT OR IGNORE INTO reg_keys(id, parent, name, folded) VALUES"
    " (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
    " (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    " (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
    " (4, NULL, 'HKEY_USERS', 'HKEY_USERS')",
    "PRAGMA user_version = 1",
};

// Case folding as Windows compares key names: to upper case (ASCII here).
std::string fold(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::optional<sqlite3_int64> rootId(HKEY h)
{
    if (h == HKEY_CLASSES_ROOT)
        return 1;
    if (h == HKEY_CURRENT_USER)
        return 2;
    if (h == HKEY_LOCAL_MACHINE)
        return 3;
    if (h == HKEY_USERS)
        return 4;
    return std::nullopt;
}

bool isRoot(sqlite3_int64 id) { return id >= 1 && id <= 4; }

std::string defaultPath()
{
    if (const char* env = std::getenv("K3_REGISTRY"); env && *env)
        return env;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return (base / "k3" / "registry.sqlite3").string();
}

// How long a call waits for other processes' locks before it gives up with
// ERROR_BUSY: far longer than any registration holds the file.
constexpr auto kBusyWait = std::chrono::seconds(10);

bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// SQLite's busy handler waits for most locks itself, but a few conflicts
// answer SQLITE_BUSY or SQLITE_LOCKED at once (another process recovering
// the log, a schema read while it is written): those are tried again until
// the same deadline.
template <typename Attempt>
int retryWhileBusy(Attempt&& attempt)
{
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    for (int pauseMs = 1;; pauseMs = std::min(pauseMs * 2, 50)) {
        const int rc = attempt();
        if (!isBusy(rc) || std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The open connection's prepared statements, kept for its life: a
// registration makes hundreds of calls, and parsing their SQL afresh each
// time was most of what they cost. Touched only under the module's lock;
// closeLocked finalizes them before it closes the connection.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false; // a Stmt holds it; a nested one of the same SQL prepares its own
};
struct StatementCache {
    sqlite3* db = nullptr; // the connection they belong to
    std::unordered_map<const char*, CachedStatement> bySql; // keyed by the SQL literal
    void clear()
    {
        for (auto& entry : bySql)
            sqlite3_finalize(entry.second.stmt);
        bySql.clear();
        db = nullptr;
    }
};

StatementCache& statementCache()
{
    static StatementCache* c = new StatementCache; // outlives static destructors, as State does
    return *c;
}

// A prepared statement, reset and handed back to the cache when done (or
// finalized, when it is not the open connection's). `sql` must be a string
// literal: the cache keys on its address.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql)
    {
        StatementCache& cache = statementCache();
        if (db != nullptr && db == cache.db) {
            CachedStatement& entry = cache.bySql[sql];
            if (!entry.inUse) {
                if (!entry.stmt)
                    m_rc = retryWhileBusy([&] { return sqlite3_prepare_v2(db, sql, -1, &entry.stmt, nullptr); });
                if (entry.stmt) {
                    entry.inUse = true;
                    m_cached = &entry;
                    m_stmt = entry.stmt;
                }
                return;
            }
        }
        m_rc = retryWhileBusy([&] { return sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); });
    }
    ~Stmt()
    {
        if (!m_cached) {
            sqlite3_finalize(m_stmt);
            return;
        }
        // As finalizing would: no read left open, no bound copy kept.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_cached->inUse = false;
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, sqlite3_int64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view v)
    {
        // An empty view may have no data pointer, which would bind NULL.
        sqlite3_bind_text(m_stmt, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, const void* data, size_t size)
    {
        // A zero-length blob must stay a blob: binding a null pointer would store NULL.
        if (size == 0)
            sqlite3_bind_zeroblob(m_stmt, i, 0);
        else
            sqlite3_bind_blob(m_stmt, i, data, static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    // A statement that did not prepare answers its preparation's error here,
    // so callers check one result. A first step outside a transaction is
    // tried again while the file is busy; inside one the lock is already held.
    int step()
    {
        if (!m_stmt)
            return m_rc;
        if (m_stepped || !sqlite3_get_autocommit(sqlite3_db_handle(m_stmt))) {
            m_rc = sqlite3_step(m_stmt);
            return m_rc;
        }
        m_stepped = true;
        m_rc = retryWhileBusy([&] {
            const int rc = sqlite3_step(m_stmt);
            if (isBusy(rc))
                sqlite3_reset(m_stmt);
            return rc;
        });
        return m_rc;
    }
    sqlite3_int64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string_view text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string_view();
    }
    const void* blob(int col) const { return sqlite3_column_blob(m_stmt, col); }
    size_t bytes(int col) const { return static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    CachedStatement* m_cached = nullptr;
    int m_rc = SQLITE_OK;
    bool m_stepped = false;
};

// A statement without result rows, through the cache (inside a transaction,
// where no busy wait applies).
int runStatement(sqlite3* db, const char* sql)
{
    Stmt q(db, sql);
    const int rc = q.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Whether database trouble is told on stderr (RegistrySetQuiet).
std::atomic<bool> g_quiet{false};

LONG errorCode(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Another process held the file past the busy wait.
        return ERROR_BUSY;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

LONG errorFromSqlite(sqlite3* db, int rc, const char* what)
{
    if (!g_quiet.load(std::memory_order_relaxed)) {
        // The connection's message when it is about this failure, else the code's.
        const bool own = db && (sqlite3_errcode(db) & 0xFF) == (rc & 0xFF);
        std::fprintf(stderr, "k3 registry: %s: %s\n", what, own ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    return errorCode(rc);
}

struct State {
    std::mutex lock;
    std::condition_variable transactionEnded;
    sqlite3* db = nullptr;
    std::string openPath; // the file db was opened on
    bool readOnly = false; // db could be opened for reading only
    bool checked = false; // RegistryOpen read every page of db
    std::optional<std::string> overridePath;
    uint64_t generation = 1;
    std::unordered_set<HKEY__*> handles;
    // The thread whose RegistryBeginTransaction is open, and the highest key
    // id when it began.
    std::optional<std::thread::id> transactionOwner;
    sqlite3_int64 keysBeforeTransaction = 0;
};

State& state()
{
    static State* s = new State; // outlives static destructors that may still close keys
    return *s;
}

// Takes the module's lock once no other thread's transaction is open.
std::unique_lock<std::mutex> enter(State& s)
{
    std::unique_lock<std::mutex> lock(s.lock);
    s.transactionEnded.wait(lock, [&s] {
        return !s.transactionOwner || *s.transactionOwner == std::this_thread::get_id();
    });
    return lock;
}

void endTransactionLocked(State& s)
{
    s.transactionOwner.reset();
    s.transactionEnded.notify_all();
}

void closeLocked(State& s)
{
    statementCache().clear();
    if (s.db) {
        // An open transaction is rolled back. The last connection to the file
        // checkpoints the log into it and removes the log.
        sqlite3_close_v2(s.db);
        s.db = nullptr;
    }
    s.readOnly = false;
    s.checked = false;
    if (s.transactionOwner)
        endTransactionLocked(s);
    ++s.generation;
    for (HKEY__* h : s.handles)
        delete h;
    s.handles.clear();
}

// Closes the connection when the process exits or the module is unloaded,
// so that the log does not outlive the last process using the file.
struct CloseAtExit {
    CloseAtExit() = default;
    CloseAtExit(const CloseAtExit&) = delete;
    CloseAtExit& operator=(const CloseAtExit&) = delete;
    ~CloseAtExit()
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        closeLocked(s);
    }
};

// One write transaction; rolled back unless committed. Inside a transaction
// of RegistryBeginTransaction it is a savepoint, so that each call still
// changes all or nothing.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db), m_nested(!sqlite3_get_autocommit(db))
    {
        m_rc = m_nested ? runStatement(db, "SAVEPOINT reg_call")
                        : retryWhileBusy([db] { return exec(db, "BEGIN IMMEDIATE"); });
    }
    ~Transaction()
    {
        if (m_rc == SQLITE_OK && !m_done)
            rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int begun() const { return m_rc; }
    int commit()
    {
        m_done = true;
        if (m_nested)
            return runStatement(m_db, "RELEASE reg_call");
        const int rc = retryWhileBusy([this] { return exec(m_db, "COMMIT"); });
        if (rc != SQLITE_OK)
            exec(m_db, "ROLLBACK");
        return rc;
    }

private:
    void rollback()
    {
        if (m_nested) {
            runStatement(m_db, "ROLLBACK TO reg_call");
            runStatement(m_db, "RELEASE reg_call");
        } else {
            exec(m_db, "ROLLBACK");
        }
    }

    sqlite3* m_db;
    bool m_nested;
    int m_rc;
    bool m_done = false;
};

int userVersion(sqlite3* db, int* version)
{
    Stmt q(db, "PRAGMA user_version");
    const int rc = q.step();
    if (rc != SQLITE_ROW)
        return rc;
    *version = static_cast<int>(q.int64(0));
    return SQLITE_OK;
}

// Gives a file our tables. A file that has them is only read: opening a
// registry writes nothing.
int setUp(sqlite3* db, bool writable)
{
    int version = 0;
    int rc = userVersion(db, &version);
    if (rc != SQLITE_OK || version >= kSchemaVersion)
        return rc;
    if (!writable)
        return SQLITE_READONLY;
    // Write-ahead log with normal syncing: a commit costs no fsync, a process
    // killed mid-change still leaves the previous content (only a power cut
    // may lose the last commits, never half of one). The mode stays with the
    // file. If another connection holds the file, the mode stays as it is;
    // both modes are safe.
    retryWhileBusy([db] { return exec(db, "PRAGMA journal_mode = WAL"); });
    Transaction txn(db);
    rc = txn.begun();
    // Another process may have set the file up while this one waited.
    if (rc == SQLITE_OK)
        rc = userVersion(db, &version);
    for (const char* sql : kSchema) {
        if (rc != SQLITE_OK || version >= kSchemaVersion)
            break;
        rc = exec(db, sql);
    }
    if (rc == SQLITE_OK)
        rc = txn.commit();
    return rc;
}

int openConnection(const std::string& name, int flags, sqlite3** db)
{
    *db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // Other processes may hold the write lock for a moment while they register.
    sqlite3_busy_timeout(*db, static_cast<int>(std::chrono::milliseconds(kBusyWait).count()));
    exec(*db, "PRAGMA foreign_keys = ON");
    exec(*db, "PRAGMA synchronous = NORMAL");
    return SQLITE_OK;
}

// Failures that leave reading possible: the file, its folder or the log's
// companion files cannot be written by this process.
bool readingMayWork(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

// "file://" + the absolute path, escaped, asking SQLite to take the file as
// one nobody changes while it is open.
std::string immutableUri(const std::string& path)
{
    std::error_code ec;
    const std::string abs = std::filesystem::absolute(path, ec).string();
    std::string uri = "file://";
    for (const unsigned char c : ec ? path : abs) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c > 0x7E) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            uri += buf;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?immutable=1";
}

// Opens the file for changes or, when the file's or the folder's permissions
// refuse that, for reading only (*readOnly). Reading a write-ahead file needs
// its companion files beside it, so a file in a folder this process cannot
// write is opened as immutable: sound, since no one can write it there
// either. A log with content is never skipped that way; such a file does not
// open.
int openFile(const std::string& path, sqlite3** db, bool* readOnly)
{
    *readOnly = false;
    int rc = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db);
    if (rc == SQLITE_OK) {
        *readOnly = sqlite3_db_readonly(*db, "main") == 1;
        rc = setUp(*db, !*readOnly);
    }
    if (rc == SQLITE_OK || !readingMayWork(rc))
        return rc;
    sqlite3_close_v2(*db);
    *readOnly = true;
    rc = openConnection(path, SQLITE_OPEN_READONLY, db);
    if (rc == SQLITE_OK)
        rc = setUp(*db, false);
    std::error_code ec;
    const bool logHasContent = std::filesystem::file_size(path + "-wal", ec) > 0 && !ec;
    if (rc == SQLITE_OK || !readingMayWork(rc) || !std::filesystem::is_regular_file(path, ec))
        return rc;
    if (logHasContent)
        return SQLITE_CANTOPEN;
    sqlite3_close_v2(*db);
    rc = openConnection(immutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db);
    if (rc == SQLITE_OK)
        rc = setUp(*db, false);
    return rc;
}

LONG openLocked(State& s, bool report = true)
{
    // Every module of the process links its own copy of this library. The
    // environment is what they share: when K3_REGISTRY changes, every copy
    // follows it at its next call, so that host and module use one file. An
    // open transaction keeps its file to the end.
    const std::string path = s.overridePath ? *s.overridePath : defaultPath();
    if (s.db && (path == s.openPath || s.transactionOwner))
        return ERROR_SUCCESS;
    if (s.db)
        closeLocked(s);
    static CloseAtExit closeAtExit;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    sqlite3* db = nullptr;
    bool readOnly = false;
    const int rc = openFile(path, &db, &readOnly);
    if (rc != SQLITE_OK) {
        const LONG err = report ? errorFromSqlite(db, rc, ("cannot open " + path).c_str()) : errorCode(rc);
        sqlite3_close_v2(db);
        return err;
    }
    s.db = db;
    statementCache().db = db;
    s.openPath = path;
    s.readOnly = readOnly;
    return ERROR_SUCCESS;
}

// Splits a sub-key path into key names. Null and "" give no names.
LONG splitPath(LPCSTR subKey, std::vector<std::string_view>* parts)
{
    parts->clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string_view rest(subKey);
    if (rest.front() == '\\')
        return ERROR_BAD_PATHNAME;
    if (rest.back() == '\\')
        rest.remove_suffix(1); // Windows tolerates one trailing separator
    while (true) {
        const size_t cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        if (part.size() > kMaxKeyNameChars)
            return ERROR_INVALID_PARAMETER;
        parts->push_back(part);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return ERROR_SUCCESS;
}

LONG keyExists(sqlite3* db, sqlite3_int64 id)
{
    Stmt q(db, "SELECT 1 FROM reg_keys WHERE id = ?");
    q.bind(1, id);
    const int rc = q.step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    if (rc == SQLITE_DONE)
        return ERROR_KEY_DELETED;
    return errorFromSqlite(db, rc, "key look-up");
}

// The child of parent named `name`: *child = 0 when there is none.
LONG findChild(sqlite3* db, sqlite3_int64 parent, std::string_view name, sqlite3_int64* child)
{
    Stmt q(db, "SELECT id FROM reg_keys WHERE parent = ? AND folded = ?");
    q.bind(1, parent).bind(2, fold(name));
    const int rc = q.step();
    if (rc == SQLITE_ROW) {
        *child = q.int64(0);
        return ERROR_SUCCESS;
    }
    if (rc == SQLITE_DONE) {
        *child = 0;
        return ERROR_SUCCESS;
    }
    return errorFromSqlite(db, rc, "key look-up");
}

// Follows the path down from base, which is known to exist:
// ERROR_FILE_NOT_FOUND when a key on the way is missing.
LONG descend(sqlite3* db, sqlite3_int64 base, const std::vector<std::string_view>& parts, sqlite3_int64* id)
{
    sqlite3_int64 cur = base;
    for (std::string_view part : parts) {
        sqlite3_int64 next = 0;
        const LONG err = findChild(db, cur, part, &next);
        if (err != ERROR_SUCCESS)
            return err;
        if (next == 0)
            return ERROR_FILE_NOT_FOUND;
        cur = next;
    }
    *id = cur;
    return ERROR_SUCCESS;
}


enum class Change { No, Yes };

// The opening every Reg* call shares: the lock held, the database open, the
// handle resolved to its key with the access the call needs and, for a
// change, a write transaction begun on a key that still exists.
class Call {
public:
    Call() : m_state(state()), m_lock(enter(m_state)) { m_err = openLocked(m_state); }

    sqlite3* db() const { return m_state.db; }
    sqlite3_int64 key() const { return m_key; }

    // A database that did not open answers its error here, so callers need
    // only this one check.
    LONG open(HKEY hKey, REGSAM needed, Change change = Change::No)
    {
        LONG err = resolve(hKey, needed);
        if (err != ERROR_SUCCESS || change == Change::No)
            return err;
        if (m_state.readOnly)
            return ERROR_ACCESS_DENIED;
        m_txn.emplace(db());
        if (m_txn->begun() != SQLITE_OK)
            return errorFromSqlite(db(), m_txn->begun(), "begin");
        return keyExists(db(), m_key);
    }

    // Steps a query on the key to its first row: ERROR_SUCCESS with the row;
    // without one, `none` while the key exists and ERROR_KEY_DELETED once
    // it has gone.
    LONG row(Stmt& q, LONG none, const char* what)
    {
        const int rc = q.step();
        if (rc == SQLITE_ROW)
            return ERROR_SUCCESS;
        if (rc != SQLITE_DONE)
            return errorFromSqlite(db(), rc, what);
        const LONG err = keyExists(db(), m_key);
        return err == ERROR_SUCCESS ? none : err;
    }

    // Runs a change statement to its end.
    LONG run(Stmt& q, const char* what)
    {
        const int rc = q.step();
        return rc == SQLITE_DONE ? ERROR_SUCCESS : errorFromSqlite(db(), rc, what);
    }

    LONG commit()
    {
        const int rc = m_txn->commit();
        return rc == SQLITE_OK ? ERROR_SUCCESS : errorFromSqlite(db(), rc, "commit");
    }

    HKEY newHandle(sqlite3_int64 id, REGSAM sam)
    {
        auto* h = new HKEY__{id, sam, m_state.generation};
        m_state.handles.insert(h);
        return h;
    }

private:
    LONG resolve(HKEY hKey, REGSAM needed)
    {
        if (m_err != ERROR_SUCCESS)
            return m_err;
        if (auto root = rootId(hKey)) {
            m_key = *root;
            return ERROR_SUCCESS;
        }
        if (!hKey || !m_state.handles.count(hKey) || hKey->generation != m_state.generation)
            return ERROR_INVALID_HANDLE;
        if ((hKey->sam & needed) != needed)
            return ERROR_ACCESS_DENIED;
        m_key = hKey->id;
        return ERROR_SUCCESS;
    }

    State& m_state;
    std::unique_lock<std::mutex> m_lock;
    LONG m_err;
    sqlite3_int64 m_key = 0;
    std::optional<Transaction> m_txn; // declared last: rolled back before the lock goes
};

// Copies text with its terminator into a caller's character buffer.
LONG copyName(std::string_view name, LPSTR buf, LPDWORD cch)
{
    if (*cch < name.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = '\0';
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Hands a value's bytes out as RegQueryValueEx does.
LONG copyData(const void* src, size_t size, LPBYTE data, LPDWORD cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    if (!cbData)
        return ERROR_SUCCESS;
    if (data) {
        if (*cbData < size) {
            *cbData = static_cast<DWORD>(size);
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(data, src, size);
    }
    *cbData = static_cast<DWORD>(size);
    return ERROR_SUCCESS;
}

std::string_view valueNameOf(LPCSTR name) { return name ? std::string_view(name) : std::string_view(); }

} // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/, DWORD /*options*/, REGSAM sam,
                     const void* /*securityAttributes*/, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string_view> parts;
    LONG err = splitPath(subKey, &parts);
    if (err != ERROR_SUCCESS)
        return err;
    Call call;
    err = call.open(hKey, 0, Change::Yes);
    if (err != ERROR_SUCCESS)
        return err;
    const bool mayCreate = rootId(hKey) || (hKey->sam & KEY_CREATE_SUB_KEY) == KEY_CREATE_SUB_KEY;
    sqlite3* db = call.db();
    sqlite3_int64 cur = call.key();
    bool created = false;
    for (std::string_view part : parts) {
        sqlite3_int64 next = 0;
        err = findChild(db, cur, part, &next);
        if (err != ERROR_SUCCESS)
            return err;
        created = next == 0;
        if (created) {
            if (!mayCreate)
                return ERROR_ACCESS_DENIED;
            Stmt ins(db, "INSERT INTO reg_keys(parent, name, folded) VALUES (?, ?, ?)");
            ins.bind(1, cur).bind(2, part).bind(3, fold(part));
            err = call.run(ins, "create key");
            if (err != ERROR_SUCCESS)
                return err;
            next = sqlite3_last_insert_rowid(db);
        }
        cur = next;
    }
    err = call.commit();
    if (err != ERROR_SUCCESS)
        return err;
    *result = call.newHandle(cur, sam);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCreateKeyA(HKEY hKey, LPCSTR subKey, PHKEY result)
{
    return RegCreateKeyExA(hKey, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result,
                           nullptr);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD /*options*/, REGSAM sam, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string_view> parts;
    LONG err = splitPath(subKey, &parts);
    if (err != ERROR_SUCCESS)
        return err;
    Call call;
    err = call.open(hKey, 0);
    if (err == ERROR_SUCCESS)
        err = keyExists(call.db(), call.key());
    sqlite3_int64 id = 0;
    if (err == ERROR_SUCCESS)
        err = descend(call.db(), call.key(), parts, &id);
    if (err != ERROR_SUCCESS)
        return err;
    *result = call.newHandle(id, sam);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR subKey, PHKEY result)
{
    return RegOpenKeyExA(hKey, subKey, 0, KEY_ALL_ACCESS, result);
}

LONG RegCloseKey(HKEY hKey)
{
    if (rootId(hKey))
        return ERROR_SUCCESS;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!hKey || !s.handles.erase(hKey))
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string_view> parts;
    LONG err = splitPath(subKey, &parts);
    if (err != ERROR_SUCCESS)
        return err;
    Call call;
    err = call.open(hKey, 0, Change::Yes);
    sqlite3_int64 id = 0;
    if (err == ERROR_SUCCESS)
        err = descend(call.db(), call.key(), parts, &id);
    if (err != ERROR_SUCCESS)
        return err;
    if (isRoot(id))
        return ERROR_ACCESS_DENIED;
    sqlite3* db = call.db();
    Stmt kids(db, "SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
    kids.bind(1, id);
    const int rc = kids.step();
    if (rc == SQLITE_ROW)
        return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE)
        return errorFromSqlite(db, rc, "delete key");
    Stmt del(db, "DELETE FROM reg_keys WHERE id = ?");
    del.bind(1, id);
    err = call.run(del, "delete key");
    return err == ERROR_SUCCESS ? call.commit() : err;
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR subKey)
{
    std::vector<std::string_view> parts;
    LONG err = splitPath(subKey, &parts);
    if (err != ERROR_SUCCESS)
        return err;
    Call call;
    err = call.open(hKey, 0, Change::Yes);
    sqlite3_int64 id = 0;
    if (err == ERROR_SUCCESS)
        err = descend(call.db(), call.key(), parts, &id);
    if (err != ERROR_SUCCESS)
        return err;
    sqlite3* db = call.db();
    if (parts.empty()) {
        // The key stays; its contents go.
        Stmt delKids(db, "DELETE FROM reg_keys WHERE parent = ?");
        delKids.bind(1, id);
        err = call.run(delKids, "delete tree");
        if (err == ERROR_SUCCESS) {
            Stmt delValues(db, "DELETE FROM reg_values WHERE key = ?");
            delValues.bind(1, id);
            err = call.run(delValues, "delete tree");
        }
    } else {
        Stmt del(db, "DELETE FROM reg_keys WHERE id = ?");
        del.bind(1, id);
        err = call.run(del, "delete tree");
    }
    return err == ERROR_SUCCESS ? call.commit() : err;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD cbData)
{
    if (!data && cbData)
        return ERROR_NOACCESS;
    const std::string_view name = valueNameOf(valueName);
    if (name.size() > kMaxValueNameChars)
        return ERROR_INVALID_PARAMETER;
    Call call;
    LONG err = call.open(hKey, KEY_SET_VALUE, Change::Yes);
    if (err != ERROR_SUCCESS)
        return err;
    // Overwriting keeps the value's first spelling and its place in enumeration.
    Stmt up(call.db(), "INSERT INTO reg_values(key, name, folded, type, data) VALUES (?, ?, ?, ?, ?)"
                       " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    up.bind(1, call.key()).bind(2, name).bind(3, fold(name)).bind(4, sqlite3_int64{type}).bindBlob(5, data, cbData);
    err = call.run(up, "set value");
    return err == ERROR_SUCCESS ? call.commit() : err;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data, LPDWORD cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    Call call;
    LONG err = call.open(hKey, KEY_QUERY_VALUE);
    if (err != ERROR_SUCCESS)
        return err;
    Stmt q(call.db(), "SELECT type, data FROM reg_values WHERE key = ? AND folded = ?");
    q.bind(1, call.key()).bind(2, fold(valueNameOf(valueName)));
    err = call.row(q, ERROR_FILE_NOT_FOUND, "query value");
    if (err != ERROR_SUCCESS)
        return err;
    if (type)
        *type = static_cast<DWORD>(q.int64(0));
    return copyData(q.blob(1), q.bytes(1), data, cbData);
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR valueName)
{
    Call call;
    LONG err = call.open(hKey, KEY_SET_VALUE, Change::Yes);
    if (err != ERROR_SUCCESS)
        return err;
    Stmt del(call.db(), "DELETE FROM reg_values WHERE key = ? AND folded = ?");
    del.bind(1, call.key()).bind(2, fold(valueNameOf(valueName)));
    err = call.run(del, "delete value");
    if (err != ERROR_SUCCESS)
        return err;
    if (sqlite3_changes(call.db()) == 0)
        return ERROR_FILE_NOT_FOUND;
    return call.commit();
}

LONG RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD /*reserved*/, LPSTR keyClass,
                   LPDWORD cchClass, FILETIME* lastWriteTime)
{
    if (!name || !cchName)
        return ERROR_INVALID_PARAMETER;
    Call call;
    LONG err = call.open(hKey, KEY_ENUMERATE_SUB_KEYS);
    if (err != ERROR_SUCCESS)
        return err;
    Stmt q(call.db(), "SELECT name FROM reg_keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
    q.bind(1, call.key()).bind(2, sqlite3_int64{index});
    err = call.row(q, ERROR_NO_MORE_ITEMS, "enumerate keys");
    if (err != ERROR_SUCCESS)
        return err;
    err = copyName(q.text(0), name, cchName);
    if (err != ERROR_SUCCESS)
        return err;
    if (keyClass && cchClass && *cchClass > 0)
        keyClass[0] = '\0';
    if (cchClass)
        *cchClass = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD /*reserved*/, LPDWORD type,
                   LPBYTE data, LPDWORD cbData)
{
    if (!valueName || !cchValueName || (data && !cbData))
        return ERROR_INVALID_PARAMETER;
    Call call;
    LONG err = call.open(hKey, KEY_QUERY_VALUE);
    if (err != ERROR_SUCCESS)
        return err;
    Stmt q(call.db(), "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
    q.bind(1, call.key()).bind(2, sqlite3_int64{index});
    err = call.row(q, ERROR_NO_MORE_ITEMS, "enumerate values");
    if (err != ERROR_SUCCESS)
        return err;
    err = copyName(q.text(0), valueName, cchValueName);
    if (err != ERROR_SUCCESS)
        return err;
    if (type)
        *type = static_cast<DWORD>(q.int64(1));
    return copyData(q.blob(2), q.bytes(2), data, cbData);
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR keyClass, LPDWORD cchClass, LPDWORD /*reserved*/, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWriteTime)
{
    Call call;
    LONG err = call.open(hKey, KEY_QUERY_VALUE);
    if (err == ERROR_SUCCESS)
        err = keyExists(call.db(), call.key());
    if (err != ERROR_SUCCESS)
        return err;
    // Aggregates always give their one row.
    Stmt k(call.db(), "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM reg_keys WHERE parent = ?");
    k.bind(1, call.key());
    err = call.row(k, ERROR_SUCCESS, "key info");
    if (err != ERROR_SUCCESS)
        return err;
    Stmt v(call.db(), "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
                      " FROM reg_values WHERE key = ?");
    v.bind(1, call.key());
    err = call.row(v, ERROR_SUCCESS, "key info");
    if (err != ERROR_SUCCESS)
        return err;
    if (keyClass && cchClass && *cchClass > 0)
        keyClass[0] = '\0';
    if (cchClass)
        *cchClass = 0;
    if (subKeys)
        *subKeys = static_cast<DWORD>(k.int64(0));
    if (maxSubKeyLen)
        *maxSubKeyLen = static_cast<DWORD>(k.int64(1));
    if (maxClassLen)
        *maxClassLen = 0;
    if (values)
        *values = static_cast<DWORD>(v.int64(0));
    if (maxValueNameLen)
        *maxValueNameLen = static_cast<DWORD>(v.int64(1));
    if (maxValueLen)
        *maxValueLen = static_cast<DWORD>(v.int64(2));
    if (securityDescriptor)
        *securityDescriptor = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

std::string RegistryDatabasePath()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.overridePath ? *s.overridePath : defaultPath();
}

void RegistrySetDatabasePath(const char* path)
{
    State& s = state();
    std::unique_lock<std::mutex> lock = enter(s);
    closeLocked(s);
    if (path)
        s.overridePath = path;
    else
        s.overridePath.reset();
}

void RegistryClose()
{
    State& s = state();
    std::unique_lock<std::mutex> lock = enter(s);
    closeLocked(s);
}

LONG RegistryOpen(bool* writable)
{
    State& s = state();
    std::unique_lock<std::mutex> lock = enter(s);
    LONG err = openLocked(s, false);
    if (err == ERROR_SUCCESS && !s.checked) {
        // Damage deep in the file would otherwise show only in the call that
        // reads that page, maybe in another module that tells it its own way.
        Stmt q(s.db, "PRAGMA quick_check(1)");
        const int rc = q.step();
        if (rc == SQLITE_ROW && q.text(0) == "ok")
            s.checked = true;
        else
            err = rc == SQLITE_ROW ? ERROR_REGISTRY_CORRUPT : errorCode(rc);
    }
    if (writable)
        *writable = err == ERROR_SUCCESS && !s.readOnly;
    return err;
}

void RegistrySetQuiet(bool quiet) { g_quiet.store(quiet, std::memory_order_relaxed); }

LONG RegistryBeginTransaction()
{
    State& s = state();
    std::unique_lock<std::mutex> lock = enter(s);
    if (s.transactionOwner)
        return ERROR_TRANSACTION_REQUEST_NOT_VALID; // this thread's own, still open
    const LONG err = openLocked(s);
    if (err != ERROR_SUCCESS)
        return err;
    if (s.readOnly)
        return ERROR_ACCESS_DENIED;
    int rc = retryWhileBusy([&s] { return exec(s.db, "BEGIN IMMEDIATE"); });
    if (rc != SQLITE_OK)
        return errorFromSqlite(s.db, rc, "begin");
    Stmt q(s.db, "SELECT coalesce(max(id), 0) FROM reg_keys");
    rc = q.step();
    if (rc != SQLITE_ROW) {
        const LONG failed = errorFromSqlite(s.db, rc, "begin");
        exec(s.db, "ROLLBACK");
        return failed;
    }
    s.keysBeforeTransaction = q.int64(0);
    s.transactionOwner = std::this_thread::get_id();
    return ERROR_SUCCESS;
}

namespace {

// Ends the calling thread's transaction, committing it or not. Keys created
// in a transaction that is rolled back are gone; handles to them answer
// ERROR_KEY_DELETED, and never reach a later key that gets the same id.
LONG endTransaction(bool commit)
{
    State& s = state();
    std::unique_lock<std::mutex> lock = enter(s);
    if (!s.transactionOwner)
        return ERROR_TRANSACTION_NOT_ACTIVE;
    int rc = commit ? retryWhileBusy([&s] { return exec(s.db, "COMMIT"); }) : SQLITE_OK;
    const LONG err = rc == SQLITE_OK ? ERROR_SUCCESS : errorFromSqlite(s.db, rc, "commit");
    if (!commit || rc != SQLITE_OK) {
        exec(s.db, "ROLLBACK");
        for (HKEY__* h : s.handles) {
            if (h->id > s.keysBeforeTransaction)
                h->id = 0; // no key has id 0
        }
    }
    endTransactionLocked(s);
    return err;
}

} // namespace

LONG RegistryCommitTransaction() { return endTransaction(true); }

LONG RegistryRollbackTransaction() { return endTransaction(false); }
