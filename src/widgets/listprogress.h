#pragma once
// The small window that shows a slow list download at start: the logo, "Ucitavam listu
// stanica..", the bytes received so far, and "Odustani" to go on without waiting. It knows
// nothing of the download; its owner feeds it figures and hears the cancel.

#include <QWidget>

class QLabel;
class QPushButton;

class ListProgress : public QWidget {
    Q_OBJECT
public:
    explicit ListProgress(QWidget* parent = nullptr);

    // received bytes so far; total the size the server announced, or -1.
    void setProgress(qint64 received, qint64 total);
    QString progressText() const;

signals:
    // "Odustani", Escape or the window's close button: the listener will not wait.
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_bytes;
    QPushButton* m_cancel;
};
