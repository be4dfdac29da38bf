#pragma once
// The bottom bar (Dno): Play, Stop, the status line and the home-page label docked at the
// right. The status line shows its text cut with "…" before the home-page label when it does
// not fit (the whole text is then its tooltip and accessible name) and the song on air in its
// tooltip; the wheel over the bar moves the volume, which shows briefly as a tooltip. While
// recording, a small red mark ("REC") sits before the home-page label and the status line's
// tooltip names the folder. Owned by the window; GUI thread.

#include "window/band.h"

#include <QString>

class EffectLabel;
class QLabel;
class QPushButton;
class QWheelEvent;

class BottomBar : public Band {
    Q_OBJECT
public:
    // homePageText: what the home-page label shows.
    BottomBar(QWidget* parent, const QString& homePageText);

    // PlayBTN, StopBTN, Status, Dravona.
    QPushButton* playButton() const { return m_play; }
    QPushButton* stopButton() const { return m_stop; }
    EffectLabel* status() const { return m_status; }
    EffectLabel* homePage() const { return m_homePage; }
    // The recording mark (recordingMark), hidden unless recording.
    QLabel* recordingMark() const { return m_recordingMark; }

    // The whole status text; a text set on the label from elsewhere counts as it stands.
    QString statusText() const;
    // Shows text on the status line, cut with "…" before the home-page label when it does not
    // fit.
    void showStatus(const QString& text);
    // The song on air (empty: none), shown in the status line's tooltip and description.
    void setSongTitle(const QString& title);
    // The sleep timer's time left (empty: it is off), shown in the status line's tooltip.
    void setSleepText(const QString& text);
    // A warning of the program's (the state file cannot be written), last in the status line's
    // tooltip; empty: none.
    void setNoticeText(const QString& text);
    // Recording into folder (empty: not recording): the mark shows, and "Snima se u <folder>"
    // is in the status line's tooltip and the mark's. The status text stays as it is, in the
    // room left before the mark.
    // fromSongStart: the file began with the song's first byte ("Snima se od pocetka pjesme u
    // <folder>").
    void setRecordingFolder(const QString& folder, bool fromSongStart = false);
    // "Jacina zvuka: 70%" for a while: below the mouse when it is over the bar, else over the
    // status line.
    void showVolume(int percent);
    // After the bar's width changed: the home-page label stays at the right edge and the
    // status text is cut to its new room.
    void layOut();

signals:
    // Whole notches of the wheel over the bar, up positive; a touchpad's small steps add up.
    void volumeSteps(int steps);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitStatus(const QString& full);

    EffectLabel* m_status;
    EffectLabel* m_homePage;
    QLabel* m_recordingMark;
    QPushButton* m_play;
    QPushButton* m_stop;
    QString m_statusText;
    QString m_statusShown;
    QString m_songTitle;
    QString m_sleepText;
    QString m_noticeText;
    QString m_recordingText;
    int m_wheelRemainder = 0;
};
