// The integer-line codec: readings written as Save data writes them, on one thread and on
// several, and read back as Load data reads them, in batches and on several threads.
#include "file_layer_support.h"

class TestIntLines : public QObject, private ScratchFolder {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void writesIntLines_data();
    void writesIntLines();
    void writesIntLinesParallel_data();
    void writesIntLinesParallel();
    void writesIntLinesWhereNoThreadStarts();
    void readsIntLines_data();
    void readsIntLines();
    void readIntLinesDefersFailures();
    void readsLeadingIntLinesInParallel_data();
    void readsLeadingIntLinesInParallel();
};

void TestIntLines::writesIntLines_data() {
    QTest::addColumn<QList<std::int32_t>>("values");
    QTest::addColumn<int>("copies"); // of the values, one after another
    QTest::newRow("5 0 12") << QList<std::int32_t>{5, 0, 12} << 1;
    QTest::newRow("none") << QList<std::int32_t>{} << 1;
    // Values from 0 to 9999 go the short way, the others one by one: every length, and each
    // way beside the other.
    QTest::newRow("eight of every length")
        << QList<std::int32_t>{0, 9, 10, 99, 100, 999, 1000, 9999} << 3;
    QTest::newRow("one above the short range in a group")
        << QList<std::int32_t>{1, 2, 3, 10000, 5, 6, 7, 8} << 3;
    QTest::newRow("one below zero in a group") << QList<std::int32_t>{1, 2, 3, 4, 5, 6, 7, -1} << 3;
    QTest::newRow("extremes and neighbours")
        << QList<std::int32_t>{INT32_MIN, INT32_MAX, -2147483647, 2147483646, -99999999,
                               99999999,  100000000, -100000000,  12345678}
        << 2;
    // Enough for several buffers: flushes fall between any two lines.
    QTest::newRow("buffers full of short lines")
        << QList<std::int32_t>{7, 42, 315, 2024, 0, 1, 99, 400, 3} << 300000;
}

void TestIntLines::writesIntLines() {
    QFETCH(QList<std::int32_t>, values);
    QFETCH(int, copies);
    std::vector<std::int32_t> all;
    QByteArray expected;
    for (int c = 0; c < copies; ++c) {
        for (const std::int32_t v : values) {
            all.push_back(v);
            expected += QByteArray::number(v) + "\r\n";
        }
    }
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    writer.write("head\r\n"); // the lines need not start at the buffer's start
    writeIntLines(writer, all.data(), all.size());
    writeIntLines(writer, all.data(), 0);
    writer.write("tail");
    writer.close();
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), expected.size() + 10);
    QVERIFY(bytes == "head\r\n" + expected + "tail");
}

void TestIntLines::writesIntLinesParallel_data() {
    using lumetra::platform::kIntLinesParallelMin;
    using lumetra::platform::kIntLinesPiece;
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<int>("helpers"); // -1: as many as writeIntLines() takes
    QTest::newRow("none") << qsizetype{0} << 3;
    QTest::newRow("one value short of a piece") << qsizetype(kIntLinesPiece - 1) << 3;
    QTest::newRow("one piece") << qsizetype(kIntLinesPiece) << 3;
    QTest::newRow("a piece and one value") << qsizetype(kIntLinesPiece + 1) << 3;
    // Two helpers hold five pieces at a time: the slots are used again and again.
    QTest::newRow("many more pieces than slots") << qsizetype(20 * kIntLinesPiece + 5) << 2;
    QTest::newRow("more helpers than pieces") << qsizetype(2 * kIntLinesPiece + 1) << 8;
    QTest::newRow("no helper: the writer formats every piece")
        << qsizetype(3 * kIntLinesPiece + 2) << 0;
    QTest::newRow("writeIntLines, one value short of threads")
        << qsizetype(kIntLinesParallelMin - 1) << -1;
    QTest::newRow("writeIntLines, at the size for threads")
        << qsizetype(kIntLinesParallelMin) << -1;
    QTest::newRow("writeIntLines, above it")
        << qsizetype(kIntLinesParallelMin + kIntLinesPiece + 1) << -1;
}

// The pieces formatted on several threads come out in order, byte for byte as the lines one by
// one, after what the writer held before and before what it is given after.
void TestIntLines::writesIntLinesParallel() {
    QFETCH(qsizetype, count);
    QFETCH(int, helpers);
    const std::vector<std::int32_t> values = mixedValues(std::size_t(count));
    QByteArray expected = "head\r\n";
    for (const std::int32_t v : values)
        expected += QByteArray::number(v) + "\r\n";
    expected += "tail";
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    writer.write("head\r\n");
    if (helpers < 0)
        writeIntLines(writer, values.data(), values.size());
    else
        writeIntLinesParallel(writer, values.data(), values.size(), unsigned(helpers));
    writer.write("tail");
    writer.close();
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), expected.size());
    QVERIFY(bytes == expected);
}

// A process that may start no thread (a process limit, as the second user) writes the same
// bytes, on its own thread, without waiting for helpers that never come.
void TestIntLines::writesIntLinesWhereNoThreadStarts() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer ends a forked child of a threaded process once it starts a thread");
#endif
    QString reason;
    const auto user = lumetra::test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    QCOMPARE(::chmod(dir_->path().toLocal8Bit().constData(), 0777), 0);
    const std::vector<std::int32_t> values = mixedValues(3 * lumetra::platform::kIntLinesPiece + 9);
    const std::string path = at("data.csv");

    const QByteArray report = inChild([&] {
        ::alarm(60); // a wait for ever ends the child
        if (!lumetra::test::becomeUser(*user))
            return std::string("<cannot become the second user>");
        const rlimit oneProcess{1, 1};
        ::setrlimit(RLIMIT_NPROC, &oneProcess);
        try {
            std::thread([] {}).join();
            return std::string("<a thread still starts>");
        } catch (const std::system_error&) {
        }
        return outcome([&] {
            ReplacingFileWriter writer(path);
            writeIntLinesParallel(writer, values.data(), values.size(), 4);
            writer.close();
        });
    });

    QCOMPARE(report, QByteArray("no failure"));
    QByteArray expected;
    for (const std::int32_t v : values)
        expected += QByteArray::number(v) + "\r\n";
    QVERIFY(fileBytes(path) == expected);
    QCOMPARE(entries(), QStringList{"data.csv"});
}

void TestIntLines::readsIntLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("batch");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"CR LF", "5\r\n0\r\n12\r\n"},
        {"bare LF, no final line end", "-3\n7"},
        {"signs, zeros, nine and ten digits",
         "-0\r\n+7\r\n007\r\n999999999\r\n-999999999\r\n2147483647\r\n-2147483648\r\n"},
        {"hexadecimal and blanks", "$1F\r\n0x10\r\n  12\r\nx7fffffff\r\n"},
        {"lone CRs left out", "1\r2\r\n\r3\r\r\n4\r"},
        {"0x1A ends reading", "1\r\n2\r\n\x1A"
                              "3\r\n"},
        {"empty line fails", "5\r\n6\r\n\r\n7\r\n"},
        {"blank after the digits fails", "1\r\n12 \r\n"},
        {"above the 32-bit range fails", "1\r\n2147483648\r\n"},
        {"a sign alone fails", "1\n-\n"},
        {"empty file", ""},
        {"plain lines", mostlyPlainLines(20000, false)},
        {"plain lines and other forms", mostlyPlainLines(20000, true)},
        {"a bad line deep inside",
         mostlyPlainLines(5000, false) + "12x\r\n" + mostlyPlainLines(10, false)},
    };
    // Small buffers put refills inside lines; small batches end calls inside groups of lines.
    for (const Case& c : cases) {
        for (const int size : {1, 7, 100, 4096, int(LineReader::kDefaultBufferSize)}) {
            for (const int batch : {1, 5, 16384}) {
                QTest::addRow("%s, buffer %d, batch %d", c.name, size, batch)
                    << c.bytes << size << batch;
            }
        }
    }
}

void TestIntLines::readsIntLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, bufferSize);
    QFETCH(int, batch);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, bytes));
    const IntLines expected = intLinesOneByOne(path, std::size_t(bufferSize));
    const IntLines got = intLinesInBatches(path, std::size_t(bufferSize), std::size_t(batch));
    QCOMPARE(got.failure, expected.failure);
    QCOMPARE(got.values.size(), expected.values.size());
    QVERIFY(got.values == expected.values);
}

void TestIntLines::readIntLinesDefersFailures() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "1\r\n2\r\nx\r\n3\r\n"));
    IntLineReader reader(path);
    std::int32_t values[10] = {};
    // The values before the bad line first, then its failure, then the lines after it.
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(2));
    QCOMPARE(values[0], 1);
    QCOMPARE(values[1], 2);
    QString failure;
    try {
        reader.readIntLines(values, 10);
    } catch (const lumetra::platform::Exception& error) {
        failure = QString::fromStdString(error.message());
    }
    QCOMPARE(failure, QString("'x' is not a valid integer value"));
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(1));
    QCOMPARE(values[0], 3);
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(0));
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(0)); // ended stays ended

    IntLineReader closed(path);
    closed.close();
    QCOMPARE(outcome([&] { closed.readIntLines(values, 10); }), std::string("103 I/O error 103"));
}

void TestIntLines::readsLeadingIntLinesInParallel_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("inParallel");          // "all", "some" or "none" of the values
    constexpr qsizetype kLarge = qsizetype{17} << 20; // four threads' worth
    // Longer than a read and than the look for a line start where a part begins.
    const QByteArray longLine = QByteArray(200 << 10, ' ') + "7\r\n";
    QTest::newRow("plain lines") << largeFileWith(kLarge, {}) << "all";
    QTest::newRow("LF alone and no final line end")
        << largeFileWith(kLarge, {{0.3, "5\n6\n"}, {1.0, "-12"}}) << "some";
    QTest::newRow("small file") << largeFileWith(qsizetype{7} << 20, {}) << "none";
    QTest::newRow("bad first line") << largeFileWith(kLarge, {{0.0, "x\r\n"}}) << "none";
    QTest::newRow("bad line near the end") << largeFileWith(kLarge, {{0.97, "12x\r\n"}}) << "some";
    QTest::newRow("bad lines in two parts")
        << largeFileWith(kLarge, {{0.6, "\r\n"}, {0.3, "1 2\r\n"}}) << "some";
    QTest::newRow("0x1A line in the middle") << largeFileWith(kLarge, {{0.5, "\x1A"
                                                                             "junk\r\n"}})
                                             << "some";
    QTest::newRow("other forms that convert")
        << largeFileWith(kLarge, {{0.2, " 12\r\n$1F\r\n+5\r\n1\r2\r\n2147483647\r\n"},
                                  {0.8, "-2147483648\r\n"}})
        << "some";
    QTest::newRow("a line longer than a read, inside a part")
        << largeFileWith(kLarge, {{0.1, longLine}}) << "some";
    QTest::newRow("a line longer than a read, across a part's start")
        << largeFileWith(kLarge, {{0.5, longLine}}) << "none";
    QTest::newRow("other forms throughout") << mostlyPlainLines(4'000'000, true) << "some";
}

// Conversion on several threads and then one by one gives what one by one alone gives.
void TestIntLines::readsLeadingIntLinesInParallel() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, inParallel);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, bytes));
    const IntLines expected = intLinesOneByOne(path, LineReader::kDefaultBufferSize);
    std::size_t stored = 0;
    const IntLines got = intLinesInBatches(path, LineReader::kDefaultBufferSize, 16384, &stored);
    QCOMPARE(got.failure, expected.failure);
    QCOMPARE(got.values.size(), expected.values.size());
    QVERIFY(got.values == expected.values);
    if (std::thread::hardware_concurrency() < 2)
        return; // one thread: nothing goes in parallel
    const auto all = std::size_t(expected.values.size());
    if (inParallel == "some")
        QVERIFY2(stored > 0 && stored <= all, qPrintable(QString::number(stored)));
    else
        QCOMPARE(stored, inParallel == "all" ? all : 0);
}

QTEST_APPLESS_MAIN(TestIntLines)
#include "tst_int_lines.moc"
