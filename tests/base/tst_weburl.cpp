// The web-address rule: which addresses the program hands to the desktop's browser. Only http
// and https with a host pass; local files, bare paths and other schemes would let a downloaded
// list start local programs through the desktop's opener.

#include "base/weburl.h"

#include <QtTest>

class TestWebUrl : public QObject {
    Q_OBJECT

private slots:
    void webAddressRule_data();
    void webAddressRule();
    void writtenAddressesAreEscaped_data();
    void writtenAddressesAreEscaped();
};

void TestWebUrl::webAddressRule_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("https") << "https://www.lumra-radio.example/" << true;
    QTest::newRow("http with query") << "http://127.0.0.1:8000/a?b=c" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://WWW.LUMRA-RADIO.EXAMPLE/" << true;
    QTest::newRow("blanks around") << "  https://www.lumra-radio.example/  " << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("bare path") << "/usr/bin/xterm" << false;
    QTest::newRow("relative path") << "radio.sh" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("ftp") << "ftp://ftp.lumra-radio.example/" << false;
    QTest::newRow("mailto") << "mailto:radio@lumra-radio.example" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWebUrl::webAddressRule() {
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(isWebAddress(address), web);
}

// Addresses as list writers type them: what the strict parse refused is escaped, escapes
// already written stay, and the scheme and host rules hold before and after.
void TestWebUrl::writtenAddressesAreEscaped_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: refused
    QTest::newRow("blank in the path") << "https://www.lumra-radio.example/moja stranica"
                                       << "https://www.lumra-radio.example/moja%20stranica";
    QTest::newRow("lone %") << "http://127.0.0.1/popust-50%"
                            << "http://127.0.0.1/popust-50%25";
    QTest::newRow("% before one hex digit") << "http://127.0.0.1/a%4"
                                            << "http://127.0.0.1/a%254";
    QTest::newRow("escape already written stays") << "http://127.0.0.1/a%20b"
                                                  << "http://127.0.0.1/a%20b";
    QTest::newRow("braces and caret in the query") << "http://127.0.0.1/q?x={1}^2"
                                                   << "http://127.0.0.1/q?x=%7B1%7D%5E2";
    QTest::newRow("double quote") << "http://127.0.0.1/\"a\""
                                  << "http://127.0.0.1/%22a%22";
    QTest::newRow("tab inside") << "http://127.0.0.1/a\tb"
                                << "http://127.0.0.1/a%09b";
    QTest::newRow("file: with a blank, refused") << "file:///etc/pass wd" << QString();
    QTest::newRow("file: escaped, refused") << "file:///etc/passwd%20" << QString();
    QTest::newRow("blank in the host, refused") << "http://www.lumra radio.example/" << QString();
    QTest::newRow("blank before the scheme's slashes, refused")
        << "http: //127.0.0.1/" << QString();
    QTest::newRow("javascript with braces, refused") << "javascript:{alert(1)}" << QString();
}

void TestWebUrl::writtenAddressesAreEscaped() {
    QFETCH(QString, address);
    QFETCH(QString, opened);
    const QUrl url = webAddress(address);
    QCOMPARE(url.isValid(), !opened.isEmpty());
    if (!opened.isEmpty())
        QCOMPARE(url.toString(QUrl::FullyEncoded), opened);
}

QTEST_GUILESS_MAIN(TestWebUrl)
#include "tst_weburl.moc"
