#pragma once
// One machine's work on the calling thread. While a TMachineSession of a machine is open on a thread, the
// library's registry services reuse one remote registry connection per root key of that machine
// (HKEY_LOCAL_MACHINE, HKEY_USERS) instead of connecting anew for every question, and keep the answers that
// cannot change while the machine is worked on: its operating-system kind, its interactive user and the
// shell-folder values already read. Loading or unloading a user's hive forgets the answers about users.
//
// Before a kept connection or answer is used again, the session asks over its open connections whether the
// machine still answers (a request over an open connection, no new round trip). When the machine went offline
// or stopped its remote registry, the connections are closed and every kept answer is forgotten, so the
// question goes to the machine anew and fails exactly as it would without the session. A connection that
// fails is not kept, and nothing worked out while a connection failed is kept either: the next question
// tries again.
//
// A session belongs to the thread that made it; sessions of different machines may be open on one thread
// (the innermost one of a machine is used). None is ever made for this computer: its registry needs no
// connection. Close, or the destructor, closes the connections.
//
// This computer's interactive user is asked on a machine's behalf too (where nobody is logged on to the
// machine, this computer's user's folders stand in for the machine's), and finding that user's account costs
// a look-up over the network. While any session is open on a thread, that answer is kept for the thread as
// well; a hive loaded or unloaded on this computer forgets it, and so does the close of the thread's last
// open session. A user whose account's look-up failed is kept for neither: the next question asks again.
#include "platform/win/registry.h"

#include <QHash>
#include <QString>
#include <optional>

class TMachineSession {
public:
    explicit TMachineSession(const QString& machine);
    ~TMachineSession();
    TMachineSession(const TMachineSession&) = delete;
    TMachineSession& operator=(const TMachineSession&) = delete;

    /// The open session of the calling thread for the machine (any letter case, with or without "\\"); null
    /// when there is none or the name means this computer.
    static TMachineSession* Of(const QString& machine);
    /// Whether a session of the calling thread holds Key as one of its connections.
    static bool IsSessionConnection(HKEY key);

    /// Closes the connections and forgets every answer; the session is no longer found by Of.
    void Close();

    /// The session's connection to Root (HKEY_LOCAL_MACHINE or HKEY_USERS), made on first use: the session
    /// keeps it, the caller never closes it. RegConnectRegistry's code when the connection cannot be made; what
    /// RegConnectRegistry raises passes on.
    LONG Connection(HKEY root, HKEY& key);
    /// Takes Key, a connection to Root made for this machine elsewhere, as the session's own when it has none
    /// yet; false (Key left to the caller) otherwise.
    bool Adopt(HKEY root, HKEY key);
    /// Whether the kept answers still hold: false (and everything dropped) when an open connection no longer
    /// answers or no connection is open.
    bool Holds();
    /// How many connections of the session have failed: an answer worked out while this grew is not kept.
    int FailedConnections() const { return FFailedConnections; }
    /// Forgets the interactive user and the shell-folder values (a user's hive was loaded or unloaded).
    void ForgetUserAnswers();

    // The kept answers (see the comment at the top).
    struct TInteractiveUser {
        bool Found = false;
        QString User;
        QString Domain;
        QString Sid;
    };
    struct TShellFolderValue {
        int Result = 0;
        QString Path;
    };
    std::optional<int> OSKind; // a TOSKind of core/files.h
    std::optional<bool> Is64Bit;
    std::optional<TInteractiveUser> InteractiveUser;
    QHash<QString, TShellFolderValue> ShellFolderValues;

    /// This computer's interactive user as kept for the calling thread (see the comment at the top): null
    /// when no session is open on the thread, else the kept answer, empty until it is asked.
    static std::optional<TInteractiveUser>* ThisComputersUser();

private:
    void DropConnections();
    /// Whether a session of the calling thread is open.
    static bool AnyOpen();

    QString FMachine;
    HKEY FConnections[2] = {nullptr, nullptr}; // HKEY_LOCAL_MACHINE, HKEY_USERS
    int FFailedConnections = 0;
    bool FClosed = false;
};

/// The machine's registry root for one question: the connection of the machine's session on this thread when
/// one is open, else a connection of its own (the local computer's predefined key for this computer). Give
/// the key back with ReleaseMachineRegistry, which closes only what the session does not keep.
LONG UseMachineRegistry(const QString& machine, HKEY rootKey, HKEY& key);
void ReleaseMachineRegistry(HKEY key);
