// Whole-file reads: only a regular file is read whole, and a file cut while it is mapped reads
// as what is left of it.
#include "file_layer_support.h"

class TestWholeFile : public QObject, private ScratchFolder {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void readsOnlyRegularFilesWhole_data();
    void readsOnlyRegularFilesWhole();
    void fileCutWhileMapped();
};

void TestWholeFile::readsOnlyRegularFilesWhole_data() {
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<QByteArray>("bytes"); // "<none>" for nothing
    const QByteArray large = QByteArray(300000, 'x') + "\r\nend";
    QTest::newRow("regular file") << SetUp([large](const std::string&, const std::string& path) {
        return putFile(path, large);
    }) << large;
    QTest::newRow("empty file") << SetUp([](const std::string&, const std::string& path) {
        return putFile(path, "");
    }) << QByteArray("");
    QTest::newRow("missing") << SetUp([](const std::string&, const std::string&) { return true; })
                             << QByteArray("<none>");
    QTest::newRow("folder") << SetUp([](const std::string&, const std::string& path) {
        return ::mkdir(path.c_str(), 0700) == 0;
    }) << QByteArray("<none>");
    // Neither blocks nor reads without end.
    QTest::newRow("FIFO") << SetUp([](const std::string&, const std::string& path) {
        return ::mkfifo(path.c_str(), 0666) == 0;
    }) << QByteArray("<none>");
    QTest::newRow("link to a zero device node")
        << SetUp([](const std::string& folder, const std::string& path) {
               return makeDevice(folder + "/zero", 5) && ::symlink("zero", path.c_str()) == 0;
           })
        << QByteArray("<none>");
}

void TestWholeFile::readsOnlyRegularFilesWhole() {
    QFETCH(SetUp, setUp);
    QFETCH(QByteArray, bytes);
    const std::string path = at("settings.ini");
    if (!setUp(dir_->path().toStdString(), path))
        QSKIP("cannot make the file here (a device node needs root)");
    const QByteArray mapped = withoutWaiting([&] {
        const std::optional<MappedFile> file = MappedFile::map(path);
        return file ? std::string(file->bytes()) : std::string("<none>");
    });
    QCOMPARE(mapped.size(), bytes.size());
    QVERIFY(mapped == bytes);
}

// Another program cuts a mapped file shorter: what was past its new end reads as zeros instead
// of ending the process, and the view says that it is not the file's. (Windows refuses the
// cut: the bytes stay whole.)
void TestWholeFile::fileCutWhileMapped() {
    const std::string path = at("settings.ini");
    constexpr qsizetype kKept = 65536;
    const QByteArray bytes = QByteArray(kKept, 'a') + QByteArray(5 * kKept + 123, 'b');
    QVERIFY(putFile(path, bytes));
    const std::optional<MappedFile> mapped = MappedFile::map(path);
    QVERIFY(mapped);
    QCOMPARE(mapped->bytes().size(), std::size_t(bytes.size()));
    QVERIFY(mapped->bytes() == std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY(mapped->intact());
    QFile other(QString::fromStdString(path));
    const bool cut = other.resize(kKept);
    const std::string_view seen = mapped->bytes();
    QCOMPARE(seen.size(), std::size_t(bytes.size()));
    if (!cut) {
        QVERIFY(seen == std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QVERIFY(mapped->intact());
        return;
    }
    QVERIFY(seen.substr(0, kKept) == std::string(kKept, 'a'));
    QCOMPARE(seen.substr(kKept).find_first_not_of('\0'), std::string_view::npos);
    QVERIFY(!mapped->intact());
}

QTEST_APPLESS_MAIN(TestWholeFile)
#include "tst_whole_file.moc"
