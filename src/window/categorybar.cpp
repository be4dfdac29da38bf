/*
 * Builds a row of checkable buttons and a label docked at the right, and reports the toggles that
 * come from the listener. setPressed and clearPressed change the same buttons from code, with
 * m_settingButtons raised so that the toggled handler stays quiet. A section's name is at once its
 * button's text, object name and lookup key.
 */
#include "window/categorybar.h"

#include "widgets/effectlabel.h"
#include "widgets/skin.h"

#include <QPushButton>
#include <QScopedValueRollback>

namespace {
constexpr int StoredWidth = 671;
}

CategoryBar::CategoryBar(QWidget* parent)
    : Band(parent, "Dugmici", "BAR")
    , m_author(new EffectLabel(this)) {
    // Docked at the right edge of the bar, inside its 3-pixel bevel.
    m_author->setObjectName(QStringLiteral("Autor"));
    m_author->setFont(SkinManager::authorFont());
    m_author->setTextColor(Qt::black);
    m_author->setShadowColor(QColor(0x80, 0x80, 0x80));
    m_author->setDockedRight(true);
    // Starts at x = 671 - 3 - 114 = 554; layOut() redoes this from the bar's real width.
    m_author->setGeometry(StoredWidth - 3 - 114, 3, 114, 19);
    m_author->setText(QStringLiteral("Made by Vindaro  "));

    int x = 3;
    for (const char* name : {"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"}) {
        auto* button = new QPushButton(QLatin1String(name), this);
        button->setObjectName(QLatin1String(name));
        button->setProperty(SkinManager::SectionProperty, QStringLiteral("BUTTON"));
        button->setCheckable(true);
        button->setGeometry(x, 3, 75, 19);
        // 75 pixels of button and a gap of 5: they start at 3, 83, 163 and so on up to 483.
        x += 80;
        connect(button, &QAbstractButton::toggled, this, [this, button] {
            // setPressed's own setChecked calls come back here; they are not the listener's.
            if (!m_settingButtons)
                emit categoryToggled(button);
        });
        m_buttons.append(button);
    }
}

QPushButton* CategoryBar::button(const QString& section) const {
    for (QPushButton* b : m_buttons)
        if (b->objectName() == section)
            return b;
    return nullptr;
}

// button must not be null, so a caller passing on the result of button() has to check it first.
void CategoryBar::setPressed(QPushButton* button) {
    const QScopedValueRollback settingButtons(m_settingButtons, true);
    for (QPushButton* b : m_buttons)
        b->setChecked(false);
    button->setChecked(true);
}

void CategoryBar::clearPressed() {
    const QScopedValueRollback settingButtons(m_settingButtons, true);
    for (QPushButton* b : m_buttons)
        b->setChecked(false);
}

void CategoryBar::layOut() {
    m_author->setGeometry(width() - 3 - m_author->width(), 3, m_author->width(), height() - 6);
}
