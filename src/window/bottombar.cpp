#include "window/bottombar.h"

#include "base/messagepresenter.h"
#include "desktop/followmenus.h"
#include "playback/streamrecorder.h"
#include "session/listeningsession.h"
#include "session/sleeptimer.h"
#include "widgets/effectlabel.h"
#include "widgets/skin.h"
#include "widgets/tooltiptext.h"
#include "window/guard.h"

#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

namespace {
constexpr int StoredWidth = 671;
// The status line measures at most this many characters: more never fit the window.
constexpr int StatusMeasuredCharacters = 1024;
// The level shows this long as a tooltip after each change (milliseconds).
constexpr int VolumeTipTime = 1500;
// The level stays this long in the status line's tooltip and description (milliseconds).
constexpr int VolumeSaidTime = 3000;
// Room between the recording mark and the home-page label.
constexpr int MarkGap = 4;

QPushButton* makeButton(const char* text, QWidget* parent) {
    auto* button = new QPushButton(QLatin1String(text), parent);
    button->setProperty(SkinManager::SectionProperty, QStringLiteral("BUTTON"));
    return button;
}
} // namespace

BottomBar::BottomBar(QWidget* parent, const QString& homePageText)
    : Band(parent, "Dno", "TRACKBAR")
    , m_status(new EffectLabel(this))
    , m_homePage(new EffectLabel(this))
    , m_recordingMark(new QLabel(this))
    , m_sleepMark(new QLabel(this))
    , m_volumeTextTimer(new QTimer(this)) {
    m_volumeTextTimer->setSingleShot(true);
    connect(m_volumeTextTimer, &QTimer::timeout, this, [this] {
        m_volumeText.clear();
        fitStatus(statusText());
    });
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->move(148, 1);
    m_status->setText(QStringLiteral("Status: "));
    // Docked at the right edge of the bar, inside its 1-pixel bevel.
    m_homePage->setObjectName(QStringLiteral("Dravona"));
    m_homePage->setDockedRight(true);
    m_homePage->setGeometry(StoredWidth - 1 - 107, 1, 107, 21);
    m_homePage->setText(homePageText);
    m_homePage->setCursor(Qt::PointingHandCursor);
    connect(m_homePage, &EffectLabel::clicked, this, &BottomBar::homePageClicked);
    // Drawn by the skin (QLabel#recordingMark); a screen reader hears its name.
    m_recordingMark->setObjectName(QStringLiteral("recordingMark"));
    m_recordingMark->setText(QStringLiteral("\u25CF REC"));
    m_recordingMark->setAccessibleName(QStringLiteral("Snimanje"));
    m_recordingMark->setAlignment(Qt::AlignCenter);
    m_recordingMark->hide();
    m_sleepMark->setObjectName(QStringLiteral("sleepMark"));
    m_sleepMark->setText(QStringLiteral("ZZ"));
    m_sleepMark->setAlignment(Qt::AlignCenter);
    m_sleepMark->hide();

    m_play = makeButton("Play", this);
    m_play->setObjectName(QStringLiteral("PlayBTN"));
    m_play->setGeometry(3, 3, 66, 17);
    m_stop = makeButton("Stop", this);
    m_stop->setObjectName(QStringLiteral("StopBTN"));
    m_stop->setGeometry(77, 3, 66, 17);
}

void BottomBar::layOut() {
    m_homePage->setGeometry(width() - 1 - m_homePage->width(), 1, m_homePage->width(),
                            height() - 2);
    const int markWidth = m_recordingMark->sizeHint().width();
    m_recordingMark->setGeometry(m_homePage->x() - MarkGap - markWidth, 1, markWidth, height() - 2);
    // The sleep mark before the recording mark (when that shows), else before the home page.
    const int sleepEnd =
        m_recordingMark->isVisibleTo(this) ? m_recordingMark->x() : m_homePage->x();
    const int sleepWidth = m_sleepMark->sizeHint().width();
    m_sleepMark->setGeometry(sleepEnd - MarkGap - sleepWidth, 1, sleepWidth, height() - 2);
    fitStatus(statusText());
}

QString BottomBar::statusText() const {
    return m_status->text() == m_statusShown ? m_statusText : m_status->text();
}

void BottomBar::showStatus(const QString& text) {
    // A new status text: the reason of a stop before it no longer stands.
    if (text != statusText())
        m_stopReason.clear();
    fitStatus(text);
}

void BottomBar::setStopReason(const QString& text) {
    m_stopReason = text;
    fitStatus(statusText());
}

void BottomBar::setSongTitle(const QString& title) {
    m_songTitle = title;
    fitStatus(statusText());
}

void BottomBar::setSleepText(const QString& text) {
    if (text == m_sleepText)
        return;
    m_sleepText = text;
    m_sleepMark->setToolTip(text.isEmpty() ? QString() : toolTipText({text}));
    m_sleepMark->setAccessibleName(text);
    m_sleepMark->setAccessibleDescription(text);
    if (m_sleepMark->isVisibleTo(this) != !text.isEmpty()) {
        m_sleepMark->setVisible(!text.isEmpty());
        layOut();
        return;
    }
    fitStatus(statusText());
}

void BottomBar::setNoticeText(const QString& text) {
    if (text == m_noticeText)
        return;
    m_noticeText = text;
    fitStatus(statusText());
}

void BottomBar::setRecordingFolder(const QString& folder, bool fromSongStart) {
    const QString text = folder.isEmpty() ? QString()
                         : fromSongStart  ? QStringLiteral("Snima se od pocetka pjesme u ") + folder
                                          : QStringLiteral("Snima se u ") + folder;
    if (text == m_recordingText)
        return;
    m_recordingText = text;
    m_recordingMark->setToolTip(text.isEmpty() ? QString() : toolTipText({text}));
    m_recordingMark->setAccessibleDescription(text);
    m_recordingMark->setVisible(!text.isEmpty());
    layOut();
}

void BottomBar::fitStatus(const QString& full) {
    // Up to the home-page label (or the recording mark before it), less the shadow's reach.
    const int end = m_sleepMark->isVisibleTo(this)       ? m_sleepMark->x()
                    : m_recordingMark->isVisibleTo(this) ? m_recordingMark->x()
                                                         : m_homePage->x();
    const int room = end - m_status->x() - EffectLabel::ShadowMargin;
    const QFontMetrics metrics(m_status->font());
    QString shown = full;
    const bool tooLong = full.size() > StatusMeasuredCharacters;
    if (tooLong || metrics.horizontalAdvance(full) > room) {
        // Measured on a bounded prefix: a station caption can be of any length.
        const QString measured =
            tooLong ? full.left(StatusMeasuredCharacters) + QChar(0x2026) : full;
        shown = metrics.elidedText(measured, Qt::ElideRight, qMax(0, room));
    }
    const bool clipped = shown != full;
    m_statusText = full;
    m_statusShown = shown;
    if (m_status->text() != shown)
        m_status->setText(shown);
    // The whole text and the song on air, as plain text.
    QStringList tip;
    if (clipped)
        tip << full.left(StatusMeasuredCharacters * 4);
    if (!m_songTitle.isEmpty())
        tip << m_songTitle;
    if (!m_sleepText.isEmpty())
        tip << m_sleepText;
    if (!m_recordingText.isEmpty())
        tip << m_recordingText;
    if (!m_stopReason.isEmpty())
        tip << m_stopReason;
    if (!m_volumeText.isEmpty())
        tip << m_volumeText;
    if (!m_noticeText.isEmpty())
        tip << m_noticeText;
    // Each report of the player and each song title comes here: what did not change is not set
    // again (every change is an event to the widget and to a screen reader).
    if (const QString tipText = toolTipText(tip); m_status->toolTip() != tipText)
        m_status->setToolTip(tipText);
    if (const QString name = clipped ? full : QString(); m_status->accessibleName() != name)
        m_status->setAccessibleName(name);
    // Plain text: without a description of its own a screen reader would get the tooltip's
    // markup. The song on air first, then what else the tooltip says.
    QStringList said;
    if (!m_songTitle.isEmpty())
        said << m_songTitle;
    for (const QString& line : std::as_const(tip))
        if (line != m_songTitle && !(clipped && line == tip.constFirst()))
            said << line;
    if (const QString description = said.join(u'\n');
        m_status->accessibleDescription() != description)
        m_status->setAccessibleDescription(description);
}

void BottomBar::showVolume(int percent) {
    const QString tip = QStringLiteral("Jacina zvuka: %1%").arg(percent);
    // Also where no pointer is (a touch screen, a headless Wayland seat, a screen reader): the
    // level stands in the status line's tooltip and description, which a screen reader is told
    // of.
    // For a while, as the tooltip shows it.
    m_volumeText = tip;
    m_volumeTextTimer->start(VolumeSaidTime);
    fitStatus(statusText());
    const QPoint at = rect().contains(mapFromGlobal(QCursor::pos()))
                          ? QCursor::pos()
                          : mapToGlobal(QPoint(m_status->x(), 0));
    QToolTip::showText(at, tip, this, QRect(), VolumeTipTime);
}

void BottomBar::wheelEvent(QWheelEvent* event) {
    event->accept();
    // A notch is 120; a touchpad sends smaller steps that add up.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        emit volumeSteps(steps);
}

void BottomBar::setTextColour(const QColor& colour) {
    m_status->setTextColor(colour);
    m_homePage->setTextColor(colour);
}

void BottomBar::follow(ListeningSession& session) {
    // The song on air is the status line's tooltip and accessible description.
    connect(&session, &ListeningSession::songChanged, this, &BottomBar::setSongTitle);
    // The state file that cannot be written, said once.
    connect(&session, &ListeningSession::stateNotSaved, this, &BottomBar::setNoticeText);
    connect(&session, &ListeningSession::volumeSet, this, &BottomBar::showVolume);
    connect(this, &BottomBar::volumeSteps, &session, &ListeningSession::stepVolume);

    // The time the sleep timer has left, in the status line's tooltip, each second.
    m_sleepTip = new QTimer(this);
    m_sleepTip->setInterval(1000);
    const auto showSleep = [this, &session] {
        const qint64 left = session.sleepTimer().remaining();
        setSleepText(sleepTimeLeftText(left));
        if (left > 0)
            m_sleepTip->start();
        else
            m_sleepTip->stop();
    };
    connect(m_sleepTip, &QTimer::timeout, this, showSleep);
    connect(&session.sleepTimer(), &SleepTimer::changed, this, showSleep);
    // Once it has stopped the radio, the status line's tooltip says when and why. Queued: after
    // the stop's own status text.
    connect(
        &session.sleepTimer(), &SleepTimer::expired, this,
        [this, &session] {
            setStopReason(sleepStopText(session.sleepTimer().minutes(), QTime::currentTime()));
        },
        Qt::QueuedConnection);

    // While recording, the mark and the folder in the status line's tooltip (another station
    // is recorded into a folder of its own); the status texts stay as they are.
    const auto showRecording = [this, &session] {
        setRecordingFolder(QDir::toNativeSeparators(session.recordingFolder()),
                           session.recorder().isRecordingFromSongStart());
    };
    connect(&session, &ListeningSession::recordingChanged, this, showRecording);
    connect(&session, &ListeningSession::stationChosen, this, showRecording);
    // One box saying why; the station plays on. Shown once the mark has gone: the recorder
    // tells the failure before the end of the recording, and a box waits until it is closed.
    connect(
        &session, &ListeningSession::recordingFailed, this,
        [](const QString& message) { messagePresenter().error(standardErrorText(message)); },
        Qt::QueuedConnection);
}
