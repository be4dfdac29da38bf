/*
 * Turns typed text into a delayed directory query and the answer into list rows. typed() stores
 * the text and restarts m_rest, whose timeout runs ask(); the answer returns through the lambdas
 * connected in setServer(), which emit rowsReady(). An answer whose text is no longer m_text is
 * dropped. The links of the last rows stay in m_uuidByLink for notePlayed().
 */
#include "window/worldsearch.h"
#include "base/logging.h"

const QString WorldSearch::Section = QStringLiteral("Svijet");

namespace {

Station heading(const QString& caption) {
    Station row;
    row.section = WorldSearch::Section;
    row.caption = QChar(0x00A4) + QLatin1Char(' ') + caption;
    row.kind = EntryKind::Heading;
    return row;
}

} // namespace

WorldSearch::WorldSearch(QObject* parent)
    : QObject(parent) {
    m_rest.setSingleShot(true);
    m_rest.setInterval(RestMs);
    connect(&m_rest, &QTimer::timeout, this, &WorldSearch::ask);
    // Creates m_directory, which the other methods then use without a null check.
    setServer(serverFor(QString()));
}

QString WorldSearch::serverFor(const QString& listDirectory) {
    // A variable that is set but empty still wins and switches the directory off.
    if (qEnvironmentVariableIsSet("LUMRA_DIRECTORY"))
        return qEnvironmentVariable("LUMRA_DIRECTORY").trimmed();
    // Null means the list names no server; an empty string that is not null passes through and
    // means off.
    if (listDirectory.isNull())
        return QString::fromLatin1(WorldDirectory::PublicServer);
    return listDirectory.trimmed();
}

void WorldSearch::setServer(const QString& server) {
    // Stopped first, so that a pending timeout cannot send the old text to the new server.
    m_rest.stop();
    delete m_directory;
    const bool public_ = server == QLatin1String(WorldDirectory::PublicServer);
    m_directory = new WorldDirectory(
        server, public_ ? WorldDirectory::Kind::EntryPoint : WorldDirectory::Kind::Server, this);
    m_directory->setObjectName(QStringLiteral("worldDirectory"));
    connect(m_directory, &WorldDirectory::found, this,
            [this](const QString& text, const QList<WorldStation>& stations) {
                // A heading without a station under it is left out, as the list's are.
                if (text != m_text || stations.isEmpty())
                    return;
                QList<Station> rows{heading(QStringLiteral("Svijet"))};
                m_uuidByLink.clear();
                for (const WorldStation& station : stations) {
                    QString comment = station.comment();
                    // StationItems turns this line break into its label: "MP3" with tags "jazz"
                    // shows as "MP3 · Oznake: jazz".
                    if (!station.tags.isEmpty())
                        comment += QLatin1Char('\n') + station.tags;
                    rows.append(
                        Station{Section, station.name, station.link, comment, EntryKind::Station});
                    // When two stations share a link, the later uuid is kept.
                    m_uuidByLink.insert(station.link, station.uuid);
                }
                emit rowsReady(text, rows);
            });
    connect(m_directory, &WorldDirectory::failed, this,
            [this](const QString& text, const QString&) {
                if (text == m_text)
                    emit rowsReady(text, {heading(QStringLiteral("Svijet (nije dostupan)"))});
            });
}

QString WorldSearch::server() const {
    return m_directory->server();
}

bool WorldSearch::isActive() const {
    return m_enabled && !m_directory->server().isEmpty();
}

void WorldSearch::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (!on) {
        m_rest.stop();
        m_directory->cancel();
    }
}

void WorldSearch::typed(const QString& text) {
    m_text = text.trimmed();
    // Cancelled before the checks, so that clearing the line also drops a running search.
    m_directory->cancel();
    if (m_text.isEmpty() || !isActive()) {
        m_rest.stop();
        return;
    }
    // Starting again resets the wait: letters typed at 0 and 300 ms lead to one query at 700 ms.
    m_rest.start();
}

void WorldSearch::ask() {
    if (!m_text.isEmpty() && isActive())
        m_directory->search(m_text);
}

void WorldSearch::notePlayed(const Station& row) {
    if (row.section != Section)
        return;
    const QString uuid = m_uuidByLink.value(row.link);
    if (!uuid.isEmpty())
        m_directory->countPlay(uuid);
}
