#pragma once
// Records what a media engine reports, the way the window sees it: every StatusChange with the
// state, the bit rate read at that moment, and the status text the window would show.

#include "playback/mediaengine.h"
#include "playback/statusline.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>

class StateLog : public QObject {
public:
    explicit StateLog(MediaEngine* engine)
        : m_engine(engine) {
        connect(engine, &MediaEngine::StatusChange, this, [this] {
            const int state = m_engine->playState();
            const int bitRate =
                state == MediaEngine::wmppsPlaying ? m_engine->network()->bitRate() : 0;
            states << state;
            bitRates << bitRate;
            m_text = statusTextFor(state, station, bitRate, m_text);
            texts << m_text;
        });
    }

    // Names the station the way the window does, before the address is set.
    void open(const QString& caption, const QString& address) {
        station = caption;
        m_engine->setURL(address);
    }

    // Waits until state is reported after the first `from` reports.
    bool waitFor(int state, int timeoutMs = 15000, qsizetype from = 0) {
        return QTest::qWaitFor([&] { return states.indexOf(state, from) >= 0; }, timeoutMs);
    }

    QString station;
    QList<int> states;
    QList<int> bitRates;
    QStringList texts;

private:
    MediaEngine* m_engine;
    QString m_text = QStringLiteral("Status: Lista uspjesno ucitana..");
};
