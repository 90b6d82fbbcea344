/*
 * Checks how LineList cuts text into lines, with hand-written cases and with random text compared
 * against a plain byte-by-byte splitter. Each test fills a list through setText or setLines;
 * linesOf then copies the stored lines out, so that whole results are compared at once. The cases
 * fix the rules at the edges: CR, LF and CR LF each end a line, a final break adds no empty line,
 * and filling a list again drops what it held.
 */
#include "platform/io/error.h"
#include "platform/io/line_list.h"

#include <QByteArray>
#include <QList>
#include <QTest>

#include <random>
#include <string>
#include <string_view>

using lumetra::platform::Exception;
using lumetra::platform::LineList;

namespace {

using Lines = QList<QByteArray>;

// Copies each view's bytes into a QByteArray, so the result no longer depends on the list and
// embedded NUL bytes survive, since the length is passed along.
Lines linesOf(const LineList& list) {
    Lines lines;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const std::string_view line = list.line(i);
        lines.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

// The splitting rule written the plain way, to check the fast scanner against.
Lines referenceSplit(const std::string& text) {
    Lines lines;
    QByteArray current;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(current);
            current.clear();
            // A CR directly followed by LF is skipped as one break. In "a\r\r\nb" the CR at index
            // 1 is followed by another CR and counts alone, then the CR at index 2 takes the LF
            // with it: "a", "", "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else {
            current.append(c);
            ++i;
        }
    }
    // Text after the last break is a line only when it has bytes, so "100\n200" gives two lines
    // and "100\n200\n" gives two as well.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

} // namespace

class TestLineList : public QObject {
    Q_OBJECT

private slots:
    void setText_data();
    void setText();
    void matchesPlainSplitOnRandomText_data();
    void matchesPlainSplitOnRandomText();
    void setLines();
    void setTextReplacesContent();
    void indexOutOfRangeThrows();
};

void TestLineList::setText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Lines>("lines");

    QTest::newRow("CR LF after each line") << QByteArray("100\r\n200\r\n") << Lines{"100", "200"};
    QTest::newRow("LF, no final break") << QByteArray("100\n200") << Lines{"100", "200"};
    QTest::newRow("two CR LF pairs: second line empty")
        << QByteArray("100\r\n\r\n") << Lines{"100", ""};
    QTest::newRow("empty text") << QByteArray("") << Lines{};
    QTest::newRow("CR alone") << QByteArray("\r") << Lines{""};
    QTest::newRow("LF alone") << QByteArray("\n") << Lines{""};
    QTest::newRow("CR LF alone") << QByteArray("\r\n") << Lines{""};
    QTest::newRow("two LF") << QByteArray("\n\n") << Lines{"", ""};
    QTest::newRow("no break at all") << QByteArray("abc") << Lines{"abc"};
    QTest::newRow("lone CR breaks") << QByteArray("1\r2\r3") << Lines{"1", "2", "3"};
    QTest::newRow("mixed breaks") << QByteArray("a\rb\nc\r\nd\r") << Lines{"a", "b", "c", "d"};
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
    QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << Lines{"a", "", "b"};
    QTest::newRow("leading empty lines") << QByteArray("\r\n\nx") << Lines{"", "", "x"};
    QTest::newRow("blanks are content") << QByteArray(" \t\r\n ") << Lines{" \t", " "};
    // The length 5 is passed because the literal starts with a NUL byte, at which a plain
    // conversion would stop.
    QTest::newRow("binary bytes") << QByteArray("\0x\xff\n\x01", 5)
                                  << Lines{QByteArray("\0x\xff", 3), "\x01"};
    // The scanner works in 16-byte blocks: a CR LF pair may straddle two of them.
    QTest::newRow("CR LF across a block edge")
        << (QByteArray(15, 'a') + "\r\nb") << Lines{QByteArray(15, 'a'), "b"};
    QTest::newRow("CR at a block's last byte, text ends")
        << (QByteArray(15, 'a') + "\r") << Lines{QByteArray(15, 'a')};
    // The LF has index 16, the first byte of the second block, so the first line ends exactly
    // where a block does.
    QTest::newRow("break at a block's first byte")
        << (QByteArray(16, 'a') + "\nb\n") << Lines{QByteArray(16, 'a'), "b"};
    QTest::newRow("breaks only, several blocks") << QByteArray(40, '\n') << Lines(40, QByteArray());
}

void TestLineList::setText() {
    QFETCH(QByteArray, text);
    QFETCH(Lines, lines);

    LineList list;
    list.setText(text.toStdString());
    QCOMPARE(list.count(), static_cast<std::size_t>(lines.size()));
    QCOMPARE(linesOf(list), lines);
}

void TestLineList::matchesPlainSplitOnRandomText_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("breakPercent");

    QTest::newRow("few breaks") << 1u << 5;
    QTest::newRow("dense breaks") << 2u << 60;
    QTest::newRow("nearly all breaks") << 3u << 95;
}

void TestLineList::matchesPlainSplitOnRandomText() {
    QFETCH(unsigned, seed);
    QFETCH(int, breakPercent);

    // A fixed seed repeats the same text on every run with a given standard library, so a failing
    // row can be reproduced.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    // Half the breaks are CR and half LF, so pairs arise by chance at changing offsets. At 60
    // percent, two neighbouring bytes form CR LF with a chance of 0.3 * 0.3, or 9 in 100.
    for (int i = 0; i < 20000; ++i)
        text += percent(random) < breakPercent ? (percent(random) < 50 ? '\r' : '\n') : '7';

    LineList list;
    list.setText(text);
    QCOMPARE(linesOf(list), referenceSplit(text));
}

void TestLineList::setLines() {
    LineList list;
    list.setText("old\r\ncontent\r\n");
    list.setLines({"a", "", "b", ""});
    QCOMPARE(linesOf(list), (Lines{"a", "", "b", ""})); // empty lines kept, also the last

    // One empty line and no lines at all are different contents: the first gives a count of 1, the
    // empty list below a count of 0.
    list.setLines({""});
    QCOMPARE(linesOf(list), (Lines{""}));

    list.setLines({});
    QCOMPARE(list.count(), std::size_t{0});

    list.setLines({"a\r\nb", "c"}); // a break inside a given line splits it
    QCOMPARE(linesOf(list), (Lines{"a", "b", "c"}));
}

void TestLineList::setTextReplacesContent() {
    LineList list;
    list.setLines({"Memo1"});
    list.setText("1\n2\n3\n");
    QCOMPARE(linesOf(list), (Lines{"1", "2", "3"}));
    list.setText("");
    QCOMPARE(list.count(), std::size_t{0});
}

void TestLineList::indexOutOfRangeThrows() {
    LineList list;
    list.setText("a\r\nb\r\n");
    QCOMPARE(QByteArray(list.line(1).data(), 1), QByteArray("b"));
    // The list holds two lines, so 2 is the first index past the end; an empty list already
    // refuses index 0.
    QVERIFY_THROWS_EXCEPTION(Exception, list.line(2));
    LineList empty;
    QVERIFY_THROWS_EXCEPTION(Exception, empty.line(0));
}

QTEST_APPLESS_MAIN(TestLineList)
#include "tst_line_list.moc"
