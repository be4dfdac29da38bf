/*
 * Gives the whole application its font, palette and style sheet. Constructing a SkinManager
 * selects the built-in skin at once: setSkinName() accepts the name and apply() sets the three on
 * the QApplication, which therefore has to exist first. The font functions are static and work
 * without a manager; they fall back from the wanted family to the desktop's.
 */
#include "widgets/skin.h"
#include "base/logging.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>

// The resources live in the static ui library; nothing else would pull them into the program.
static void initResources() {
    // The macro declares a function of the global namespace and cannot be used inside another one,
    // so this function stands outside the unnamed namespace below.
    Q_INIT_RESOURCE(resources);
}

namespace {

QString desktopSansFamily() {
    QFont sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    sans.setStyleHint(QFont::SansSerif);
    return sans.family();
}

// Debian's fonts-wine ships a free Tahoma; it is not a system font, so it is loaded here.
QString tahomaFamily() {
    // Worked out on the first call and kept for the run, so the font file is loaded at most once.
    static const QString family = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            return QStringLiteral("Tahoma");
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        // When the file cannot be loaded the id is -1, for which this list is empty, and the
        // desktop's font is taken.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            return families.first();
        qCDebug(lcApp) << "Tahoma not installed, using" << desktopSansFamily();
        return desktopSansFamily();
    }();
    return family;
}

QFont pixelFont(const QString& family) {
    QFont font(family);
    // A size in pixels, unlike one in points, does not change with the screen's DPI setting.
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

SkinManager::SkinManager(QObject* parent)
    : QObject(parent) {
    // Has to come before setSkinName(), which reads the style sheet from these resources.
    initResources();
    setObjectName(QStringLiteral("Skins"));
    setSkinName(builtInSkinName());
}

bool SkinManager::setSkinName(const QString& name) {
    // Any other name changes nothing: the skin in use stays, and only the return value tells of
    // the refusal.
    if (name != builtInSkinName())
        return false;
    m_skinName = name;
    apply();
    // apply() has just set this, except without a QApplication, when it keeps its former value.
    return m_active;
}

QFont SkinManager::windowFont() {
    return pixelFont(tahomaFamily());
}

QFont SkinManager::authorFont() {
    if (QFontDatabase::hasFamily(QStringLiteral("Verdana")))
        return pixelFont(QStringLiteral("Verdana"));
    return pixelFont(desktopSansFamily());
}

void SkinManager::apply() {
    // The cast also gives null for an application object that is not a QApplication, which has no
    // widget style to set.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    QApplication::setFont(windowFont());

    QPalette palette;
    const QColor dark(0x26, 0x26, 0x26);
    const QColor mid(0x3A, 0x3A, 0x3A);
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, ordinaryText());
    palette.setColor(QPalette::Base, background());
    palette.setColor(QPalette::AlternateBase, mid);
    palette.setColor(QPalette::Text, ordinaryText());
    palette.setColor(QPalette::Button, mid);
    palette.setColor(QPalette::ButtonText, buttonText());
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x45, 0x45, 0x45));
    palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0x99, 0x00));
    palette.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    palette.setColor(QPalette::Midlight, mid);
    palette.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::Dark, dark);
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, dark);
    palette.setColor(QPalette::ToolTipText, buttonText());
    palette.setColor(QPalette::PlaceholderText, QColor(0x60, 0x60, 0x60));
    palette.setColor(QPalette::Link, QColor(0xFF, 0x99, 0x00));
    // setColor() without a group, as used above, writes the colour for all groups, so the disabled
    // colours must come after those calls or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x60, 0x60, 0x60));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x60, 0x60, 0x60));
    QApplication::setPalette(palette);

    QFile sheet(QStringLiteral(":/lumra/skin.qss"));
    if (!sheet.open(QIODevice::ReadOnly)) {
        qCDebug(lcApp) << "skin style sheet missing from the resources";
        // The font and the palette are already in place here; inactive means only that the style
        // sheet is not applied.
        m_active = false;
        return;
    }
    app->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    m_active = true;
}
