/*
 * Asks a radio-browser server for stations by name and turns the JSON answer into station rows,
 * moving on to another server when one fails. A search goes through start(), and ends in
 * transferDone() or in the deadline's handler; both either start the next server or call finish(),
 * which emits the one signal. With an entry point the first search takes a detour: it fetches the
 * server names, keeps them in m_servers and then runs again with the text saved in m_text. Play
 * counts use a second transfer of their own, so they neither cancel a search nor share its state.
 */
#include "directory/worlddirectory.h"
#include "base/logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

// The playlist module's stream-scheme rule lives in playback, which directory may not include;
// the same rule, for the directory's links.
namespace {

bool isStreamLink(const QString& text) {
    static const QStringList schemes = {
        QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("mms"),
        QStringLiteral("mmsh"),  QStringLiteral("rtsp"),  QStringLiteral("rtmp"),
        QStringLiteral("rtmps"), QStringLiteral("icy"),   QStringLiteral("icyx")};
    // Strict parsing turns away text that QUrl would otherwise repair, such as an address with a
    // blank in it.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && schemes.contains(url.scheme().toLower()) && !url.host().isEmpty();
}

// Plain text of one line, cut: controls (line ends among them) become blanks.
QString plainText(const QJsonValue& value) {
    // Cut twice: the first cut bounds the work on a huge value, the second the result. A value of
    // 300 blanks and 150 letters is cut to 400 characters, and simplified() leaves 100 letters. A
    // value that is no JSON string gives an empty text.
    QString text = value.toString().left(WorldDirectory::MaxText * 2);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return text.simplified().left(WorldDirectory::MaxText);
}

} // namespace

QString WorldStation::comment() const {
    // Unknown parts leave no stray separator: "BA", no codec and 128 give "BA · 128 kbit/s".
    QStringList parts;
    if (!countryCode.isEmpty())
        parts << countryCode;
    if (!codec.isEmpty())
        parts << codec;
    if (bitrate > 0)
        parts << QStringLiteral("%1 kbit/s").arg(bitrate);
    return parts.join(QStringLiteral(" · "));
}

std::optional<QList<WorldStation>> parseWorldStations(const QByteArray& body, QString* why) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        if (why)
            *why = error.error != QJsonParseError::NoError ? error.errorString()
                                                           : QStringLiteral("not a JSON array");
        return std::nullopt;
    }
    QList<WorldStation> stations;
    for (const QJsonValue& value : document.array()) {
        // Counts the stations kept, not the entries read, so skipped entries do not use up the
        // limit.
        if (stations.size() == WorldDirectory::MaxStations)
            break;
        // An element that is no object becomes an empty one, and its missing name drops it below.
        const QJsonObject entry = value.toObject();
        WorldStation station;
        station.name = plainText(entry.value(QLatin1String("name")));
        const QString resolved = entry.value(QLatin1String("url_resolved")).toString();
        const QString url = entry.value(QLatin1String("url")).toString();
        // The fallback to url has not been tested yet, which is why the condition below checks the
        // chosen link again.
        const QString link = isStreamLink(resolved) ? resolved : url;
        if (station.name.isEmpty() || link.size() > 2048 || !isStreamLink(link))
            continue;
        // A name that starts like a heading or a web link of the list would become one.
        while (!station.name.isEmpty() &&
               (station.name.front() == QChar(0x00A4) || station.name.front() == QChar(0x2022)))
            station.name = station.name.mid(1).trimmed();
        // The name may have consisted of such marks alone.
        if (station.name.isEmpty())
            continue;
        station.link = link;
        station.uuid = plainText(entry.value(QLatin1String("stationuuid"))).left(64);
        station.countryCode = plainText(entry.value(QLatin1String("countrycode"))).left(8);
        station.codec = plainText(entry.value(QLatin1String("codec"))).left(16);
        // A missing or non-numeric bit rate reads as 0, which comment() leaves out; -1 becomes 0
        // and 250000 becomes 100000.
        station.bitrate = qBound(0, entry.value(QLatin1String("bitrate")).toInt(), 100000);
        station.tags = plainText(entry.value(QLatin1String("tags")));
        stations.append(station);
    }
    return stations;
}

// onBody() gets one of these as its user pointer, so the same callback serves both transfers, each
// with its own size limit.
struct WorldDirectory::Transfer : ConditionalGet {
    WorldDirectory* owner = nullptr;
    qint64 maxBytes = MaxBytes;
};

// The stored address ends in a slash, because request paths such as "json/servers" are appended
// directly. An empty address stays empty, since start() recognises "no server" by that.
WorldDirectory::WorldDirectory(const QString& server, Kind kind, QObject* parent)
    : QObject(parent)
    , m_server(server.isEmpty() || server.endsWith(u'/') ? server : server + u'/')
    , m_kind(kind)
    , m_search(std::make_unique<Transfer>())
    , m_count(std::make_unique<Transfer>()) {
    m_search->owner = this;
    m_count->owner = this;
    // The answer to a count is thrown away, so a small limit is enough.
    m_count->maxBytes = 64 * 1024;
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(AnswerDeadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_search->easy)
            return;
        // The handle must leave the driver before it is freed.
        m_search->driver.remove(m_search->easy.get());
        m_search->easy.reset();
        const QString why = QStringLiteral("no answer within %1 ms").arg(AnswerDeadlineMs);
        // While the server names are being asked for there is no other server to turn to, so that
        // request's timeout ends the search.
        if (!m_askingServers && m_triesLeft > 0) {
            qCDebug(lcDirectory) << "the station directory" << loggableUrl(currentServer())
                                 << "failed:" << why << "- trying the next one";
            --m_triesLeft;
            m_current = (m_current + 1) % int(m_servers.size());
            start(searchUrl(m_text));
            return;
        }
        m_askingServers = false;
        finish(why);
    });
}

WorldDirectory::~WorldDirectory() {
    for (Transfer* t : {m_search.get(), m_count.get()})
        if (t->easy)
            t->driver.remove(t->easy.get());
}

QByteArray WorldDirectory::userAgent() {
    return QByteArrayLiteral("LumraRadio/1.1 (internet radio player)");
}

QString WorldDirectory::searchUrl(const QString& text) const {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), text);
    query.addQueryItem(QStringLiteral("limit"), QString::number(MaxStations));
    query.addQueryItem(QStringLiteral("hidebroken"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("order"), QStringLiteral("clickcount"));
    query.addQueryItem(QStringLiteral("reverse"), QStringLiteral("true"));
    return currentServer() + QStringLiteral("json/stations/search?") +
           query.toString(QUrl::FullyEncoded);
}

QString WorldDirectory::currentServer() const {
    if (m_kind == Kind::Server)
        return m_server;
    return m_servers.isEmpty() ? QString() : m_servers.at(m_current % m_servers.size());
}

QStringList WorldDirectory::serversOf(const QByteArray& body) const {
    const QUrl entry(m_server);
    QStringList servers;
    // A body that is not a JSON array yields no elements and so an empty list, which
    // transferDone() reports as a failure.
    for (const QJsonValue& value : QJsonDocument::fromJson(body).array()) {
        const QString name = value.toObject().value(QLatin1String("name")).toString().toLower();
        // A host name and nothing else: no user, port, path or scheme can come in with it.
        const bool plain = !name.isEmpty() && name.size() <= 253 &&
                           std::all_of(name.cbegin(), name.cend(), [](QChar c) {
                               return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                                      c == u'.' || c == u'-';
                           });
        if (!plain)
            continue;
        QUrl url = entry;
        url.setHost(name);
        const QString base = url.toString();
        if (!servers.contains(base))
            servers << base;
        if (servers.size() == MostServers)
            break;
    }
    return servers;
}

bool WorldDirectory::isSearching() const {
    // The handle exists only while a request runs, including the one for the server names.
    return bool(m_search->easy);
}

void WorldDirectory::cancel() {
    m_deadline.stop();
    if (m_search->easy) {
        m_search->driver.remove(m_search->easy.get());
        m_search->easy.reset();
    }
}

size_t WorldDirectory::onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 bytes = qint64(size * count);
    // Tested before appending, so the body never exceeds the limit. Returning 0 makes curl abort
    // the transfer with a write error; tooLarge keeps the real reason.
    if (t->body.size() + bytes > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, bytes);
    return size_t(bytes);
}

namespace {

DownloadOptions directoryOptions(qint64 maxBytes) {
    DownloadOptions options;
    options.connectTimeoutSeconds = WorldDirectory::ConnectTimeoutSeconds;
    options.stallTimeoutSeconds = 0; // the answer deadline watches it
    // 10 + 5 = 15 seconds. A play count is not watched by m_deadline, so these limits are what
    // bounds it.
    options.totalTimeoutSeconds =
        WorldDirectory::ConnectTimeoutSeconds + WorldDirectory::AnswerDeadlineMs / 1000;
    options.maxBytes = maxBytes;
    return options;
}

} // namespace

void WorldDirectory::search(const QString& text) {
    cancel();
    m_text = text;
    // The names are fetched once and then kept; if that fails, m_servers stays empty and the next
    // search asks again.
    if (m_kind == Kind::EntryPoint && m_servers.isEmpty()) {
        m_askingServers = true;
        start(m_server + QStringLiteral("json/servers"));
        return;
    }
    m_askingServers = false;
    // The current server is the first try, so three servers leave two more.
    m_triesLeft = m_kind == Kind::EntryPoint ? int(m_servers.size()) - 1 : 0;
    start(searchUrl(text));
}

void WorldDirectory::start(const QString& url) {
    Transfer& t = *m_search;
    CURL* h = m_server.isEmpty() ? nullptr : t.open(url, directoryOptions(t.maxBytes), 0);
    if (!h) {
        // Queued, so that failed() is never emitted from inside search(), before the caller has it
        // back.
        QMetaObject::invokeMethod(
            this, [this] { finish(QStringLiteral("no directory server")); }, Qt::QueuedConnection);
        return;
    }
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent().constData());
    // curl unpacks the answer before onBody() sees it, so maxBytes there counts unpacked bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WorldDirectory::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    t.sendValidators(nullptr, QByteArray(), QByteArray());
    if (!t.driver.add(h, [this](CURLcode code) { transferDone(int(code)); })) {
        t.easy.reset();
        QMetaObject::invokeMethod(
            this, [this] { finish(QStringLiteral("cannot start an HTTP transfer")); },
            Qt::QueuedConnection);
        return;
    }
    // Restarted for every request, so each server tried gets the full deadline, connecting
    // included.
    m_deadline.start();
}

void WorldDirectory::transferDone(int curlCode) {
    m_deadline.stop();
    Transfer& t = *m_search;
    const auto code = CURLcode(curlCode);
    long status = 0;
    // The status has to be read before the handle is released below.
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    const QByteArray body = std::exchange(t.body, QByteArray());
    const QString curlText =
        QString::fromUtf8(t.curlError[0] ? t.curlError : curl_easy_strerror(code));
    t.easy.reset();
    t.headers.reset();
    QString failure;
    // The size comes first, because curl reports the aborted write as an error of its own, which
    // would hide the cause.
    if (t.tooLarge)
        failure = QStringLiteral("the answer is larger than %1 bytes").arg(t.maxBytes);
    else if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && status != 200))
        failure = QStringLiteral("HTTP status %1").arg(status);
    else if (code != CURLE_OK)
        failure = curlText;
    if (m_askingServers) {
        m_askingServers = false;
        if (failure.isEmpty())
            m_servers = serversOf(body);
        if (m_servers.isEmpty())
            return finish(failure.isEmpty() ? QStringLiteral("no servers named") : failure);
        // One picked at random, so that the listeners spread over them.
        m_current = int(QRandomGenerator::global()->bounded(qsizetype(m_servers.size())));
        qCDebug(lcDirectory) << "the station directory's servers:" << m_servers.size();
        // Runs the saved search again; with m_servers filled it now goes to the server picked and
        // sets m_triesLeft.
        return search(m_text);
    }
    if (!failure.isEmpty() && m_triesLeft > 0) {
        qCDebug(lcDirectory) << "the station directory" << loggableUrl(currentServer())
                             << "failed:" << failure << "- trying the next one";
        --m_triesLeft;
        // Wraps around: with three servers and a start at 2, the order is 2, 0, 1.
        m_current = (m_current + 1) % int(m_servers.size());
        return start(searchUrl(m_text));
    }
    if (!failure.isEmpty())
        return finish(failure);
    QString why;
    // A body that does not parse ends the search; only transfer and status failures move on to
    // another server.
    const std::optional<QList<WorldStation>> stations = parseWorldStations(body, &why);
    if (!stations)
        return finish(QStringLiteral("not a station list: %1").arg(why));
    finish(QString(), *stations);
}

void WorldDirectory::finish(const QString& reason, const QList<WorldStation>& stations) {
    // An empty reason means success, so every failure has to pass a text.
    if (reason.isEmpty()) {
        emit found(m_text, stations);
        return;
    }
    qCDebug(lcDirectory) << "the station directory" << loggableUrl(m_server)
                         << "did not answer the search:" << reason;
    emit failed(m_text, reason);
}

void WorldDirectory::countPlay(const QString& uuid) {
    Transfer& t = *m_count;
    // A count that comes while another is running is dropped, not queued.
    if (currentServer().isEmpty() || uuid.isEmpty() || t.easy)
        return;
    // Encoding keeps a slash or question mark in the uuid from changing the request's path.
    const QString url =
        m_server + QStringLiteral("json/url/") + QString::fromLatin1(QUrl::toPercentEncoding(uuid));
    CURL* h = t.open(url, directoryOptions(t.maxBytes), 0);
    if (!h)
        return;
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent().constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WorldDirectory::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    t.sendValidators(nullptr, QByteArray(), QByteArray());
    if (!t.driver.add(h, [this](CURLcode code) {
            Transfer& done = *m_count;
            if (code != CURLE_OK)
                qCDebug(lcDirectory) << "a play not counted:" << curl_easy_strerror(code);
            // Releasing the handle is what lets the next count through.
            done.easy.reset();
            done.headers.reset();
            done.body.clear();
        }))
        t.easy.reset();
}
