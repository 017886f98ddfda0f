#include "Keyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace Keyring {

namespace {

const QString Service = QStringLiteral("Kadrum-OPT");
// Long enough for the user to answer an unlock prompt; a keyring that stays silent longer is
// taken as absent rather than holding the program.
constexpr int AnswerTimeoutMs = 120'000;

struct Answer {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray secret;
};

// Starts job and waits for its end. The job deletes itself when it finishes, also after a time-out.
std::shared_ptr<const Answer> wait(QKeychain::Job* job) {
    auto answer = std::make_shared<Answer>();
    if (!QCoreApplication::instance()) {
        delete job;
        return answer;
    }
    job->setAutoDelete(true);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QObject::connect(job, &QKeychain::Job::finished, job, [answer, waiting](QKeychain::Job* done) {
        answer->finished = true;
        answer->error = done->error();
        if (const auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            answer->secret = reading->binaryData();
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(AnswerTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!answer->finished)
        loop.exec();
    return answer;
}

} // namespace

TKeyringRead read(const QString& name) {
    auto* job = new QKeychain::ReadPasswordJob(Service);
    job->setKey(name);
    const auto answer = wait(job);
    if (!answer->finished)
        return {};
    if (answer->error == QKeychain::EntryNotFound)
        return {Status::Missing, {}};
    if (answer->error != QKeychain::NoError)
        return {};
    return {Status::Found, answer->secret};
}

bool write(const QString& name, const QByteArray& secret) {
    auto* job = new QKeychain::WritePasswordJob(Service);
    job->setKey(name);
    job->setBinaryData(secret);
    const auto answer = wait(job);
    return answer->finished && answer->error == QKeychain::NoError;
}

} // namespace Keyring
