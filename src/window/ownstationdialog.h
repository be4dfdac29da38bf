#pragma once
// The small dialog that adds one of the listener's own stations ("Nova stanica": "Naziv",
// "Adresa", "Dodaj", "Odustani") or changes one ("Uredi stanicu"). "Dodaj" hands the two texts
// to the check it was given (the session's add or edit): a problem shows beside its field as
// plain text and the dialog stays open with what was typed; none closes it. Owned by the
// window (deleted when closed); GUI thread.

#include "session/ownstations.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class OwnStationDialog : public QDialog {
    Q_OBJECT
public:
    using Check = std::function<std::optional<OwnStationProblem>(const QString& caption,
                                                                 const QString& link)>;

    // editing: the dialog changes a station (its caption and link filled in, title "Uredi
    // stanicu", button "Spremi"); else it adds one.
    OwnStationDialog(QWidget* parent, Check check, bool editing = false,
                     const QString& caption = QString(), const QString& link = QString());

    QLineEdit* captionEdit() const { return m_caption; }
    QLineEdit* linkEdit() const { return m_link; }

private:
    void tryAccept();

    Check m_check;
    QLineEdit* m_caption;
    QLineEdit* m_link;
    QLabel* m_captionProblem;
    QLabel* m_linkProblem;
};
