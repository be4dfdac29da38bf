// The list server's station states as the program keeps them: the document's rules without a
// network (what is a document, what is current, what a row says), then StationStateFeed
// against tests/support/listserver.py on 127.0.0.1: a fresh document, a 304 to an unchanged
// one, and a missing, oversized, broken or old one, each of which leaves no state.

#include "directory/stationstate.h"
#include "directory/stationstatefeed.h"
#include "serverprocess.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The "now" handed to the document rules, so those cases do not depend on the clock. It has whole
// seconds because iso() writes no fractions; otherwise the time read back would differ. The feed
// cases use the real clock.
const QDateTime kNow = QDateTime(QDate(2026, 12, 21), QTime(14, 5), Qt::UTC);

// In UTC the text ends in "Z", so a document's time means the same moment in whatever zone the
// test runs.
QByteArray iso(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate).toUtf8();
}

// A document of format 1 at time with one live and one dead station.
QByteArray document(const QByteArray& time, const QByteArray& stationTime = {}) {
    // Without a time of their own the stations take the document's. Two different times let a case
    // pair a fresh document with an old station.
    const QByteArray station = stationTime.isEmpty() ? time : stationTime;
    // The dead station has neither song nor bitrate, so both must be optional for a document to be
    // read. The song is spelled in UTF-8 bytes.
    return "{\"format\": 1, \"checked\": \"" + time +
           "\", \"stations\": {"
           "\"http://a.example/live.mp3\": {\"verdict\": \"ok\", \"song\": \"Zdravko \xc4\x8c"
           "oli\xc4\x87 - \xc5\xa0ljivo\", \"bitrate\": 128000, \"checked\": \"" +
           station +
           "\"},"
           "\"http://a.example/dead.mp3\": {\"verdict\": \"dead\", \"checked\": \"" +
           station + "\"}}}";
}

// Opening for writing empties the file first, so a second call replaces the document whole;
// unchangedDocumentCostsA304() relies on that.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The cases up to rowTexts() work on bytes and on kNow alone. Those after it fetch from a server
// started once in initTestCase(), so they share its directory: a case that changes a document uses
// a file name of its own.
class TestStationState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsADocument();
    void noDocument_data();
    void noDocument();
    void brokenEntryLosesOnlyItself();
    void writtenAsItIsRead();
    void currentOnlyWhileRecent_data();
    void currentOnlyWhileRecent();
    void rowTexts();

    void fetchesAServedDocument();
    void unchangedDocumentCostsA304();
    void servedWithoutState_data();
    void servedWithoutState();
    void aLaterFailureDropsTheState();
    void unreachableServerKeepsWhatIsCurrent();

private:
    // The caller owns the feed through a unique_ptr. The test object is its parent too, which does
    // no harm: a deleted QObject takes itself off its parent's list.
    StationStateFeed* feedFor(const QString& url);
    StationStateFeed::Result fetchOnce(StationStateFeed& feed);

    // The directory the server serves. Declared before m_server, so it is destroyed after it.
    QTemporaryDir m_dir;
    ServerProcess m_server;
};

void TestStationState::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_server.start(m_dir.path(), {QStringLiteral("--mode"), QStringLiteral("state")}),
             qPrintable(m_server.error()));
    // The marks between @ signs are no times yet: a real one stands there when the document is
    // served, as fetchesAServedDocument() checks. Written out here, the time would age while the
    // other cases run.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("stanje.json")), document("@NOW@")));
    // 2400 seconds are 40 minutes, past the age at which a state still counts.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("old.json")), document("@AGO-2400@")));
    // Twenty bytes off the end take the last time and all the closing braces with it, so this is
    // no JSON at all.
    QVERIFY(
        writeFile(m_dir.filePath(QStringLiteral("broken.json")), document("@NOW@").chopped(20)));
}

void TestStationState::readsADocument() {
    QString why;
    const std::optional<StationStates> states = StationStates::fromJson(document(iso(kNow)), &why);
    QVERIFY2(states, qPrintable(why));
    QCOMPARE(states->checked(), kNow);
    QCOMPARE(states->size(), 2);
    // Asked a minute after the document's time: a state is judged by the moment passed in, not by
    // the system clock.
    const std::optional<StationState> live =
        states->stateAt(QStringLiteral("http://a.example/live.mp3"), kNow.addSecs(60));
    QVERIFY(live);
    QVERIFY(live->plays());
    QCOMPARE(live->song, QStringLiteral("Zdravko Čolić - Šljivo"));
    QCOMPARE(live->bitRate, 128000);
    const std::optional<StationState> dead =
        states->stateAt(QStringLiteral("http://a.example/dead.mp3"), kNow);
    QVERIFY(dead);
    QCOMPARE(dead->verdict, StationState::Verdict::Dead);
    // An address the document lacks gives no state, which is something other than a dead station.
    QVERIFY(!states->stateAt(QStringLiteral("http://a.example/other.mp3"), kNow));
}

void TestStationState::noDocument_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // The last three bytes are the three closing braces.
    QTest::newRow("cut JSON") << document(iso(kNow)).chopped(3);
    QTest::newRow("an HTML page") << QByteArray("<html><body>404</body></html>");
    QTest::newRow("an array") << QByteArray("[1, 2]");
    QTest::newRow("another format")
        << QByteArray(document(iso(kNow)).replace("\"format\": 1", "\"format\": 2"));
    // The format has to be the number 1; the text "1" does not count as it.
    QTest::newRow("format as text")
        << QByteArray(document(iso(kNow)).replace("\"format\": 1", "\"format\": \"1\""));
    QTest::newRow("no time") << QByteArray(R"({"format": 1, "stations": {}})");
    QTest::newRow("a time that is none")
        << QByteArray(R"({"format": 1, "checked": "yesterday", "stations": {}})");
    QTest::newRow("no stations") << QByteArray(
        R"({"format": 1, "checked": "2026-12-21T14:05:00Z"})");
    // Blanks after a JSON document are allowed, so this one would parse: only the size rule can
    // turn it away.
    QTest::newRow("more than 1 MiB")
        << QByteArray(document(iso(kNow)) + QByteArray(StationStates::MaxBytes, ' '));
}

// Each refusal must also give a reason, which the feed cases look for again in lastError().
void TestStationState::noDocument() {
    QFETCH(QByteArray, bytes);
    QString why;
    QVERIFY(!StationStates::fromJson(bytes, &why));
    QVERIFY(!why.isEmpty());
}

// Four entries, of which one survives: 1 has an unknown verdict, 2 has no time and 3 is no object.
// Entry 4 has a usable verdict and time, so its bad bitrate and song only fall back to 0 and empty
// and the station stays.
void TestStationState::brokenEntryLosesOnlyItself() {
    const QByteArray bytes = "{\"format\": 1, \"checked\": \"" + iso(kNow) +
                             "\", \"stations\": {"
                             "\"http://a/1\": {\"verdict\": \"asleep\", \"checked\": \"" +
                             iso(kNow) +
                             "\"},"
                             "\"http://a/2\": {\"verdict\": \"ok\"},"
                             "\"http://a/3\": 7,"
                             "\"http://a/4\": {\"verdict\": \"timeout\", \"checked\": \"" +
                             iso(kNow) + "\", \"bitrate\": -5, \"song\": [1]}}}";
    const std::optional<StationStates> states = StationStates::fromJson(bytes);
    QVERIFY(states);
    QCOMPARE(states->entries().keys(), QList<QString>{QStringLiteral("http://a/4")});
    const StationState only = states->entries().value(QStringLiteral("http://a/4"));
    QCOMPARE(only.verdict, StationState::Verdict::Timeout);
    QCOMPARE(only.bitRate, 0);
    QVERIFY(only.song.isEmpty());
}

// A round trip through toJson() and fromJson(). The song has quotes, which must be escaped, and
// the address an "&" and a "?", which must come back unchanged since the address is the key.
void TestStationState::writtenAsItIsRead() {
    StationStates states(kNow);
    StationState live;
    live.verdict = StationState::Verdict::Ok;
    live.song = QStringLiteral("Đorđe Balašević - \"Ne lomite mi bagrenje\"\n");
    live.bitRate = 64000;
    live.checked = kNow.addSecs(-20);
    states.insert(QStringLiteral("http://a/x?id=7&f=mp3"), live);
    StationState refused;
    refused.verdict = StationState::Verdict::Refused;
    refused.checked = kNow.addSecs(-10);
    states.insert(QStringLiteral("http://a/y"), refused);

    const std::optional<StationStates> back = StationStates::fromJson(states.toJson());
    QVERIFY(back);
    QCOMPARE(back->checked(), kNow);
    QCOMPARE(back->size(), 2);
    const StationState again = back->entries().value(QStringLiteral("http://a/x?id=7&f=mp3"));
    // The line break at the song's end is lost on the way, so the result is compared with the
    // trimmed text.
    QCOMPARE(again.song, live.song.trimmed());
    QCOMPARE(again.bitRate, 64000);
    QCOMPARE(again.checked, live.checked);
    QCOMPARE(back->entries().value(QStringLiteral("http://a/y")).verdict,
             StationState::Verdict::Refused);
}

// The rows stand on both sides of the limit: 29 minutes count, 31 do not. Negative ages lie in the
// future: -4 * 60 gives 14:09 against a now of 14:05, which is let through, while an hour ahead is
// not.
void TestStationState::currentOnlyWhileRecent_data() {
    QTest::addColumn<int>("documentAgeSeconds");
    QTest::addColumn<int>("stationAgeSeconds");
    QTest::addColumn<bool>("shown");
    QTest::newRow("fresh") << 0 << 0 << true;
    QTest::newRow("29 minutes") << 29 * 60 << 29 * 60 << true;
    QTest::newRow("document of 31 minutes") << 31 * 60 << 31 * 60 << false;
    // The station's own time is judged as well, so a fresh document does not make an old check
    // current.
    QTest::newRow("station checked 31 minutes ago in a fresh document") << 0 << 31 * 60 << false;
    QTest::newRow("from 4 minutes ahead (a clock behind)") << -4 * 60 << -4 * 60 << true;
    QTest::newRow("from an hour ahead") << -3600 << -3600 << false;
}

void TestStationState::currentOnlyWhileRecent() {
    QFETCH(int, documentAgeSeconds);
    QFETCH(int, stationAgeSeconds);
    QFETCH(bool, shown);
    const std::optional<StationStates> states = StationStates::fromJson(
        document(iso(kNow.addSecs(-documentAgeSeconds)), iso(kNow.addSecs(-stationAgeSeconds))));
    // An old document is still read; its age matters only when stateAt() is asked. The feed is
    // stricter and refuses old.json as a whole.
    QVERIFY(states);
    QCOMPARE(bool(states->stateAt(QStringLiteral("http://a.example/live.mp3"), kNow)), shown);
}

void TestStationState::rowTexts() {
    StationState dead;
    dead.verdict = StationState::Verdict::Timeout;
    dead.checked = kNow;
    // The expected time goes through toLocalTime() too, so the case holds in any time zone.
    QCOMPARE(stationStateText(dead), QStringLiteral("ne radi, provjereno u ") +
                                         kNow.toLocalTime().toString(QStringLiteral("HH:mm")));
    StationState live;
    live.verdict = StationState::Verdict::Ok;
    live.checked = kNow;
    // A station that plays but names no song has nothing to say; the row text stays empty.
    QCOMPARE(stationStateText(live), QString());
    live.song = QStringLiteral("Oliver Dragojević - Cesarica");
    QCOMPARE(stationStateText(live), live.song);
}

// The total of 20 seconds is below the 30 that the cases wait, so a transfer that hangs should end
// with a result of its own before the wait gives up.
StationStateFeed* TestStationState::feedFor(const QString& url) {
    DownloadOptions options;
    options.connectTimeoutSeconds = 5;
    options.stallTimeoutSeconds = 5;
    options.totalTimeoutSeconds = 20;
    return new StationStateFeed(url, options, this);
}

// Runs one fetch to its end. The spy has to exist before fetchNow(), and the signal has to come
// from the event loop: wait() counts only what arrives after it has begun. If no signal comes in
// time the result is Failed, like a network failure.
StationStateFeed::Result TestStationState::fetchOnce(StationStateFeed& feed) {
    QSignalSpy fetched(&feed, &StationStateFeed::fetched);
    feed.fetchNow();
    if (!fetched.wait(30000))
        return StationStateFeed::Result::Failed;
    return fetched.first().first().value<StationStateFeed::Result>();
}

void TestStationState::fetchesAServedDocument() {
    std::unique_ptr<StationStateFeed> feed(feedFor(m_server.url(QStringLiteral("stanje.json"))));
    QSignalSpy changed(feed.get(), &StationStateFeed::statesChanged);
    QSignalSpy fetched(feed.get(), &StationStateFeed::fetched);
    // start() is used here and not fetchNow(): the first fetch must begin at once, without waiting
    // for an interval to pass.
    feed->start();
    QVERIFY(feed->isFetching());
    QVERIFY(fetched.wait(30000));
    QCOMPARE(feed->lastResult(), StationStateFeed::Result::Updated);
    QCOMPARE(changed.size(), 1);
    const std::optional<StationState> live =
        feed->stateOf(QStringLiteral("http://a.example/live.mp3"));
    QVERIFY(live);
    QCOMPARE(live->song, QStringLiteral("Zdravko Čolić - Šljivo"));
    // The time was filled in on serving, so it lies close to the real now; qAbs allows a
    // difference either way.
    QVERIFY(qAbs(live->checked.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // A dead station does have a state, one that does not play. Only an unknown or outdated one
    // has none.
    QVERIFY(!feed->stateOf(QStringLiteral("http://a.example/dead.mp3"))->plays());
}

void TestStationState::unchangedDocumentCostsA304() {
    std::unique_ptr<StationStateFeed> feed(feedFor(m_server.url(QStringLiteral("stanje.json"))));
    // Both fetches must go through the same feed: the second can be answered with a 304 only
    // because the first left something to compare with.
    QCOMPARE(fetchOnce(*feed), StationStateFeed::Result::Updated);
    QSignalSpy changed(feed.get(), &StationStateFeed::statesChanged);
    QCOMPARE(fetchOnce(*feed), StationStateFeed::Result::NotModified);
    // Nothing new came, so nobody is told to redraw, yet the states from the first fetch are still
    // held.
    QCOMPARE(changed.size(), 0);
    QVERIFY(feed->stateOf(QStringLiteral("http://a.example/live.mp3")));
    // The server's document changes (another ETag): the next fetch brings it.
    const QString path = m_dir.filePath(QStringLiteral("changing.json"));
    QVERIFY(writeFile(path, document("@NOW@")));
    std::unique_ptr<StationStateFeed> changing(
        feedFor(m_server.url(QStringLiteral("changing.json"))));
    QCOMPARE(fetchOnce(*changing), StationStateFeed::Result::Updated);
    // The quotes in the pattern keep the replacement to the verdict: the address ending in
    // dead.mp3 has no quote before "dead" and stays as it is.
    QVERIFY(writeFile(path, QByteArray(document("@NOW@")).replace("\"dead\"", "\"ok\"")));
    QCOMPARE(fetchOnce(*changing), StationStateFeed::Result::Updated);
    QVERIFY(changing->stateOf(QStringLiteral("http://a.example/dead.mp3"))->plays());
}

// The rows with an @ prefix name stanje.json, which is a good document, so there the answer is at
// fault and not the content. 10000000 bytes are well above the 1 MiB a document may have.
void TestStationState::servedWithoutState_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("none at all (404)") << QStringLiteral("nema.json");
    QTest::newRow("a server error") << QStringLiteral("@503/stanje.json");
    QTest::newRow("10 MB") << QStringLiteral("@huge/stanje.json?bytes=10000000");
    QTest::newRow("a gzip bomb") << QStringLiteral("@gzip-bomb/stanje.json?bytes=10000000");
    QTest::newRow("broken JSON") << QStringLiteral("broken.json");
    QTest::newRow("40 minutes old") << QStringLiteral("old.json");
    QTest::newRow("cut short") << QStringLiteral("@truncate/stanje.json");
}

void TestStationState::servedWithoutState() {
    QFETCH(QString, path);
    std::unique_ptr<StationStateFeed> feed(feedFor(m_server.url(path)));
    QSignalSpy changed(feed.get(), &StationStateFeed::statesChanged);
    // NoState for an answer that is no document; a transfer cut short is a failure of the
    // network (Failed): either way nothing is held.
    const StationStateFeed::Result result = fetchOnce(*feed);
    QVERIFY2(result == StationStateFeed::Result::NoState ||
                 result == StationStateFeed::Result::Failed,
             qPrintable(QVariant::fromValue(result).toString()));
    QVERIFY(!feed->lastError().isEmpty());
    QVERIFY(feed->states().isEmpty());
    QVERIFY(!feed->stateOf(QStringLiteral("http://a.example/dead.mp3")));
    // There was no state before and there is none after, so no change is announced.
    QCOMPARE(changed.size(), 0);
}

void TestStationState::aLaterFailureDropsTheState() {
    // The first answer is a document, every later one a 404: the server took it away.
    std::unique_ptr<StationStateFeed> feed(
        feedFor(m_server.url(QStringLiteral("stanje.json?later=404"))));
    QCOMPARE(fetchOnce(*feed), StationStateFeed::Result::Updated);
    // Made after the first fetch, so the one signal it counts is the loss of the states and not
    // their arrival.
    QSignalSpy changed(feed.get(), &StationStateFeed::statesChanged);
    // An answer without a document is NoState and clears what was held. A server that cannot be
    // reached is Failed and does not, as the next case shows.
    QCOMPARE(fetchOnce(*feed), StationStateFeed::Result::NoState);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!feed->stateOf(QStringLiteral("http://a.example/live.mp3")));
}

void TestStationState::unreachableServerKeepsWhatIsCurrent() {
    // A fetch that cannot reach the server says nothing new: what came before counts while it
    // is current (the document's time decides, not the network).
    const QString path = m_dir.filePath(QStringLiteral("moving.json"));
    QVERIFY(writeFile(path, document("@NOW@")));
    // A server of its own, because it is stopped halfway; stopping m_server would take it from the
    // other cases.
    ServerProcess going;
    QVERIFY2(going.start(m_dir.path(), {QStringLiteral("--mode"), QStringLiteral("state")}),
             qPrintable(going.error()));
    std::unique_ptr<StationStateFeed> feed(feedFor(going.url(QStringLiteral("moving.json"))));
    QCOMPARE(fetchOnce(*feed), StationStateFeed::Result::Updated);
    going.stop();
    QCOMPARE(fetchOnce(*feed), StationStateFeed::Result::Failed);
    // The document was fetched a moment ago and is far from the age limit, so its states outlast
    // the failed fetch.
    QVERIFY(feed->stateOf(QStringLiteral("http://a.example/live.mp3")));
}

// The feed needs an event loop for its transfers, which the QCoreApplication made here provides
// without a window system.
QTEST_GUILESS_MAIN(TestStationState)
#include "tst_stationstate.moc"
