#pragma once
// A picture from the resources drawn blended over its panel (the logo), that reports clicks.

#include <QLabel>

class Picture : public QLabel {
    Q_OBJECT
public:
    explicit Picture(QWidget* parent = nullptr);
    // Shows the SVG picture at path, rendered for the screen's pixel ratio at size.
    void setPicture(const QString& path, const QSize& size);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
