/*
 * Lays out two text fields, each with a hidden line for its problem beneath, and closes only when
 * the check it was given finds nothing wrong. The accept button leads to tryAccept, which passes
 * both texts to the check and shows the answer. The rules for a valid station, and the storing of
 * it, are the check's business.
 */
#include "window/ownstationdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLabel* problemLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The address the listener typed may come back in the text: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A red that reads on the skin's background, dark or light.
    QPalette palette = label->palette();
    // Lightness runs from 0 to 255: a background of 32 gets the pale red, one of 240 the deep red.
    // The palette is read once, when the label is made.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::WindowText,
                     dark ? QColor(0xff, 0x80, 0x80) : QColor(0xb0, 0x00, 0x20));
    label->setPalette(palette);
    label->hide();
    return label;
}

} // namespace

// The check is called once per attempt, so it may run several times in the dialog's life. It must
// not be empty, since calling an empty std::function throws.
OwnStationDialog::OwnStationDialog(QWidget* parent, Check check, bool editing,
                                   const QString& caption, const QString& link)
    : QDialog(parent)
    , m_check(std::move(check))
    , m_caption(new QLineEdit(caption, this))
    , m_link(new QLineEdit(link, this))
    , m_captionProblem(problemLabel(this, QStringLiteral("NazivProblem")))
    , m_linkProblem(problemLabel(this, QStringLiteral("AdresaProblem"))) {
    setObjectName(QStringLiteral("OwnStationDialog"));
    setWindowTitle(editing ? QStringLiteral("Uredi stanicu") : QStringLiteral("Nova stanica"));
    // The dialog deletes itself on closing, whether accepted or cancelled, so a caller must not
    // use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_caption->setObjectName(QStringLiteral("Naziv"));
    m_link->setObjectName(QStringLiteral("Adresa"));
    m_link->setPlaceholderText(QStringLiteral("http://"));
    m_caption->setMinimumWidth(320);

    auto* grid = new QGridLayout(this);
    auto* captionLabel = new QLabel(QStringLiteral("Naziv"), this);
    captionLabel->setBuddy(m_caption);
    auto* linkLabel = new QLabel(QStringLiteral("Adresa"), this);
    linkLabel->setBuddy(m_link);
    grid->addWidget(captionLabel, 0, 0);
    grid->addWidget(m_caption, 0, 1);
    // Problems take rows 1 and 3 under their fields in rows 0 and 2; while hidden they use no
    // room.
    grid->addWidget(m_captionProblem, 1, 1);
    grid->addWidget(linkLabel, 2, 0);
    grid->addWidget(m_link, 2, 1);
    grid->addWidget(m_linkProblem, 3, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* accept = buttons->addButton(
        editing ? QStringLiteral("Spremi") : QStringLiteral("Dodaj"), QDialogButtonBox::AcceptRole);
    // The object name stays the same when the button reads "Spremi", so a lookup by name finds it
    // in both modes.
    accept->setObjectName(QStringLiteral("Dodaj"));
    accept->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Odustani"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Odustani"));
    grid->addWidget(buttons, 4, 0, 1, 2);
    // Wired to tryAccept, not to accept, which would close the dialog without asking the check.
    connect(accept, &QPushButton::clicked, this, &OwnStationDialog::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Both problem lines are rewritten at every attempt, so an old message goes once its field is
// right: a caption problem followed by a link problem hides the first line and shows the second.
// At most one problem is shown at a time, and the focus moves to its field.
void OwnStationDialog::tryAccept() {
    const std::optional<OwnStationProblem> problem = m_check(m_caption->text(), m_link->text());
    const bool aboutCaption = problem && problem->field == OwnStationProblem::Field::Caption;
    const bool aboutLink = problem && problem->field == OwnStationProblem::Field::Link;
    m_captionProblem->setText(aboutCaption ? problem->text : QString());
    m_captionProblem->setVisible(aboutCaption);
    m_linkProblem->setText(aboutLink ? problem->text : QString());
    m_linkProblem->setVisible(aboutLink);
    // The check has already done the adding or changing, so closing is all that remains.
    if (!problem) {
        accept();
        return;
    }
    (aboutCaption ? m_caption : m_link)->setFocus(Qt::OtherFocusReason);
}
