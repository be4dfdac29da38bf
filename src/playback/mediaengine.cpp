#include "playback/mediaengine.h"

struct MediaEngine::Private {
    QString url;
    int state = 0;
};

MediaEngine::MediaEngine(QObject* parent) : QObject(parent), d(new Private) {}
MediaEngine::~MediaEngine() { delete d; }
QString MediaEngine::URL() const { return d->url; }
void MediaEngine::setURL(const QString& address) { d->url = address; }
int MediaEngine::playState() const { return d->state; }
void MediaEngine::close() {}
void MediaEngine::Network::setBufferingTime(int ms) { m_bufferingTime = ms; }
int MediaEngine::Network::bitRate() const { return 0; }
void MediaEngine::Controls::stop() {}
