#pragma once
// The program's one window: owns every component, runs the startup and close sequences and
// the handlers of its components.

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class MediaEngine;

class TRadio : public QWidget {
    Q_OBJECT
public:
    // Builds the components, then runs FormCreate inside the error guard.
    // Throws when the media engine cannot be made (before FormCreate).
    explicit TRadio(QWidget* parent = nullptr);
    ~TRadio() override;

    // Members, in the order the window declares them.
    QObject* Skins = nullptr;
    QFrame* Lijevi = nullptr;
    QLabel* Logo = nullptr;
    QTreeWidget* Lista = nullptr;
    QFrame* Desni = nullptr;
    QWidget* web = nullptr;
    MediaEngine* LumraRadio = nullptr;
    QFrame* Dno = nullptr;
    QLabel* Status = nullptr;
    QLabel* Dravona = nullptr;
    QFrame* Vrh = nullptr;
    QLabel* Novosti = nullptr;
    QFrame* Dugmici = nullptr;
    QPushButton* BiH = nullptr;
    QPushButton* CRO = nullptr;
    QPushButton* CG = nullptr;
    QPushButton* MK = nullptr;
    QPushButton* SLO = nullptr;
    QPushButton* SRB = nullptr;
    QPushButton* OSTALI = nullptr;
    QTimer* Scroller = nullptr;
    QObject* Slicice = nullptr;
    QPushButton* PlayBTN = nullptr;
    QPushButton* StopBTN = nullptr;
    QLabel* Autor = nullptr;
    QObject* MyEvents = nullptr;

    // Whether the last FormCreate found a list file to read.
    bool listAvailable() const { return m_listAvailable; }

public slots:
    void FormCreate();
    void webNavigateComplete2();
    void LumraRadioStatusChange();
    void ListaDblClick();
    void PlayBTNClick();
    void StopBTNClick();
    void DravonaClick();
    void BiHClick(QPushButton* sender);
    void ScrollerTimer();
    void FormClose();

public:
    void PlaySelected();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildComponents();
    void LoadSection(const QString& section);
    void LoadStationList();

    bool m_listAvailable = false;
    bool m_closed = false;
};

// The one main window, set before its startup handler runs.
inline TRadio* Radio = nullptr;
