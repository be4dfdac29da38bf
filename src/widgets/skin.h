#pragma once
// The program's look: the built-in dark skin "Orginal (internal)" (a style sheet and a palette
// from the resources) and the fonts of the window. The skin is active from the moment the
// manager is made; every window of the program, its message boxes included, is drawn with it.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtGlobal>

// A colour value of the list file's kind (red in the low byte, blue in the high one).
inline QColor colorFromValue(quint32 value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

class SkinManager : public QObject {
    Q_OBJECT
public:
    // The property that names the skin section a panel or button is drawn with.
    static constexpr const char* SectionProperty = "skinSection";

    explicit SkinManager(QObject* parent = nullptr);

    static QString builtInSkinName() { return QStringLiteral("Orginal (internal)"); }
    QString skinName() const { return m_skinName; }
    // Selects a skin by name; only the built-in one exists. Returns whether it is active.
    bool setSkinName(const QString& name);
    bool isActive() const { return m_active; }

    // Tahoma 11 px (the free Tahoma of Debian's fonts-wine when installed), else the desktop's
    // sans font at 11 px.
    static QFont windowFont();
    // Verdana 11 px when installed, else the desktop's sans font at 11 px.
    static QFont authorFont();

    // The skin's colours, for the places that draw themselves.
    static QColor background() { return QColor(0x2F, 0x2F, 0x2F); }
    static QColor ordinaryText() { return QColor(0x80, 0x80, 0x80); }
    static QColor buttonText() { return QColor(0xB3, 0xB3, 0xB3); }

private:
    void apply();

    QString m_skinName;
    bool m_active = false;
};
