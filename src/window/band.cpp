/*
 * Gives a frame its object name and, as a property, its skin section.
 */
#include "window/band.h"

#include "widgets/skin.h"

Band::Band(QWidget* parent, const char* name, const char* skinSection)
    : QFrame(parent) {
    setObjectName(QLatin1String(name));
    setProperty(SkinManager::SectionProperty, QLatin1String(skinSection));
}
