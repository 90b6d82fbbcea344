// Save locks: a save waits for another instance's lock up to its bound, and saves of several
// processes at once each leave a whole file.
#include "file_layer_support.h"

class TestSaveLocks : public QObject, private ScratchFolder {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void saveWaitsForTheLock();
    void concurrentSavesStayWhole();
};

// A save waits while another instance holds the file's lock, and goes on when it is released.
void TestSaveLocks::saveWaitsForTheLock() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    // The child starts its save once the lock is held here; it must not inherit the lock.
    int go[2];
    QVERIFY(::pipe(go) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        char byte;
        bool saved = ::read(go[0], &byte, 1) == 1;
        try {
            save(path, "new\r\n");
        } catch (const InOutError&) {
            saved = false;
        }
        ::_exit(saved ? 0 : 1);
    }
    QVERIFY(child > 0);
    auto lock = std::make_unique<lumetra::platform::FileLock>(path);
    QVERIFY(::write(go[1], "x", 1) == 1);
    ::close(go[0]);
    ::close(go[1]);
    ::usleep(300000);
    int status = 0;
    const pid_t doneEarly = ::waitpid(child, &status, WNOHANG);
    const QByteArray whileLocked = fileBytes(path);
    lock.reset();
    if (doneEarly == 0)
        ::waitpid(child, &status, 0);
    QCOMPARE(doneEarly, pid_t(0));
    QCOMPARE(whileLocked, QByteArray("old\r\n"));
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
}

// Two processes saving the same file over and over, the file missing at first: it only ever
// holds one save's bytes whole, and no temporary is left.
void TestSaveLocks::concurrentSavesStayWhole() {
    const std::string path = at("data.csv");
    constexpr int kSaves = 40;
    const auto contentOf = [](char c) { return QByteArray(200000, c) + "\r\n"; };
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        if (children[i] == 0) {
            ::alarm(60);
            int failures = 0;
            for (int n = 0; n < kSaves; ++n) {
                try {
                    save(path, contentOf(char('a' + i)));
                } catch (const InOutError&) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    QStringList seen;
    int statuses[2] = {-1, -1};
    while (statuses[0] == -1 || statuses[1] == -1) {
        const QByteArray now = fileBytes(path);
        if (now != "<cannot open>" && now != contentOf('a') && now != contentOf('b'))
            seen << QString("%1 bytes").arg(now.size());
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            if (statuses[i] == -1 && ::waitpid(children[i], &status, WNOHANG) == children[i])
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
    }
    QCOMPARE(statuses[0], 0);
    QCOMPARE(statuses[1], 0);
    QCOMPARE(seen, QStringList());
    const QByteArray last = fileBytes(path);
    QVERIFY(last == contentOf('a') || last == contentOf('b'));
    QCOMPARE(entries(), QStringList{"data.csv"});
}

QTEST_APPLESS_MAIN(TestSaveLocks)
#include "tst_save_locks.moc"
