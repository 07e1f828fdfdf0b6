/*
 * Keeps a thread's remote registry connections open for as long as a TMachineSession object lives.
 * Each session registers itself on a thread-local list when constructed and removes itself when
 * destroyed. UseMachineRegistry reuses the connection of the innermost open session for that
 * machine, and otherwise connects afresh. ReleaseMachineRegistry closes only keys that no session
 * owns. Cached answers about the machine are dropped whenever its connections are.
 */
#include "core/machinesession.h"

#include "core/lists.h"
#include "core/registry.h"

#include <algorithm>
#include <vector>

namespace {

// The sessions open on this thread, outermost first.
thread_local std::vector<TMachineSession*> tSessions;
// This computer's interactive user, kept while a session is open on this thread.
thread_local std::optional<TMachineSession::TInteractiveUser> tThisComputersUser;

// Only HKEY_LOCAL_MACHINE (slot 0) and HKEY_USERS (slot 1) can be held; any other root yields -1
// and is refused.
int Slot(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? 0 : root == HKEY_USERS ? 1 : -1;
}

// A request over the open connection: does the machine still answer it?
bool Answers(HKEY connection) {
    // A query with every output null is a cheap round trip that detects a dead connection.
    return RegQueryInfoKey(connection, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace

TMachineSession::TMachineSession(const QString& machine) : FMachine(ExcludeUncPrefix(machine)) {
    tSessions.push_back(this);
}

TMachineSession::~TMachineSession() {
    Close();
    // Removing by value keeps the list correct even when sessions are destroyed in an order other
    // than reverse creation.
    tSessions.erase(std::remove(tSessions.begin(), tSessions.end(), this), tSessions.end());
}

TMachineSession* TMachineSession::Of(const QString& machine) {
    // A local machine never uses a session, so the caller connects directly.
    if (tSessions.empty() || IsLocalMachine(machine))
        return nullptr;
    const QString name = ExcludeUncPrefix(machine);
    // Searching from the end lets a nested session for the same machine take precedence over an
    // outer one.
    for (auto it = tSessions.rbegin(); it != tSessions.rend(); ++it) {
        if (!(*it)->FClosed && (*it)->FMachine.compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return nullptr;
}

bool TMachineSession::IsSessionConnection(HKEY key) {
    if (!key)
        return false;
    for (const TMachineSession* session : tSessions) {
        if (session->FConnections[0] == key || session->FConnections[1] == key)
            return true;
    }
    return false;
}

bool TMachineSession::AnyOpen() {
    return std::any_of(tSessions.begin(), tSessions.end(), [](const TMachineSession* s) { return !s->FClosed; });
}

std::optional<TMachineSession::TInteractiveUser>* TMachineSession::ThisComputersUser() {
    return AnyOpen() ? &tThisComputersUser : nullptr;
}

void TMachineSession::Close() {
    DropConnections();
    FClosed = true;
    if (!AnyOpen())
        tThisComputersUser.reset();
}

void TMachineSession::DropConnections() {
    for (HKEY& key : FConnections) {
        if (key)
            RegCloseKey(key);
        key = nullptr;
    }
    OSKind.reset();
    Is64Bit.reset();
    ForgetUserAnswers();
}

LONG TMachineSession::Connection(HKEY root, HKEY& key) {
    key = nullptr;
    const int slot = Slot(root);
    if (slot < 0 || FClosed)
        return ERROR_INVALID_HANDLE;
    if (FConnections[slot] && !Answers(FConnections[slot]))
        DropConnections();
    if (!FConnections[slot]) {
        HKEY made = nullptr;
        LONG rc = ERROR_SUCCESS;
        try {
            rc = RegConnectRegistry(QStringLiteral("\\\\") + FMachine, root, &made);
        } catch (...) {
            // Counted before rethrowing, so a throwing connect is tallied like a failing one.
            ++FFailedConnections;
            throw;
        }
        if (rc != ERROR_SUCCESS) {
            ++FFailedConnections;
            return rc;
        }
        FConnections[slot] = made;
    }
    key = FConnections[slot];
    return ERROR_SUCCESS;
}

bool TMachineSession::Adopt(HKEY root, HKEY key) {
    const int slot = Slot(root);
    // Predefined keys and occupied slots are refused; an adopted key is then closed by
    // DropConnections.
    if (slot < 0 || FClosed || !key || IsPredefinedRegistryKey(key) || FConnections[slot])
        return false;
    FConnections[slot] = key;
    return true;
}

bool TMachineSession::Holds() {
    bool any = false;
    for (HKEY connection : FConnections) {
        if (!connection)
            continue;
        any = true;
        if (!Answers(connection)) {
            DropConnections();
            return false;
        }
    }
    // A session with no connections drops its cached answers as well and reports false.
    if (!any)
        DropConnections();
    return any;
}

void TMachineSession::ForgetUserAnswers() {
    InteractiveUser.reset();
    ShellFolderValues.clear();
}

LONG UseMachineRegistry(const QString& machine, HKEY rootKey, HKEY& key) {
    if (TMachineSession* session = TMachineSession::Of(machine))
        return session->Connection(rootKey, key);
    return ConnectMachineRegistry(machine, rootKey, key);
}

void ReleaseMachineRegistry(HKEY key) {
    if (key && !TMachineSession::IsSessionConnection(key))
        RegCloseKey(key);
}
