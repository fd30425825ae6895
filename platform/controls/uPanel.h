#pragma once
// A 3-D panel: a caption on a back colour (or a renderer's) inside a bevel, that can be
// clicked and held like a button.
#include <QPointer>
#include <QWidget>

class GraphicsRenderer;

class uPanel : public QWidget {
    Q_OBJECT
public:
    enum class Bevel { None, Raised, Inset };

    explicit uPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    qint32 BackColour() const { return back_; }
    void SetBackColour(qint32 colour);
    // A renderer's base colour overrides the back colour and follows its changes.
    void SetRenderer(GraphicsRenderer* renderer);
    qint32 EffectiveBackColour() const;
    void SetBevelOuter(Bevel bevel);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    // The caption as drawn: wrapped onto the lines the panel holds, or, where it would need
    // more, one line cut with "..." (a wrapped text would show its middle cut at both edges).
    QString DrawnCaption() const;
    // Free text for the owner, as the windows keep state on their controls.
    QString Tag;

signals:
    void Click();
    void Pressed();
    void Released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
    qint32 back_ = 0xC0C0C0;
    QPointer<GraphicsRenderer> renderer_;
    Bevel bevel_ = Bevel::Inset;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    bool pressed_ = false;
};
