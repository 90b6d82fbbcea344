/*
 * Pins down which byte strings tryStrToInt and strToInt read as a signed 32-bit integer and which
 * they refuse. Two data tables drive the checks, and each row goes through both functions: a valid
 * text must give the same value from both, an invalid one an empty optional from the first and an
 * Exception from the second. A separate test passes windows onto a longer buffer and texts that
 * hold a NUL.
 */
#include "platform/io/error.h"
#include "platform/io/int_conv.h"

#include <QByteArray>
#include <QTest>

#include <string>
#include <string_view>

using lumetra::platform::Exception;
using lumetra::platform::strToInt;
using lumetra::platform::tryStrToInt;

namespace {
// Takes the length from size(), so no terminator is looked for. The view borrows the bytes: the
// QByteArray must outlive it, as the fetched local text does in the tests.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}
} // namespace

class TestIntConv : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: validText_data() fills the table, then validText() runs once
    // per row.
    void validText_data();
    void validText();
    void invalidText_data();
    void invalidText();
    void readsOnlyItsView();
};

void TestIntConv::validText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("plain") << QByteArray("42") << 42;
    QTest::newRow("leading spaces") << QByteArray("  42") << 42;
    QTest::newRow("plus") << QByteArray("+7") << 7;
    QTest::newRow("minus") << QByteArray("-15") << -15;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    // 24 digits, but 14 are leading zeros: the limit is on the value, not on the length of the
    // text.
    QTest::newRow("many leading zeros, max")
        << QByteArray("000000000000002147483647") << 2147483647;
    QTest::newRow("int32 max") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the minus would apply to
    // a literal of another type.
    QTest::newRow("int32 min") << QByteArray("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("spaces before sign") << QByteArray("   -3") << -3;

    QTest::newRow("dollar") << QByteArray("$10") << 16;
    QTest::newRow("x") << QByteArray("x10") << 16;
    QTest::newRow("X") << QByteArray("X10") << 16;
    QTest::newRow("0x") << QByteArray("0x10") << 16;
    QTest::newRow("0X") << QByteArray("0X10") << 16;
    QTest::newRow("spaces before prefix") << QByteArray("  $10") << 16;
    QTest::newRow("hex lower case") << QByteArray("$ff") << 255;
    QTest::newRow("hex mixed case") << QByteArray("0xaBcDeF") << 0xABCDEF;
    QTest::newRow("hex zero") << QByteArray("0x0") << 0;
    // Hex digits give the 32-bit pattern, read as two's complement: 0xFFFFFFFF is 4294967295, less
    // 2^32 is -1. Decimal text has no such wrap, so 2147483648 is refused.
    QTest::newRow("hex all ones is -1") << QByteArray("$FFFFFFFF") << -1;
    QTest::newRow("hex sign bit") << QByteArray("$80000000") << int(-2147483647 - 1);
    QTest::newRow("hex max") << QByteArray("$7FFFFFFF") << 2147483647;
    QTest::newRow("hex nine digits with leading zero") << QByteArray("$000000001") << 1;
    QTest::newRow("hex many leading zeros") << QByteArray("x0000000000FFFFFFFF") << -1;
}

void TestIntConv::validText() {
    QFETCH(QByteArray, text);
    QFETCH(int, value);

    const auto parsed = tryStrToInt(view(text));
    // A failed QVERIFY leaves the function, so the dereference below has a value.
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, value);
    QCOMPARE(strToInt(view(text)), value);
}

void TestIntConv::invalidText_data() {
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("spaces only") << QByteArray("   ");
    QTest::newRow("trailing space") << QByteArray("42 ");
    QTest::newRow("space inside") << QByteArray("4 2");
    // Only the space character may lead; tabs, line feeds and the byte 0xA0 are refused.
    QTest::newRow("tab before digits") << QByteArray("\t42");
    QTest::newRow("space then tab") << QByteArray(" \t42");
    QTest::newRow("line feed before") << QByteArray("\n42");
    QTest::newRow("trailing cr") << QByteArray("42\r");
    // The literal is split because a hex escape takes every hex digit that follows: "\xa042" would
    // be a single escape.
    QTest::newRow("non-breaking space") << QByteArray("\xa0"
                                                      "42");
    QTest::newRow("sign alone") << QByteArray("+");
    QTest::newRow("minus alone") << QByteArray("-");
    QTest::newRow("double sign") << QByteArray("--1");
    QTest::newRow("space after sign") << QByteArray("- 1");
    QTest::newRow("above int32 max") << QByteArray("2147483648");
    QTest::newRow("below int32 min") << QByteArray("-2147483649");
    QTest::newRow("far too long") << QByteArray("99999999999999999999999");
    QTest::newRow("decimal point") << QByteArray("1.5");
    QTest::newRow("exponent") << QByteArray("1e3");
    QTest::newRow("hex digits without prefix") << QByteArray("FF");

    QTest::newRow("dollar alone") << QByteArray("$");
    QTest::newRow("x alone") << QByteArray("x");
    QTest::newRow("0x alone") << QByteArray("0x");
    QTest::newRow("0X alone") << QByteArray("0X");
    QTest::newRow("0x then space") << QByteArray("0x ");
    // A sign belongs to decimal text only, so it is refused on either side of a hex prefix.
    QTest::newRow("sign before dollar") << QByteArray("-$10");
    QTest::newRow("plus before dollar") << QByteArray("+$10");
    QTest::newRow("sign before 0x") << QByteArray("-0x10");
    QTest::newRow("sign after prefix") << QByteArray("$-10");
    QTest::newRow("space after prefix") << QByteArray("$ 10");
    QTest::newRow("double prefix") << QByteArray("$$10");
    QTest::newRow("0 then dollar") << QByteArray("0$10");
    QTest::newRow("00x") << QByteArray("00x10");
    QTest::newRow("not a hex digit") << QByteArray("0x1G");
    QTest::newRow("hex trailing space") << QByteArray("$10 ");
    QTest::newRow("hex nine significant digits") << QByteArray("$1FFFFFFFF");
    // One past the largest pattern; keeping just the low 32 bits would turn it into 0.
    QTest::newRow("hex 2^32") << QByteArray("0x100000000");
    QTest::newRow("high bytes") << QByteArray("\xff\xfe");
}

void TestIntConv::invalidText() {
    QFETCH(QByteArray, text);

    QVERIFY(!tryStrToInt(view(text)).has_value());
    try {
        strToInt(view(text));
        QFAIL("strToInt accepted an invalid text");
    } catch (const Exception& error) {
        // The whole text, bytes as given, inside the quotes.
        const std::string expected =
            "'" + std::string(view(text)) + "' is not a valid integer value";
        // what() is read up to its first NUL, so a text holding one could not be compared here;
        // readsOnlyItsView() covers those.
        QCOMPARE(std::string(error.what()), expected);
    }
}

void TestIntConv::readsOnlyItsView() {
    // The loader hands out views into one big buffer: digits beyond the view must not count.
    const std::string buffer = "123$FF9";
    const std::string_view all(buffer);
    // Reading past the view would give 123. The fallback -1 differs from the expected value, so a
    // refusal fails too.
    QCOMPARE(tryStrToInt(all.substr(0, 2)).value_or(-1), 12);
    // "$F" is 15; running on to the buffer's end would give 0xFF9, 4089.
    QCOMPARE(tryStrToInt(all.substr(3, 2)).value_or(-1), 15);
    QVERIFY(!tryStrToInt(all.substr(3, 1)).has_value());
    // A NUL byte is a character like any other, not the end of the text.
    QVERIFY(!tryStrToInt(std::string_view("42\0", 3)).has_value());
    // Split so that the escape ends at \0: "\02" would be one octal character. The explicit length
    // 3 keeps the bytes after the NUL in the view.
    QVERIFY(!tryStrToInt(std::string_view("4\0"
                                          "2",
                                          3))
                 .has_value());
}

// Makes a main() without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestIntConv)
#include "tst_int_conv.moc"
