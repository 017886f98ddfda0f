#include "SingleInstance.h"

#include "common/Globals.h"
#include "common/Platform.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>

namespace {

// Marks a message of this program, so a stray connection is never taken for one.
constexpr quint32 HandOverMagic = 0x50525658; // "PRVX"
constexpr char Accepted = 'K';
constexpr int ConnectMs = 2000;
// A window busy in a dialog still answers from its event loop; a hung one is given up on.
constexpr int AnswerMs = 10000;

} // namespace

TSingleInstance::TSingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(dataFolder.isEmpty() ? GetLocalAppData() : dataFolder) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            readFrom(socket);
        }
    });
}

QString TSingleInstance::ServerName(const QString& dataFolder) {
    const QByteArray key = (Platform::userName() + QLatin1Char('\n') + QDir::cleanPath(dataFolder)).toUtf8();
    const QString name =
        QStringLiteral("pravix_opt-") + Platform::userName() + QLatin1Char('-') +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
    const QString folder = Platform::localServerFolder();
    if (!folder.isEmpty())
        return QDir(folder).filePath(name);
    return name;
}

TSingleInstance::Start TSingleInstance::StartOrHandOver(const QStringList& photos,
                                                        const QStringList& arguments) {
    // Two programs started at once must not both find no window and both set up the socket.
    // Past the wait the start goes on without it: a second window beats no window.
    QLockFile starting(QDir(m_dataFolder).filePath(QStringLiteral("instance.lock")));
    starting.tryLock(AnswerMs + ConnectMs);
    bool connected = false;
    if (handOver(photos, arguments, connected))
        return Start::HandedOver;
    if (connected)
        return Start::NotAnswering;
    // Nothing answers: a socket file left by a killed window is in the way.
    const QString name = ServerName(m_dataFolder);
    QLocalServer::removeServer(name);
    m_server.listen(name);
    return Start::First;
}

bool TSingleInstance::handOver(const QStringList& photos, const QStringList& arguments, bool& connected) {
    QLocalSocket socket;
    socket.connectToServer(ServerName(m_dataFolder));
    connected = socket.waitForConnected(ConnectMs);
    if (!connected)
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << HandOverMagic << photos << arguments;
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(AnswerMs))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(AnswerMs))
            return false;
    return socket.read(1) == QByteArray(1, Accepted);
}

void TSingleInstance::readFrom(QLocalSocket* socket) {
    QDataStream in(socket);
    in.setVersion(QDataStream::Qt_6_0);
    in.startTransaction();
    quint32 magic = 0;
    QStringList photos, arguments;
    in >> magic >> photos >> arguments;
    if (!in.commitTransaction())
        return; // the rest is still on its way
    if (magic != HandOverMagic) {
        socket->abort();
        return;
    }
    socket->write(QByteArray(1, Accepted));
    socket->flush();
    if (m_receiver)
        m_receiver(photos, arguments);
    else
        m_waiting.append({photos, arguments});
}

void TSingleInstance::SetReceiver(Receiver receiver) {
    m_receiver = std::move(receiver);
    for (const auto& [photos, arguments] : std::exchange(m_waiting, {}))
        m_receiver(photos, arguments);
}
