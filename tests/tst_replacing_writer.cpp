// The replacing writer: the target replaced only on close, the I/O errors and their messages,
// writes in place where a rename is refused, other kinds of file at the name, and saves under
// failing system calls.
#include "file_layer_support.h"

// Runs the replacing writer through whole saves in a fresh temporary folder and judges each by
// what is left: the target's bytes, the names in the folder and, in many cases, the number of open
// descriptors. Qt Test pairs a function with its `_data` function, which fills a table; the
// function then runs once per row, with `init` and `cleanup` around each run. Failures reach the
// checks as text, a code followed by its message, with "no failure" for a save that went through.
// Failing system calls are arranged through a `FailingCalls` object that has to exist while the
// save runs.
class TestReplacingWriter : public QObject, private ScratchFolder {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so checks of
    // the whole folder listing see only what the current row made. A failed QVERIFY here keeps the
    // test function from running without a folder.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    // Destroying the QTemporaryDir deletes the folder with everything in it, including files that
    // a failed case left behind.
    void cleanup() { dir_.reset(); }

    void mapsErrnoToMessages_data();
    void mapsErrnoToMessages();
    void writesDecimalLines_data();
    void writesDecimalLines();
    void writesAcrossBufferBoundaries();
    void replacesTargetOnlyOnClose();
    void destructionWithoutCloseKeepsOldFile();
    void followsSymbolicLink();
    void closedWriterRefusesWrites();
    void writerCreateFailure_data();
    void writerCreateFailure();
    void writeFailingPartWayKeepsOldFile_data();
    void writeFailingPartWayKeepsOldFile();
    void tooManyOpenFiles_data();
    void tooManyOpenFiles();
    void saveUnderFailingCalls_data();
    void saveUnderFailingCalls();
    void saveInPlaceUnderFailingCalls_data();
    void saveInPlaceUnderFailingCalls();
    void writesInPlaceWhereReplacingIsRefused_data();
    void writesInPlaceWhereReplacingIsRefused();
    void otherKindsOfFile_data();
    void otherKindsOfFile();
    void oneTemporaryPerTarget();
};

// Several errno values share one code, so a row fixes both the number and the text. ENOTDIR and
// ENAMETOOLONG, for example, both give 3 with "Invalid filename", while EISDIR joins the
// permission errors under 5.
void TestReplacingWriter::mapsErrnoToMessages_data() {
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("ENOENT") << ENOENT << 2 << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << 3 << "Invalid filename";
    QTest::newRow("EISDIR") << EISDIR << 5 << "File access denied";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << 4 << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << 4 << "Too many open files";
    QTest::newRow("EACCES") << EACCES << 5 << "File access denied";
    QTest::newRow("EPERM") << EPERM << 5 << "File access denied";
    QTest::newRow("EROFS") << EROFS << 5 << "File access denied";
    QTest::newRow("ENXIO: a FIFO with no one at the other end")
        << ENXIO << 5 << "File access denied";
    QTest::newRow("ENOSPC") << ENOSPC << 101 << "Disk full";
    QTest::newRow("EFBIG") << EFBIG << 101 << "Disk full";
    QTest::newRow("EDQUOT") << EDQUOT << 101 << "Disk full";
    // Unmapped values keep their number, even where it equals a code of the table.
    QTest::newRow("EIO is not access denied") << EIO << EIO << "I/O error 5";
    // EBUSY is 16 on Linux and has no entry in the mapping, so the number passes through as the
    // code and is repeated in the text. For EIO, which is 5, the code alone equals that of EACCES,
    // and only the message tells them apart.
    QTest::newRow("EBUSY") << EBUSY << EBUSY << "I/O error 16";
}

void TestReplacingWriter::mapsErrnoToMessages() {
    QFETCH(int, errnoValue);
    QFETCH(int, code);
    QFETCH(QString, message);
    const InOutError error = lumetra::platform::ioErrorFromSystem(errnoValue);
    QCOMPARE(error.code(), code);
    QCOMPARE(QString::fromUtf8(error.what()), message);
}

void TestReplacingWriter::writesDecimalLines_data() {
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("5 0 12") << QList<qint64>{5, 0, 12} << QByteArray("5\r\n0\r\n12\r\n");
    // With no value there is no write between the open and the close, and the file must come out
    // with no bytes at all, not even a line end.
    QTest::newRow("empty series") << QList<qint64>{} << QByteArray();
    // INT32_MIN has a magnitude of 2147483648, one more than an int32 can hold, so the row catches
    // digits made by negating in 32 bits.
    QTest::newRow("negatives") << QList<qint64>{-1, -40, INT32_MIN}
                               << QByteArray("-1\r\n-40\r\n-2147483648\r\n");
    QTest::newRow("no leading zeros")
        << QList<qint64>{10, 100, 1000000} << QByteArray("10\r\n100\r\n1000000\r\n");
    // The same edge at 64 bits: the magnitude of INT64_MIN is 9223372036854775808, one past
    // INT64_MAX, so it cannot be negated as a signed value.
    QTest::newRow("int64 extremes") << QList<qint64>{INT64_MIN, INT64_MAX}
                                    << QByteArray("-9223372036854775808\r\n"
                                                  "9223372036854775807\r\n");
}

void TestReplacingWriter::writesDecimalLines() {
    QFETCH(QList<qint64>, values);
    QFETCH(QByteArray, bytes);
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    for (const qint64 value : values) {
        writeInt64(writer, value);
        writeLineEnd(writer);
    }
    // The close has to come before the file is read, since until then the bytes are not under the
    // target's name.
    writer.close();
    QCOMPARE(fileBytes(path), bytes);
    QVERIFY(!writer.isOpen());
}

void TestReplacingWriter::writesAcrossBufferBoundaries() {
    // Values of every length, plain strings and one write larger than the buffer, so that
    // flushes fall inside numbers, inside line ends and between writes.
    const std::string path = at("data.csv");
    QByteArray expected;
    ReplacingFileWriter writer(path);
    std::uint64_t state = 1;
    for (int i = 0; i < 400000; ++i) {
        // Unsigned arithmetic wraps at 64 bits, which is well defined, and the fixed seed gives
        // the same series in every run, so a failure can be repeated.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift is between 0 and 62 and keeps the sign. A shift of 0 leaves numbers of up to
        // 19 digits, a shift of 62 leaves only -2 to 1, so lines of many lengths drift across the
        // buffer's edge.
        const auto value = static_cast<long long>(state) >> (state % 63);
        writeInt64(writer, value);
        writeLineEnd(writer);
        expected += QByteArray::number(value) + "\r\n";
        if (i == 200000) {
            // The 7 extra bytes keep the large write from being a whole number of buffers. The
            // short "tail" follows at once and has no line end, so the next number stands directly
            // behind it and any lost or reordered byte shows.
            const std::string big(3 * ReplacingFileWriter::kBufferSize + 7, 'x');
            writer.write(big);
            writer.write("tail");
            expected += QByteArray::fromStdString(big) + "tail";
        }
    }
    writer.close();
    // Comparing the sizes first makes a lost or doubled flush show as two numbers; the check of
    // the contents below only says that they differ.
    QCOMPARE(fileBytes(path).size(), expected.size());
    QVERIFY(fileBytes(path) == expected);
}

void TestReplacingWriter::replacesTargetOnlyOnClose() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    // Mode 0640 is neither the 0600 usual for temporaries nor the 0644 that a common umask gives,
    // so finding it again after the close shows that the old file's mode was carried over to the
    // new one.
    QCOMPARE(::chmod(path.c_str(), 0640), 0);
    // Counted before the writer opens anything, so that the same count after the close shows that
    // no descriptor of the save was left open.
    const int descriptors = openDescriptors();

    ReplacingFileWriter writer(path);
    writeInt64(writer, 1);
    writeLineEnd(writer);
    // The new line is already written at this point, yet the name must still lead to the old
    // bytes: opening the writer may not truncate the target.
    QCOMPARE(fileBytes(path), QByteArray("old\r\n"));
    writer.close();

    QCOMPARE(fileBytes(path), QByteArray("1\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
    QCOMPARE(openDescriptors(), descriptors);
    struct stat info;
    QCOMPARE(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits of `st_mode` and leaves the permissions with the set-user,
    // set-group and sticky bits, so a stray one of those would fail the comparison too.
    QCOMPARE(info.st_mode & 07777, 0640u);
}

void TestReplacingWriter::destructionWithoutCloseKeepsOldFile() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    const int descriptors = openDescriptors();
    {
        ReplacingFileWriter writer(path);
        writeInt64(writer, 42);
        writeLineEnd(writer);
        // Two buffers' worth cannot all stay in memory, so bytes have already gone out to a file
        // when the scope ends. The destructor therefore has a partly written temporary to take
        // away, not just an unused buffer to drop.
        writer.write(std::string(2 * ReplacingFileWriter::kBufferSize, 'y'));
    }
    QCOMPARE(fileBytes(path), QByteArray("old\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
    QCOMPARE(openDescriptors(), descriptors);
}

void TestReplacingWriter::followsSymbolicLink() {
    const std::string real = at("real.csv");
    const std::string link = at("data.csv");
    QVERIFY(putFile(real, "old\r\n"));
    // The link's text is relative, so it is resolved from the folder the link lies in. A rename
    // onto the link's own name would turn the link into a regular file and leave real.csv old,
    // which the checks below rule out.
    QCOMPARE(::symlink("real.csv", link.c_str()), 0);
    ReplacingFileWriter writer(link);
    writeInt64(writer, 7);
    writeLineEnd(writer);
    writer.close();
    QCOMPARE(fileBytes(real), QByteArray("7\r\n"));
    QVERIFY(QFileInfo(QString::fromStdString(link)).isSymLink());
    QCOMPARE(entries(), (QStringList{"data.csv", "real.csv"}));
}

// After a close, each way of writing and a second close must throw code 103, which has no text of
// its own and so reads "103 I/O error 103". The final check shows that none of the refused calls
// changed the saved file, which still holds the single byte "1".
void TestReplacingWriter::closedWriterRefusesWrites() {
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    writeInt64(writer, 1);
    writer.close();
    QCOMPARE(outcome([&] { writeInt64(writer, 2); }), std::string("103 I/O error 103"));
    QCOMPARE(outcome([&] { writeLineEnd(writer); }), std::string("103 I/O error 103"));
    QCOMPARE(outcome([&] { writer.write("x"); }), std::string("103 I/O error 103"));
    const std::int32_t value = 3;
    QCOMPARE(outcome([&] { writeIntLines(writer, &value, 1); }), std::string("103 I/O error 103"));
    QCOMPARE(outcome([&] { writer.close(); }), std::string("103 I/O error 103"));
    QCOMPARE(fileBytes(path), QByteArray("1"));
}

void TestReplacingWriter::writerCreateFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder in the file's place") << "folder"
                                                << "5 File access denied";
    // A missing folder is reported as 3, not as the 2 that a plain ENOENT maps to: for a save, the
    // file's absence is normal, and it is the path that is wrong.
    QTest::newRow("folder does not exist") << "missing/data.csv"
                                           << "3 Invalid filename";
    QTest::newRow("deeper folder missing") << "missing/deeper/data.csv"
                                           << "3 Invalid filename";
    QTest::newRow("path through a regular file") << "plain.txt/data.csv"
                                                 << "3 Invalid filename";
    QTest::newRow("name ends with a slash") << "data.csv/"
                                            << "3 Invalid filename";
}

// Every row gets the same folder and plain.txt, whichever name it tries. The constructor itself
// must throw, before anything is written, and the listing, the contents of plain.txt and the
// descriptor count show that the failed attempt left no trace.
void TestReplacingWriter::writerCreateFailure() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(putFile(at("plain.txt"), "plain"));
    const int descriptors = openDescriptors();
    const std::string path = at(name.toUtf8().constData());
    QCOMPARE(QString::fromStdString(outcome([&] { ReplacingFileWriter writer(path); })), expected);
    QCOMPARE(entries(), (QStringList{"folder", "plain.txt"}));
    QCOMPARE(fileBytes(at("plain.txt")), QByteArray("plain"));
    QCOMPARE(openDescriptors(), descriptors);
}

// Each line is "1234567" with CR LF, 9 bytes. A million lines make 9,000,000 bytes against a limit
// of 200,000, and 500 lines make 4,500 against 1,000, so every row passes its limit, at a
// different point of the save.
void TestReplacingWriter::writeFailingPartWayKeepsOldFile_data() {
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("helpers"); // -1: each line through write()
    // More than a buffer: the failure comes from a write in the middle.
    QTest::newRow("fails while writing") << 200000 << 1000000 << -1;
    // Less than a buffer: the failure comes from close() writing out the rest.
    QTest::newRow("fails while closing") << 1000 << 500 << -1;
    // Pieces formatted on threads: the helpers stop and are waited for, the error is the same.
    QTest::newRow("fails in the middle of pieces from helpers") << 2000000 << 2000000 << 3;
    // Zero helpers still takes the path of `writeIntLinesParallel`, unlike -1, so this row covers
    // the parallel function with no extra thread. Its 18,000,000 bytes pass the limit of 1,000 at
    // once.
    QTest::newRow("fails at the first piece, no helper") << 1000 << 2000000 << 0;
}

void TestReplacingWriter::writeFailingPartWayKeepsOldFile() {
    QFETCH(int, sizeLimit);
    QFETCH(int, lines);
    QFETCH(int, helpers);
    const std::string path = at("data.csv");
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    QVERIFY(putFile(path, old));
    // Only the parallel rows need the values in memory; for -1 the vector stays empty and the loop
    // below formats the same number line by line.
    const std::vector<std::int32_t> values(helpers < 0 ? 0 : std::size_t(lines), 1234567);

    const int descriptors = openDescriptors();
    std::string report;
    {
        // The object lives only as long as the save, so the limit is set before the writer opens
        // its file, and the object is gone before the old file is read back and the descriptors
        // are counted.
        FailingCalls calls;
        calls.limitFileSize(sizeLimit);
        // The writer is made inside the lambda so that an exception from a write or from `close`
        // destroys it on the way out. By the time the report is compared, its clean-up is done and
        // can be checked.
        report = outcome([&] {
            ReplacingFileWriter writer(path);
            if (helpers >= 0)
                writeIntLinesParallel(writer, values.data(), values.size(), unsigned(helpers));
            for (int i = 0; helpers < 0 && i < lines; ++i) {
                writeInt64(writer, 1234567);
                writeLineEnd(writer);
            }
            writer.close();
        });
    }

    QCOMPARE(QString::fromStdString(report), QStringLiteral("101 Disk full"));
    QCOMPARE(openDescriptors(), descriptors);
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(entries(), QStringList{"data.csv"});
}

// Both directions are tried because a reader and a writer open their files separately and should
// report the same code and text.
void TestReplacingWriter::tooManyOpenFiles_data() {
    QTest::addColumn<bool>("writing");
    QTest::newRow("reader") << false;
    QTest::newRow("writer") << true;
}

void TestReplacingWriter::tooManyOpenFiles() {
    QFETCH(bool, writing);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "1\r\n"));
    FailingCalls calls;
    // The fault is set before either object is made, so its constructor has to throw; nothing is
    // read or written afterwards. The target was put in place earlier, while opens still worked.
    calls.fail(Call::Open, Failure::TooManyFiles, 1, 0);
    const std::string report = outcome([&] {
        if (writing) {
            ReplacingFileWriter writer(path);
        } else {
            LineReader reader(path);
        }
    });
    QCOMPARE(QString::fromStdString(report), QStringLiteral("4 Too many open files"));
    QCOMPARE(fileBytes(path), QByteArray("1\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
}

void TestReplacingWriter::saveUnderFailingCalls_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("failure"); // the Failure reported, -1: the save goes through
    // The parameter turns each bare lambda into a `Faults`. Streaming the lambda itself into the
    // row would not match the column's type, which Qt Test checks.
    const auto row = [](const char* name, Faults faults, int failure) {
        QTest::newRow(name) << faults << failure;
    };
    const int ok = -1;
    row(
        "I/O error on the third write",
        [](FailingCalls& c) { c.fail(Call::Write, Failure::IoError, 3); }, int(Failure::IoError));
    row(
        "no room on the first write", [](FailingCalls& c) { c.fail(Call::Write, Failure::NoRoom); },
        int(Failure::NoRoom));
    // The save is 400,000 lines of 9 bytes, 3,600,000 in all, so this limit stops it part-way,
    // after more than one buffer has gone out.
    row(
        "no room past byte 1500000", [](FailingCalls& c) { c.limitFileSize(1500000); },
        int(Failure::NoRoom));
    // A write may take fewer bytes than it was given without failing. At 1000 a call the save
    // needs at least 3600 calls, each going on exactly where the last one stopped.
    row(
        "writes of 1000 bytes at most", [](FailingCalls& c) { c.shortWrites(1000); }, ok);
    // The new bytes are complete by now and only the last step fails, so the temporary has to be
    // removed although it is whole.
    row(
        "rename refused",
        [](FailingCalls& c) { c.fail(Call::Rename, Failure::AccessDenied, 1, 0); },
        int(Failure::AccessDenied));
    row(
        "rename fails", [](FailingCalls& c) { c.fail(Call::Rename, Failure::IoError, 1, 0); },
        int(Failure::IoError));
    // A close can be the first call to report that earlier bytes were not stored, so its error
    // counts as a failed save and the old file has to stay.
    row(
        "close fails", [](FailingCalls& c) { c.fail(Call::Close, Failure::IoError, 1, 0); },
        int(Failure::IoError));
    // The new bytes never reached the disk: no rename over the old ones.
    row(
        "sync fails", [](FailingCalls& c) { c.fail(Call::Sync, Failure::IoError, 1, 0); },
        int(Failure::IoError));
    row(
        "open refused", [](FailingCalls& c) { c.fail(Call::Open, Failure::AccessDenied, 1, 0); },
        int(Failure::AccessDenied));
    row(
        "open of a name too long",
        [](FailingCalls& c) { c.fail(Call::Open, Failure::NameTooLong, 1, 0); },
        int(Failure::NameTooLong));
    // The rows below exist only where calls can be interrupted. Because of this return, a row
    // meant for every platform has to be added above it.
    if (!interruptsCalls())
        return;
    row(
        "open interrupted", [](FailingCalls& c) { c.fail(Call::Open, Failure::Interrupted, 1, 2); },
        ok);
    row(
        "write interrupted",
        [](FailingCalls& c) { c.fail(Call::Write, Failure::Interrupted, 2, 2); }, ok);
    row(
        "lock interrupted", [](FailingCalls& c) { c.fail(Call::Lock, Failure::Interrupted); }, ok);
    row(
        "rename interrupted", [](FailingCalls& c) { c.fail(Call::Rename, Failure::Interrupted); },
        ok);
    // An interrupted close must not fail the save. On Linux the descriptor is already released
    // when close reports EINTR, so calling it again could close a descriptor that was opened
    // elsewhere in between.
    row(
        "close interrupted",
        [](FailingCalls& c) { c.fail(Call::Close, Failure::Interrupted, 1, 0); }, ok);
}

// A save of more than one buffer while single calls fail: the failure's message, the old file
// whole, nothing beside it and nothing left open; or, where the calls only come short or are
// interrupted, the new file whole.
void TestReplacingWriter::saveUnderFailingCalls() {
    QFETCH(Faults, faults);
    QFETCH(int, failure);
    const std::string path = at("data.csv");
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    QVERIFY(putFile(path, old));
    const int descriptors = openDescriptors();
    const std::string report = outcomeUnder(faults, [&] { saveSameLines(path, 400000); });
    QCOMPARE(QString::fromStdString(report), QString::fromStdString(outcomeOf(failure)));
    QCOMPARE(entries(), QStringList{"data.csv"});
    QCOMPARE(openDescriptors(), descriptors);
    // QCOMPARE expands to a single statement, so the unbraced if and else pair up as written.
    if (failure < 0)
        QCOMPARE(fileBytes(path), QByteArray("1234567\r\n").repeated(400000));
    else
        QCOMPARE(fileBytes(path), old);
}

void TestReplacingWriter::saveInPlaceUnderFailingCalls_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("failure");
    QTest::newRow("no room for the new bytes")
        << Faults([](FailingCalls& c) { c.fail(Call::Resize, Failure::NoRoom); })
        << int(Failure::NoRoom);
    // After the copy's one write and a part of the file: the old bytes go back from the copy.
    QTest::newRow("I/O error part-way through the file") << Faults([](FailingCalls& c) {
        // The old file is 14 bytes, so its copy takes write 1. The new 9000 bytes go out at most
        // 1000 at a time: write 2 overwrites the start of the file and write 3 fails. The file
        // then holds new bytes in place of the old ones and must be brought back to its 14.
        c.shortWrites(1000);
        c.fail(Call::Write, Failure::IoError, 3);
    }) << int(Failure::IoError);
    // The first write of such a save is the copy's, so this failure comes before any new byte is
    // written over the old ones.
    QTest::newRow("no room for the copy of the old bytes")
        << Faults([](FailingCalls& c) { c.fail(Call::Write, Failure::NoRoom); })
        << int(Failure::NoRoom);
    QTest::newRow("syncs fail") << Faults([](FailingCalls& c) {
        c.fail(Call::Sync, Failure::IoError, 1, 0);
    }) << int(Failure::IoError);
    // The interrupted resize is repeated, which shifts the count: call 1 reserves the room and is
    // interrupted, call 2 repeats it, call 3 cuts the end and is interrupted, and call 4 finishes.
    // An added resize in the save would move the second fault to another step.
    if (interruptsCalls())
        QTest::newRow("room and end interrupted") << Faults([](FailingCalls& c) {
            c.fail(Call::Resize, Failure::Interrupted, 1); // the room reserved
            c.fail(Call::Resize, Failure::Interrupted, 3); // the end cut
        }) << -1;
}

// A file with a second name is written where it is, its room reserved and its old bytes copied
// first: a failure keeps the old bytes under both names, and no copy stays; interrupted calls
// only take longer.
void TestReplacingWriter::saveInPlaceUnderFailingCalls() {
    QFETCH(Faults, faults);
    QFETCH(int, failure);
    const std::string path = at("data.csv");
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    QVERIFY(putFile(path, old));
    // A rename would put a new file under data.csv and leave other.csv on the old one. Comparing
    // both names after the save shows that they still lead to the same contents.
    if (::link(path.c_str(), at("other.csv").c_str()) != 0)
        QSKIP("no second name for a file here");
    const std::string report = outcomeUnder(faults, [&] { saveSameLines(path, 1000); });
    QCOMPARE(QString::fromStdString(report), QString::fromStdString(outcomeOf(failure)));
    QCOMPARE(entries(), (QStringList{"data.csv", "other.csv"}));
    const QByteArray expected = failure < 0 ? QByteArray("1234567\r\n").repeated(1000) : old;
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(fileBytes(at("other.csv")), expected);
}

void TestReplacingWriter::writesInPlaceWhereReplacingIsRefused_data() {
    QTest::addColumn<int>("restricted"); // the index in RestrictedSaves
    QTest::addColumn<bool>("picture");   // a PNG picture instead of text
    // A row carries only the index, and the test looks up the entry's set-up again. Each entry
    // gives two rows, and the bound follows the size of the table, so a new entry is covered
    // without a change here.
    for (int i = 0; i < int(std::size(RestrictedSaves)); ++i) {
        QTest::addRow("%s, text", RestrictedSaves[i].name) << i << false;
        QTest::addRow("%s, picture", RestrictedSaves[i].name) << i << true;
    }
}

// As a second user: the file is written where it is, keeping its owner and links, where a
// replacement would be refused or would change them; nothing else appears in the folder.
void TestReplacingWriter::writesInPlaceWhereReplacingIsRefused() {
    QFETCH(int, restricted);
    QFETCH(bool, picture);
    QString reason;
    const auto user = lumetra::test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    const QString file = dir_->filePath("data.csv");
    QVERIFY(putFile(file.toStdString(), "old\r\n"));
    // The set-up may change the file's owner, links or surroundings, so the identity and the
    // listing to compare with are taken after it, not before.
    RestrictedSaves[restricted].setUp(dir_->path(), file, *user);
    const lumetra::test::Identity before = identityOf(file);
    const QStringList entriesBefore = entries();
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(Qt::red);

    // The change of user happens in a child process, so this process keeps its own rights for the
    // checks and for removing the folder. The child's result comes back as bytes.
    const QByteArray report = inChild([&] {
        // If the change of user fails, this text comes back instead of "no failure". The case then
        // fails rather than passing with the rights of the first user.
        if (!lumetra::test::becomeUser(*user))
            return std::string("<cannot become the second user>");
        try {
            return outcome([&] {
                if (picture)
                    lumetra::platform::writePng(image, file);
                else
                    save(file.toStdString(), "new\r\n");
            });
        } catch (const lumetra::platform::Exception& error) {
            return error.message(); // the picture's own message
        }
    });

    QCOMPARE(report, QByteArray("no failure"));
    const QByteArray bytes = fileBytes(file.toStdString());
    // A picture is recognized by the eight bytes of the PNG signature, since its compressed data
    // is not fixed here, while text must match in full. On a failure the first 40 bytes are shown.
    QVERIFY2(picture ? bytes.startsWith("\x89PNG\r\n\x1a\n") : bytes == "new\r\n",
             bytes.left(40).constData());
    // A file put in place by a rename would have another identity, so equality shows that the old
    // file itself was written.
    QVERIFY(identityOf(file) == before);
    QCOMPARE(entries(), entriesBefore);
}

void TestReplacingWriter::otherKindsOfFile_data() {
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<QStringList>("kinds");  // of data.csv and x.csv afterwards
    QTest::addColumn<QByteArray>("written"); // to x.csv, or "" to leave it alone

    const SetUp fifo = [](const std::string&, const std::string& path) {
        return ::mkfifo(path.c_str(), 0666) == 0;
    };
    const Step writeNew = [](const std::string& path) {
        return outcome([&] { save(path, "new\r\n"); });
    };
    // The loop would read to the end if the open succeeded. In the FIFO row the constructor has to
    // throw instead, as opening a FIFO for reading normally blocks until a writer comes.
    const Step readLines = [](const std::string& path) {
        return outcome([&] {
            LineReader reader(path);
            for (std::string_view line; reader.nextLine(line);) {
            }
        });
    };
    const Step readZeros = [](const std::string& path) {
        // Lines of zeros without end: reading on would fill memory.
        return outcome([&] {
            IntLineReader reader(path);
            std::int32_t values[4096];
            while (reader.readIntLines(values, 4096) > 0) {
            }
        });
    };
    // Anything but a regular file is refused at once by what it is, and stays as it was: a
    // FIFO is never waited for, a device never read nor written, through a link neither. The
    // message names the file that the name leads to ("<folder>" stands for the test's folder).
    QTest::newRow("write a FIFO without a reader")
        << fifo << writeNew << QByteArray("5 <folder>/data.csv is a FIFO, not a regular file")
        << QStringList{"FIFO", "missing"} << QByteArray();
    QTest::newRow("read a FIFO without a writer")
        << fifo << readLines << QByteArray("5 <folder>/data.csv is a FIFO, not a regular file")
        << QStringList{"FIFO", "missing"} << QByteArray();
    QTest::newRow("write a device node")
        << SetUp([](const std::string&, const std::string& path) { return makeDevice(path, 3); })
        << writeNew << QByteArray("5 <folder>/data.csv is a device, not a regular file")
        << QStringList{"device", "missing"} << QByteArray();
    QTest::newRow("write through a link to a device node")
        << SetUp([](const std::string& folder, const std::string& path) {
               return makeDevice(folder + "/x.csv", 3) && ::symlink("x.csv", path.c_str()) == 0;
           })
        << writeNew << QByteArray("5 <folder>/x.csv is a device, not a regular file")
        << QStringList{"link", "device"} << QByteArray();
    QTest::newRow("read through a link to a zero device node")
        << SetUp([](const std::string& folder, const std::string& path) {
               return makeDevice(folder + "/x.csv", 5) && ::symlink("x.csv", path.c_str()) == 0;
           })
        << readZeros << QByteArray("5 <folder>/x.csv is a device, not a regular file")
        << QStringList{"link", "device"} << QByteArray();
    // A link to a missing file: the save creates the file, as an open of the name would.
    QTest::newRow("write through a dangling link")
        << SetUp([](const std::string&, const std::string& path) {
               return ::symlink("x.csv", path.c_str()) == 0;
           })
        << writeNew << QByteArray("no failure") << QStringList{"link", "file"}
        << QByteArray("new\r\n");
}

void TestReplacingWriter::otherKindsOfFile() {
    QFETCH(SetUp, setUp);
    QFETCH(Step, step);
    QFETCH(QByteArray, outcome);
    QFETCH(QStringList, kinds);
    QFETCH(QByteArray, written);
    const std::string folder = dir_->path().toStdString();
    const std::string path = at("data.csv");
    // The set-up returns false where the file cannot be made, and the row is then skipped, so
    // missing rights do not count as a failure of the writer.
    if (!setUp(folder, path))
        QSKIP("cannot make the file here (a device node needs root)");

    // The local `outcome` is the expected text from the table and hides the helper function of
    // that name. The folder's path differs in every run, so it is filled in here, on a copy
    // because `replace` changes the array it is called on.
    QCOMPARE(withoutWaiting([&] { return step(path); }),
             QByteArray(outcome).replace("<folder>", QByteArray::fromStdString(folder)));
    QCOMPARE((QStringList{kindOf(path), kindOf(at("x.csv"))}), kinds);
    // An empty `written` means that x.csv is not looked into: it is missing or a device, and
    // reading a device might never end.
    if (!written.isEmpty())
        QCOMPARE(fileBytes(at("x.csv")), written);
    for (const QString& name : entries())
        QVERIFY2(!name.endsWith(".tmp"), qPrintable(name));
}

// Each save writes to a new temporary of its own, and takes away what a save of the same target
// that was cut off left, but nothing else that looks alike.
void TestReplacingWriter::oneTemporaryPerTarget() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    // The killed save's file is 3 MiB, larger than what this save writes, so reusing it without
    // truncation would leave old bytes behind the new ones.
    QVERIFY(putFile(at(".data.csv.Ab3dE6gH.tmp"), QByteArray(3 << 20, 'z'))); // a save killed
    QVERIFY(putFile(at(".data.csv.tmp"), "not ours"));      // the name of no save of ours
    QVERIFY(putFile(at(".data.csv.Ab3dE6g.tmp"), "short")); // one character short
    QVERIFY(putFile(at(".other.csv.Ab3dE6gH.tmp"), "another target's"));
    // In the order in which `entries` lists them, dot names first, so that adding data.csv at the
    // end gives the whole expected listing.
    const QStringList others{".data.csv.Ab3dE6g.tmp", ".data.csv.tmp", ".other.csv.Ab3dE6gH.tmp"};
    {
        ReplacingFileWriter writer(path);
        writer.write(std::string(2 * ReplacingFileWriter::kBufferSize, 'y'));
        QStringList now = entries();
        // Five names: the three look-alikes, data.csv and the new temporary. The killed save's
        // file must therefore be gone while the writer is still open, not only after the close.
        QCOMPARE(now.size(), 5);
        for (const QString& name : others + QStringList{"data.csv"})
            now.removeOne(name);
        // With the four known names taken out, one is left. It must have eight letters or digits
        // in the middle and must not be the killed save's name, which would mean that the old
        // temporary was taken over.
        QVERIFY2(now.size() == 1 && now.front() != ".data.csv.Ab3dE6gH.tmp" &&
                     QRegularExpression(R"(^\.data\.csv\.[A-Za-z0-9]{8}\.tmp$)")
                         .match(now.front())
                         .hasMatch(),
                 qPrintable(now.join(',')));
        writer.write("\r\n7\r\n");
        writer.close();
    }
    // The close turned the temporary into data.csv, so the listing is back to four names, and the
    // three files that only look alike are still there.
    QCOMPARE(entries(), others + QStringList{"data.csv"});
    QVERIFY(fileBytes(path) == QByteArray(2 * ReplacingFileWriter::kBufferSize, 'y') + "\r\n7\r\n");
}

// This main creates no application object, so the tests here cannot rely on an event loop. The
// .moc include below it is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_APPLESS_MAIN(TestReplacingWriter)
#include "tst_replacing_writer.moc"
