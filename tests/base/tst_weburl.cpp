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

QTEST_GUILESS_MAIN(TestWebUrl)
#include "tst_weburl.moc"
