#pragma once
// The bottom bar (Dno): Play, Stop, the status line and the home-page label docked at the
// right. The status line shows its text cut with "…" before the home-page label when it does
// not fit (the whole text is then its tooltip and accessible name) and the song on air in its
// tooltip; the wheel over the bar moves the volume, which shows briefly as a tooltip. While
// recording, a small red mark ("REC") sits before the home-page label and the status line's
// tooltip names the folder; while the sleep timer runs, a mark of its own ("ZZ") with the time
// left as its tooltip and name. The accessible names and descriptions are plain text. Owned by
// the window; GUI thread.

#include "window/band.h"

#include <QString>

class EffectLabel;
class ListeningSession;
class QColor;
class QLabel;
class QPushButton;
class QTimer;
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
    // The sleep timer's mark (sleepMark), hidden unless it runs.
    QLabel* sleepMark() const { return m_sleepMark; }

    // The whole status text; a text set on the label from elsewhere counts as it stands.
    QString statusText() const;
    // Shows text on the status line, cut with "…" before the home-page label when it does not
    // fit.
    void showStatus(const QString& text);
    // The song on air (empty: none), shown in the status line's tooltip and description.
    void setSongTitle(const QString& title);
    // The sleep timer's time left (empty: it is off), shown in the status line's tooltip and as
    // the sleep mark, whose tooltip and accessible name it is.
    void setSleepText(const QString& text);
    // A warning of the program's (the state file cannot be written), last in the status line's
    // tooltip; empty: none.
    void setNoticeText(const QString& text);
    // Why the player stopped by itself ("Iskljuceno tajmerom u 23:15"), in the status line's
    // tooltip until the next status text; empty: none.
    void setStopReason(const QString& text);
    // Recording into folder (empty: not recording): the mark shows, and "Snima se u <folder>"
    // is in the status line's tooltip and the mark's. The status text stays as it is, in the
    // room left before the mark.
    // fromSongStart: the file began with the song's first byte ("Snima se od pocetka pjesme u
    // <folder>").
    void setRecordingFolder(const QString& folder, bool fromSongStart = false);
    // "Jacina zvuka: 70%" for a while: below the mouse when it is over the bar, else over the
    // status line; also, for a few seconds, in the status line's tooltip and accessible
    // description, where it is said without a pointer.
    void showVolume(int percent);
    // After the bar's width changed: the home-page label stays at the right edge and the
    // status text is cut to its new room.
    void layOut();
    // The colour of the status line's and the home-page label's texts.
    void setTextColour(const QColor& colour);
    // From now on the bar shows what the session does besides its status texts (the window
    // sets those): the song on air, the level as it is set, the sleep timer's time left and
    // why it stopped the radio, the recording folder, and a state file that cannot be written;
    // a recording that fails gets one box saying why. The wheel's notches step the session's
    // level. session must outlive the bar.
    void follow(ListeningSession& session);

signals:
    // The home-page label was clicked.
    void homePageClicked();
    // Whole notches of the wheel over the bar, up positive; a touchpad's small steps add up.
    void volumeSteps(int steps);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitStatus(const QString& full);

    EffectLabel* m_status;
    EffectLabel* m_homePage;
    QLabel* m_recordingMark;
    QLabel* m_sleepMark;
    QPushButton* m_play;
    QPushButton* m_stop;
    QString m_statusText;
    QString m_statusShown;
    QString m_songTitle;
    QString m_sleepText;
    QString m_noticeText;
    QString m_recordingText;
    QString m_stopReason;
    QString m_volumeText; // the level just set, said for a while
    QTimer* m_volumeTextTimer;
    QTimer* m_sleepTip = nullptr; // refreshes the sleep timer's time left while it runs
    int m_wheelRemainder = 0;
};
