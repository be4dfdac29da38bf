/*
 * Builds the recording, song history, notification and sleep timer entries in a menu the caller
 * passes in. The recording entry keeps itself current through the session's signals; the
 * notification and sleep ticks are set on building and again by syncFollowEntries, which finds
 * those entries by object name or by property. Handlers that act on the session hold it through a
 * QPointer, so an entry that outlives the session does nothing.
 */
#include "desktop/followmenus.h"

#include "session/listeningsession.h"
#include "session/sleeptimer.h"

#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

void addRecordingEntry(QMenu* menu, ListeningSession& session) {
    QAction* record = menu->addAction(QString());
    record->setObjectName(QStringLiteral("recordAction"));
    // Shown beside the entry; the window takes the key itself (see TRadio::MyEventsMessage).
    record->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QPointer<ListeningSession> on(&session);
    // Both connections below use record as their context, so they end with the action and follow
    // never touches a deleted one.
    const auto follow = [record, on] {
        if (!on)
            return;
        const bool recording = on->isRecording();
        record->setText(recording ? QStringLiteral("Zaustavi snimanje") : QStringLiteral("Snimaj"));
        // Stays enabled during a recording even when canRecord() is false, so that it can still be
        // stopped.
        record->setEnabled(recording || on->canRecord());
    };
    follow();
    QObject::connect(&session, &ListeningSession::recordingChanged, record, follow);
    QObject::connect(&session, &ListeningSession::playStateChanged, record, follow);
    QObject::connect(record, &QAction::triggered, menu, [on] {
        if (on)
            on->setRecording(!on->isRecording());
    });
}

void addSongHistoryEntry(QMenu* menu, const std::function<void()>& showHistory) {
    QAction* songs = menu->addAction(QStringLiteral("Pjesme"));
    songs->setObjectName(QStringLiteral("songHistoryAction"));
    songs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    QObject::connect(songs, &QAction::triggered, menu, showHistory);
}

void addNotificationsEntry(QMenu* menu, ListeningSession& session) {
    QAction* notify = menu->addAction(QStringLiteral("Obavijesti o pjesmi"));
    notify->setObjectName(QStringLiteral("notificationsAction"));
    notify->setCheckable(true);
    notify->setChecked(session.notificationsOn());
    QPointer<ListeningSession> on(&session);
    QObject::connect(notify, &QAction::toggled, menu, [on](bool checked) {
        if (on)
            on->setNotificationsOn(checked);
    });
}

void addSleepTimerMenu(QMenu* menu, ListeningSession& session) {
    QMenu* sleep = menu->addMenu(QStringLiteral("Iskljuci za"));
    sleep->setObjectName(QStringLiteral("sleepTimerMenu"));
    auto* choices = new QActionGroup(sleep);
    QPointer<ListeningSession> on(&session);
    const int running = session.sleepTimer().minutes();
    const auto add = [&](const QString& text, int minutes) {
        QAction* choice = sleep->addAction(text);
        choice->setObjectName(QStringLiteral("sleep%1").arg(minutes));
        choice->setCheckable(true);
        choice->setProperty("sleepMinutes", minutes);
        choice->setChecked(minutes == running);
        choice->setActionGroup(choices);
        QObject::connect(choice, &QAction::triggered, sleep, [on, minutes] {
            if (on)
                on->sleepIn(minutes);
        });
    };
    for (const int minutes : SleepTimer::Choices)
        add(QStringLiteral("%1 minuta").arg(minutes), minutes);
    sleep->addSeparator();
    add(QStringLiteral("Iskljuceno"), 0);
}

// A notification tick changed here emits toggled, which hands the session the value it already
// has. The sleep choices listen to triggered, which setChecked does not emit, so syncing does not
// start the timer anew.
void syncFollowEntries(QMenu* menu, ListeningSession& session) {
    if (QAction* notify = menu->findChild<QAction*>(QStringLiteral("notificationsAction")))
        notify->setChecked(session.notificationsOn());
    const int running = session.sleepTimer().minutes();
    // The search is recursive and so reaches the submenu's choices. The off entry's 0 is a valid
    // QVariant and is kept; actions without the property are skipped.
    for (QAction* choice : menu->findChildren<QAction*>())
        if (const QVariant minutes = choice->property("sleepMinutes"); minutes.isValid())
            choice->setChecked(minutes.toInt() == running);
}

QString sleepTimeLeftText(qint64 milliseconds) {
    if (milliseconds <= 0)
        return QString();
    // Rounded up, so a started second still shows: 1 ms gives 0:01, and 871001 ms gives 872 s,
    // shown as 14:32.
    const qint64 seconds = (milliseconds + 999) / 1000;
    return QStringLiteral("Iskljucenje za %1:%2")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
