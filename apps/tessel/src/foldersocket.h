#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
struct sockaddr_un;

// A local socket under a name in a folder held open: listened on, looked up
// and connected to in that very folder, whatever happens to its path
// meanwhile, and however long that path is. A socket's address holds at
// most 107 bytes, a folder's path up to 4095, so the address goes through
// the folder's descriptor (/proc/self/fd/<n>/<name>); only where the system
// has no such path does it name the folder's path, which must fit then.
class FolderSocket
{
public:
    // The caller keeps folder, a descriptor of the folder at path's folder,
    // open while this is used; path names the socket.
    FolderSocket(int folder, const QString& path);

    // Listens under the name, in place of whatever was there, on a socket
    // that only the user may connect to; server adopts it. False, with
    // errorString() set, when that cannot be done.
    bool listen(QLocalServer& server);

    // Connects socket to the one under the name, waiting at most timeoutMs
    // for room in the listener's queue; false when nobody listens there.
    bool connect(QLocalSocket& socket, int timeoutMs);

    // Who owns the file under the name; none when there is none.
    std::optional<uid_t> owner() const;

    // The socket's address, short enough; false when it cannot be given.
    bool address(sockaddr_un& address) const;

    QString errorString() const { return m_error; }

private:
    bool fail();

    const int m_folder;
    const QByteArray m_path;
    const QByteArray m_name;
    // The name reached through the folder's descriptor; empty where the
    // system has no such path.
    const QByteArray m_throughFolder;
    QString m_error;
};
