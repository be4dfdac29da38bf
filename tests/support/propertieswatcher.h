#pragma once
// Receives PropertiesChanged of the media player interface from the bus, as a desktop's media
// widget does, and keeps each change's properties in order.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class PropertiesWatcher : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;

public slots:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
        if (interface == QLatin1String("org.mpris.MediaPlayer2.Player"))
            changes << properties;
    }
};
