#pragma once
// Colour renderers: every window takes its back and frame colours from one, so that a change
// of the factors recolours the whole program at once. Colours are Windows colour values
// (0x00BBGGRR: 255 red, 65280 green, 65535 yellow).
#include <QColor>
#include <QObject>
#include <memory>
#include <vector>

// A Windows colour value as a Qt colour, and back. Bits above the 24 colour bits are ignored.
QColor WinColour(qint32 colour);
qint32 WinColourValue(const QColor& colour);

class QPainter;
class QRect;
// The one-pixel 3-D edge of the flat controls, lit from the top left; sunk swaps the lights.
void DrawBevel(QPainter& painter, const QRect& area, qint32 backColour, bool sunk);

class GraphicsRenderer : public QObject {
    Q_OBJECT
public:
    explicit GraphicsRenderer(qint32 baseColour, QObject* parent = nullptr);

    qint32 BaseColour() const { return base_; }
    void SetBaseColour(qint32 colour);
    // Percent of the way from the base colour to white (back) and to black (frame).
    int BackLightness() const { return backLightness_; }
    int FrameDarkness() const { return frameDarkness_; }
    void SetFactors(int backLightness, int frameDarkness);

    qint32 BackColour() const;
    qint32 FrameColour() const;

signals:
    void FactorsChanged();

private:
    qint32 base_;
    int backLightness_ = 60;
    int frameDarkness_ = 40;
};

// The factory of renderers: one default renderer and as many tinted ones as the windows ask.
// A change of the default renderer's factors is handed on to every renderer it made.
class GraphicsRenderServices : public QObject {
    Q_OBJECT
public:
    // The default renderer's base colour: the light blue of the program's windows.
    static constexpr qint32 kDefaultBaseColour = 0xE0A080;

    explicit GraphicsRenderServices(QObject* parent = nullptr);
    GraphicsRenderer* DefaultRenderer() { return &default_; }
    // Owned by the factory; lives as long as it does.
    GraphicsRenderer* NewRenderer(qint32 baseColour);

private:
    GraphicsRenderer default_;
    std::vector<std::unique_ptr<GraphicsRenderer>> made_;
};
