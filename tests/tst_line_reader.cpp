// The line reader: lines of any length in a buffer of any size, the files it cannot open, a
// file changed while it is read, and reads under failing system calls.
#include "file_layer_support.h"

// Writes scratch files, reads them back through LineReader or IntLineReader, and compares the
// lines or the error text that comes out. Qt Test runs a method once for each row that its _data
// partner adds. The methods share the temporary folder: init makes it and cleanup removes it, so a
// file name can serve again. Failures are compared as text that outcome and outcomeUnder return,
// and some tests count open descriptors before and after, so a descriptor left open fails them
// too.
class TestLineReader : public QObject, private ScratchFolder {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and around each row of a
    // data-driven one, so no row finds files that another row wrote.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void readsLines_data();
    void readsLines();
    void readsLineLongerThanBuffer();
    void readerOpenFailure_data();
    void readerOpenFailure();
    void readerReleasesFileWhenLeftPartWay();
    void fileChangedWhileRead_data();
    void fileChangedWhileRead();
    void readUnderFailingCalls_data();
    void readUnderFailingCalls();
};

enum class Change { CutShorter, Grown, Replaced };
Q_DECLARE_METATYPE(Change)

void TestLineReader::readsLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("bufferSize");

    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QByteArray> lines;
    };
    // A hex escape takes in all hex digits that follow it, so the literals break off after \x1A:
    // unbroken, \x1A2 would be one escape and not the byte 0x1A followed by a 2. The NUL row
    // passes explicit lengths, because a QByteArray made from a plain pointer ends at the first
    // NUL.
    const QList<Case> cases = {
        {"CR LF", "1\r\n2\r\n", {"1", "2"}},
        {"bare LF", "1\n2\n", {"1", "2"}},
        {"mixed line ends", "1\r\n22\n333\r\n", {"1", "22", "333"}},
        {"no final line end", "-3\n7", {"-3", "7"}},
        {"lone CR dropped", "1\r2\r\n3", {"12", "3"}},
        {"lone CRs dropped", "\ra\rb\r\rc\r\n\r\r\n", {"abc", ""}},
        {"CR CR LF", "4\r\r\n5", {"4", "5"}},
        {"lone CR at end of file", "5\r", {"5"}},
        {"only a CR", "\r", {""}},
        {"empty file", "", {}},
        {"one line end", "1\r\n", {"1"}},
        {"empty line at the end", "1\r\n\r\n", {"1", ""}},
        {"empty lines", "\n\r\n\n", {"", "", ""}},
        {"0x1A at line start ends reading",
         "1\r\n\x1A"
         "2\r\n3\r\n",
         {"1"}},
        {"0x1A as first byte",
         "\x1A"
         "1\r\n",
         {}},
        {"0x1A inside a line kept",
         "1\x1A"
         "2\r\n3\x1A",
         {"1\x1A"
          "2",
          "3\x1A"}},
        {"0x1A after a lone CR kept", "1\r\x1A\r\n", {"1\x1A"}},
        {"blanks kept", " 12 \r\n\t\r\n", {" 12 ", "\t"}},
        {"NUL bytes kept", QByteArray("a\0b\n", 4), {QByteArray("a\0b", 3)}},
    };
    // Tiny buffers put every buffer boundary inside a line, between CR and LF, and at line
    // starts.
    for (const Case& c : cases) {
        // With 1 CR LF 2 CR LF, a buffer of 2 ends its first fill between CR and LF, and one of 3
        // ends it right at a line start. The cast gives the braced list a single element type,
        // which the loop needs.
        for (const int size : {1, 2, 3, 5, int(LineReader::kDefaultBufferSize)}) {
            QTest::addRow("%s, buffer %d", c.name, size) << c.bytes << c.lines << size;
        }
    }
}

void TestLineReader::readsLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, bufferSize);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, bytes));
    QCOMPARE(readAllLines(path, static_cast<std::size_t>(bufferSize)), lines);
}

void TestLineReader::readsLineLongerThanBuffer() {
    const std::string path = at("data.csv");
    // Three bytes more than five buffers, so the line's length is no multiple of the buffer size.
    // It appears once with a line end and once as the unfinished last line.
    const QByteArray longLine(5 * int(LineReader::kDefaultBufferSize) + 3, '7');
    QVERIFY(putFile(path, "1\r\n" + longLine + "\r\n2\r\n" + longLine));
    const QList<QByteArray> lines = readAllLines(path, LineReader::kDefaultBufferSize);
    // QCOMPARE leaves the test on a mismatch, so the indexes below stay in range.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("1"));
    QVERIFY(lines[1] == longLine);
    QCOMPARE(lines[2], QByteArray("2"));
    QVERIFY(lines[3] == longLine);
}

void TestLineReader::readerOpenFailure_data() {
    QTest::addColumn<QString>("name");
    // The expected text is the error number and its message. Number 2 stands for a missing file in
    // a folder that exists, 3 for a folder part that is missing or is itself a regular file.
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing file") << "data.csv"
                                  << "2 File not found";
    QTest::newRow("folder in the file's place") << "folder"
                                                << "5 File access denied";
    QTest::newRow("folder does not exist") << "missing/data.csv"
                                           << "3 Invalid filename";
    QTest::newRow("path through a regular file") << "plain.txt/data.csv"
                                                 << "3 Invalid filename";
}

void TestLineReader::readerOpenFailure() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(putFile(at("plain.txt"), "plain"));
    const int descriptors = openDescriptors();
    const std::string path = at(name.toUtf8().constData());
    // The reader must have a name here: without one, the statement would declare a new variable
    // called path and open nothing.
    QCOMPARE(QString::fromStdString(outcome([&] { LineReader reader(path); })), expected);
    QCOMPARE(openDescriptors(), descriptors);
}

void TestLineReader::fileChangedWhileRead_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("inParallel");
    QTest::addColumn<Change>("change");
    const struct {
        const char* name;
        int lines;
        bool inParallel;
    } sizes[] = {{"small", 1000, false}, {"large, on several threads", 2'000'000, true}};
    const struct {
        const char* name;
        Change change;
    } changes[] = {{"cut shorter", Change::CutShorter},
                   {"grown", Change::Grown},
                   {"another file renamed over it", Change::Replaced}};
    for (const auto& size : sizes)
        for (const auto& change : changes)
            QTest::addRow("%s, %s", size.name, change.name)
                << size.lines << size.inParallel << change.change;
}

// Another program changes the file between the open and the end of its reading: the reading
// ends with the error that says so, after a part of the lines that were there at the open, in
// their order, and never a line that was cut.
void TestLineReader::fileChangedWhileRead() {
    QFETCH(int, lines);
    QFETCH(bool, inParallel);
    QFETCH(Change, change);
    const std::string path = at("data.csv");
    QByteArray bytes;
    // Seven digits, 1000000 to 2999999 at most, and CR LF make nine bytes a line.
    bytes.reserve(lines * 9);
    for (int i = 0; i < lines; ++i)
        bytes += QByteArray::number(1000000 + i) + "\r\n";
    QVERIFY(putFile(path, bytes));
    const QString name = QString::fromStdString(path);

    IntLineReader reader(path);
    bool changed = false;
    switch (change) {
    case Change::CutShorter:
        // For 1000 lines this is 9000 / 2 + 3 = 4503 bytes: 500 whole lines and the first three
        // digits of the next. Those digits must not come out as a value, hence the bound of at
        // most 500 values below.
        changed = QFile::resize(name, bytes.size() / 2 + 3); // inside a line
        break;
    // The braces matter: the QFile is destroyed at their end, which flushes the three bytes to
    // disk before reading starts.
    case Change::Grown: {
        QFile file(name);
        changed = file.open(QIODevice::Append) && file.write("5\r\n") == 3;
        break;
    }
    // The error_code overload reports a refused rename without throwing, so the test can skip
    // where an open file cannot be replaced.
    case Change::Replaced: {
        std::error_code error;
        changed = putFile(at("other.csv"), "5\r\n");
        std::filesystem::rename(at("other.csv"), path, error);
        changed = changed && !error;
        break;
    }
    }
    if (!changed)
        QSKIP("the system refuses to change a file that is open for reading");

    QList<std::int32_t> values;
    QString failure;
    std::vector<std::int32_t> buffer;
    try {
        if (inParallel) {
            // The callback supplies room for as many integers as asked; of these, the first n are
            // filled. If the call throws, values stays empty, which the checks below accept as a
            // part of the lines.
            const std::size_t n = reader.readLeadingIntLinesInParallel([&](std::size_t most) {
                buffer.resize(most);
                return lumetra::platform::IntBuffer{nullptr, buffer.data()};
            });
            values = QList<std::int32_t>(buffer.begin(), buffer.begin() + long(n));
        }
        // Reading goes on in sequence from where the parallel part stopped. Values gathered before
        // an exception survive it, since the list is declared outside the try block.
        buffer.assign(16384, 0);
        while (const std::size_t n = reader.readIntLines(buffer.data(), buffer.size()))
            values.append(QList<std::int32_t>(buffer.begin(), buffer.begin() + long(n)));
    } catch (const lumetra::platform::FileRefusal& error) {
        failure = QString::fromStdString(error.message());
    }
    QCOMPARE(failure, QDir::toNativeSeparators(name) + " changed while it was read");
    QVERIFY(values.size() <= lines);
    if (change == Change::CutShorter)
        QVERIFY(values.size() < lines / 2 + 1);
    for (int i = 0; i < values.size(); ++i)
        QVERIFY2(values[i] == 1000000 + i, qPrintable(QString::number(i)));
    QVERIFY(!reader.isOpen());
}

void TestLineReader::readerReleasesFileWhenLeftPartWay() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "1\r\n2\r\nthree\r\n4\r\n"));
    const int descriptors = openDescriptors();
    // A caller that stops at a bad line and leaves by an exception.
    const auto loadUntilBadLine = [&] {
        // The reader is local to the lambda, so the exception thrown at the third line destroys it
        // while the fourth is still unread.
        LineReader reader(path);
        for (std::string_view line; reader.nextLine(line);) {
            if (line == "three") {
                throw lumetra::platform::ioError(106);
            }
        }
    };
    QCOMPARE(outcome(loadUntilBadLine), std::string("106 Invalid numeric input"));
    QCOMPARE(openDescriptors(), descriptors);
    // The next open of the same file for writing and reading works.
    ReplacingFileWriter writer(path);
    writeInt64(writer, 5);
    writer.close();
    QCOMPARE(readAllLines(path, 4), QList<QByteArray>{"5"});
}

void TestLineReader::readUnderFailingCalls_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("failure");
    QTest::newRow("I/O error on the second read")
        << Faults([](FailingCalls& c) { c.fail(Call::Read, Failure::IoError, 2); })
        << int(Failure::IoError);
    QTest::newRow("open refused") << Faults([](FailingCalls& c) {
        c.fail(Call::Open, Failure::AccessDenied, 1, 0);
    }) << int(Failure::AccessDenied);
    // The first open alone: the message looks at the folder next, which is there.
    QTest::newRow("open of a missing file")
        << Faults([](FailingCalls& c) { c.fail(Call::Open, Failure::NotFound); })
        << int(Failure::NotFound);
    QTest::newRow("open of a name too long")
        << Faults([](FailingCalls& c) { c.fail(Call::Open, Failure::NameTooLong, 1, 0); })
        << int(Failure::NameTooLong);
    if (interruptsCalls())
        QTest::newRow("reads interrupted")
            << Faults([](FailingCalls& c) { c.fail(Call::Read, Failure::Interrupted, 1, 3); })
            << -1;
}

// Lines read in small buffers while single calls fail: the failure's message after the lines
// before it, or every line.
void TestLineReader::readUnderFailingCalls() {
    QFETCH(Faults, faults);
    QFETCH(int, failure);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, QByteArray("1234567\r\n").repeated(1000)));
    const int descriptors = openDescriptors();
    int lines = 0;
    const std::string report = outcomeUnder(faults, [&] {
        // The 9000 bytes do not fit one buffer of 4096, so more than one read is needed. As 4096 =
        // 455 * 9 + 1, the first full buffer would end one digit into a line, and that line counts
        // only if it is joined correctly.
        LineReader reader(path, 4096);
        for (std::string_view line; reader.nextLine(line);)
            lines += line == "1234567";
    });
    QCOMPARE(QString::fromStdString(report), QString::fromStdString(outcomeOf(failure)));
    QCOMPARE(openDescriptors(), descriptors);
    // A failure of -1 marks the row that must end without an error, and then all lines must have
    // come through.
    if (failure < 0)
        QCOMPARE(lines, 1000);
}

QTEST_APPLESS_MAIN(TestLineReader)
#include "tst_line_reader.moc"
